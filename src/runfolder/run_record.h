#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace packscan {

// The hidden file in a run folder that says what the last run left there: the
// size and a digest of the content of each of its files. A run writes it
// after its new files were written (and, where they replace earlier ones,
// reached the disk) and before the first of them replaces an earlier one, so
// whatever stops the run, comparing the folder with the record tells which
// files are that run's and which are not.
inline constexpr const char* kRunRecordName = ".packscan-record";

enum class RecordedContent {
  Bytes,      // the run wrote `size` bytes with this digest
  Unwritten,  // the run wrote nothing to this file: what is there is older
  Special,    // written through a link to a device or a pipe: nothing to compare
  NotPlaced,  // the run wrote it but could not put it in place: what the folder holds is not the run's
};

struct RecordedFile {
  std::string name;
  bool input = false;  // read by the run (its listing); otherwise one of its outputs
  RecordedContent content = RecordedContent::Bytes;
  std::int64_t size = 0;
  std::uint64_t digest = 0;
};

struct RunRecord {
  int status = 0;  // the exit status the run ends with
  std::vector<RecordedFile> files;
};

std::string recordText(const RunRecord& record);
// nullopt for a text that is not a record of this version (damaged, cut short).
std::optional<RunRecord> parseRecord(std::string_view text);

enum class FolderVerdict {
  Complete,    // every output file is the one the last run wrote
  Incomplete,  // some are not (`stale`), the listing changed since, or no record accounts for them
  NoRecord,    // no run has put its files in place here, nor started (an older packscan's files, or none)
  Unreadable,  // the folder, the record or a file cannot be read (the message says which and why)
};

struct FolderCheck {
  FolderVerdict verdict = FolderVerdict::NoRecord;
  int runStatus = -1;              // the exit status the record holds; -1 without a readable record
  std::vector<std::string> stale;  // output files that are not the last run's, in the record's order
  std::vector<std::string> outputs;  // the output files the record names (an older packscan's names fewer)
  bool inputChanged = false;       // the listing there is not the one the last run read (one taken away is not)
  bool unaccounted = false;        // no record accounts for the files: a run started and left none, or it is damaged
  std::string message;             // one line, for a table cell or a log
};

// Compares the files of a run folder with its record. Reads each file whose
// size matches whole; changes nothing.
FolderCheck checkRunFolder(const std::string& folder);

// The record of the folder open as `folderFd`, its text as read and parsed.
// Without one (none there, unreadable, damaged) nullopt, and `check` holds
// the verdict and message that checkRunFolder gives such a folder.
struct FolderRecord {
  std::string text;
  RunRecord record;
};
std::optional<FolderRecord> readFolderRecord(int folderFd, FolderCheck& check);

}  // namespace packscan
