// A call up the layers that no include shows: the function is declared here.
namespace packscan {
int runTheProgram();
int callsUp() { return runTheProgram(); }
}  // namespace packscan
