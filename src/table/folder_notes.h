#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "table/run_table.h"

namespace packscan {

// The notes a screen leaves beside a run's files are a word and a few
// messages; each file is read up to this many bytes, so that no file can
// make a row as large as itself.
inline constexpr std::size_t kNotesLimit = 16 * 1024;

// The status and warnings cells of a run folder's row from the bytes of its
// files `status` and `stderr`: the first line of `status`; the non-empty
// lines of the first kNotesLimit bytes of `stderr` joined by " | ", and
// " | ... (the file holds more)" after a file cut there. Lines lose their
// trailing blanks, tabs and carriage returns; bytes are kept as they are.
FolderNotes notesOf(std::string_view status, std::string_view messages);

// The notes of a run folder, from its files `status` and `stderr` where they
// are (a cell stays absent for a file that is not there), with the problems
// of a file that exists but cannot be read, for standard error.
struct FolderNotesRead {
  FolderNotes notes;
  std::vector<std::string> problems;
};

FolderNotesRead readFolderNotes(const std::string& folder);

}  // namespace packscan
