#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "scan/run_trace.h"

namespace packscan {

// A kept trace as bytes and back, so that a result that travels (a pickled
// Result in another process) can still write its run's files from the events
// instead of scanning again. The bytes are for this build of packscan only:
// they carry a version and this machine's layout of the values.
std::string traceBytes(const RunTrace& trace);

// Refused when the bytes are not a trace of this version, or hold a value
// that a replay would take outside the store (an atom slot, a type, a count).
struct TraceBytesError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
RunTrace traceFromBytes(std::string_view bytes);

}  // namespace packscan
