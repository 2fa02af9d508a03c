namespace packscan {
int runTheProgram() { return 0; }
}  // namespace packscan
