#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "runfolder/run_record.h"

namespace packscan {

// Reading a run folder's files as one run's: the record is read first, then
// each file once, and the very bytes read are compared with the size and
// digest the record gives them. A file that another run replaced meanwhile
// (a re-run, a module's Result.write), or that is not the recorded run's at
// all, is refused, never paired with another run's files. No lock is taken,
// so a reader never holds up a run, nor needs to write in the folder.

struct WantedFile {
  std::string name;
  bool input = false;         // the record names it on its input line (the listing), else as an output
  bool mayBeMissing = false;  // none in the folder is no problem (a listing packed away since the run)
};

struct RecordedFiles {
  RunRecord record;                                // what the files were checked against
  std::vector<std::optional<std::string>> bytes;   // one per wanted file; nullopt where it may be and is missing
  std::string problem;                             // empty when every wanted file is the record's
  bool unreadable = false;                         // the system refused to show the folder, the record or a file
};

// The wanted files of `folder`, each checked against its record. The problem
// says why not: the checkRunFolder message for a folder without a usable
// record or with a stale file; that the record does not vouch for a file, and
// the run that would; that the folder changed while it was read.
RecordedFiles readRecordedFiles(const std::string& folder, std::span<const WantedFile> wanted);

// The way to a folder whose record vouches for the files: running packscan
// there again, which gives the same report and a record that names them.
std::string recordDoesNotVouchFor(const std::string& name);

// For tests only: when set, called with the folder and a file's name just
// before readRecordedFiles reads that file, so that a test can change the
// folder at exactly that moment. Null outside tests.
using FolderReadHook = void (*)(const std::string& folder, const std::string& name);
inline FolderReadHook folderReadHook = nullptr;

}  // namespace packscan
