// The events of a run read back from bytes (a pickled result's) on arbitrary
// input after a valid header: refused, or replayed into the report and the
// coordinate files without a crash. What it accepts writes back to the same
// bytes.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "output/replayed_files.h"
#include "scan/run_trace_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace packscan;
  static const std::string header = traceBytes(RunTrace{});
  const std::string bytes = header + std::string(reinterpret_cast<const char*>(data), size);
  RunTrace trace;
  try {
    trace = traceFromBytes(bytes);
  } catch (const TraceBytesError&) {
    return 0;
  }
  fuzz::check(traceBytes(trace) == bytes, "a trace read back writes other bytes");

  // Twelve short search paths and one warning for the ranges to point into.
  const std::vector<SearchPath> paths(kOrientationSteps, SearchPath(4, SearchTrial{1, 2, 3, -4, 1, 0, -1}));
  const std::vector<RunWarning> warnings(1);
  try {
    replayedRunFiles(trace, paths, warnings);
  } catch (const std::out_of_range&) {
    // a range of trials or a warning beyond what the result holds
  }
  return 0;
}
