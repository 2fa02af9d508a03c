#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "result/result_file.h"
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

// Reads the text of a result file; `name` leads the problem. It takes only
// what a run writes: a run without a failure has its molecule and 12 steps,
// a failed one neither, the verdict is the one its atoms make, and the text
// is, byte for byte, the writer's own text of the result it reads as. Any
// bytes give a result or a problem, never a crash; a search path is read
// value by value, so memory stays near the size of the result itself.
ResultFileRead readResultText(std::string_view text, const std::string& name = kResultFileName);

// Reads the result file at `path`; its name leads the problem.
ResultFileRead readResultFile(const std::string& path);

}  // namespace packscan
