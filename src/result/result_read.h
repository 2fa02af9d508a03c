#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scan/run_scan.h"

namespace packscan {

// A result file read back: the library's own ScanResult (without a trace),
// every float with the bits the scan gave it, or why there is none. Derived
// fields of the file (flat, physical, best_step) are not read: the library
// derives them again from what they derive from.
struct ResultFileRead {
  std::optional<ScanResult> result;
  int exitStatus = 0;   // of the run, when the result holds its failure
  std::string problem;  // why there is no result: a file of another format or version, damaged, unreadable
  bool unreadable = false;  // the system refused to read the file (the problem says why)
};

// Reads the text of a result file. Any bytes give a result or a problem,
// never a crash; a search path is read value by value, so memory stays near
// the size of the result itself.
ResultFileRead readResultText(std::string_view text);

// Reads the result file at `path`; its name leads the problem.
ResultFileRead readResultFile(const std::string& path);

}  // namespace packscan
