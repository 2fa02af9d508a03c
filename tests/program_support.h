#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace packscan::testing {

// A program run the way a user runs it: from a shell, in `folder`.
struct ProgramRun {
  int status;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `binary args` (args as a shell would split them) in `folder`. Its
// output goes to a folder of its own, so `folder` holds only what the program
// itself wrote.
inline ProgramRun runProgram(const std::string& binary, const std::string& args, const std::filesystem::path& folder) {
  TempDir streams;
  const std::string command = "cd '" + folder.string() + "' && '" + binary + "' " + args + " > '" +
                              (streams / "out").string() + "' 2> '" + (streams / "err").string() + "'";
  const int raw = std::system(command.c_str());
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return {status, readText(streams / "out"), readText(streams / "err")};
}

// The names of the files in a folder, sorted.
inline std::vector<std::string> filesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace packscan::testing
