#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "scan/run_scan.h"

namespace packscan {

// What a run folder holds as far as its result goes. The run table's column
// `report` names each state (folderStateName).
enum class FolderState {
  Complete,    // result.json is the last run's, as the folder's run record says, and holds the scan's result
  NoFolder,    // no folder of that name (or a file: the problem says so)
  NoReport,    // neither result.json nor a report: the run did not start
  NoResult,    // a report without result.json: a run of packscan before 0.10 (the problem names the way back)
  Unreadable,  // the system refused to show the folder or one of its files
  Unfinished,  // result.json holds the failure that ended the run
  NotAResult,  // result.json is the last run's, but not a result this packscan reads (another version)
  Stale,       // result.json is not the last run's, the listing changed since, or no run record vouches for it
};

// "complete", "no-folder", "no-report", "no-result", "unreadable",
// "unfinished", "not-a-report", "stale".
std::string_view folderStateName(FolderState state);

struct FolderResult {
  FolderState state = FolderState::NoFolder;
  std::string problem;               // when not complete: the folder as given, then why, in one line
  std::optional<ScanResult> result;  // when complete
  std::optional<std::string> listing;  // when complete: atp.dat's bytes, read and checked with the result; nullopt: none
};

// The one way back for a folder that a packscan before 0.10 wrote, which
// has a report but no result.json: the same listing gives the same thirteen
// files byte for byte, and a run keeps in place every file whose bytes it
// does not change, so a run adds result.json and its record and nothing else.
inline constexpr std::string_view kRunAgain =
    "run packscan in it again, which writes the same report and its result.json";

// The result of a run folder, read from its result.json and from nothing
// else, only when the folder's run record names that file and says it is
// the last run's and the listing unchanged since. result.json and atp.dat
// are read once each and the bytes read checked against the record, and the
// result's input digest against the listing: the result and the listing
// handed back are one run's, whatever another writer does to the folder
// meanwhile (it is then stale: "the folder changed while it was read").
// Never throws.
FolderResult readFolderResult(const std::string& folder);

}  // namespace packscan
