// Calls down the layers: allowed.
namespace packscan {
int callsUp();
int callsDown() { return callsUp(); }
}  // namespace packscan
