#pragma once

#include <string>
#include <utility>
#include <vector>

#include "scan/run_trace.h"

namespace packscan {

// The report and the coordinate files of a run (rb872.dat, coord1.xyz ..
// coord12.xyz, in that order), by name, written in memory from the events of
// its kept trace: the bytes the run itself wrote. `paths` and `warnings` are
// what the trace's entries refer to (replayTrace).
std::vector<std::pair<std::string, std::string>> replayedRunFiles(const RunTrace& trace,
                                                                  const std::vector<SearchPath>& paths,
                                                                  const std::vector<RunWarning>& warnings);

}  // namespace packscan
