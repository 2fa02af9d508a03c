#pragma once

#include <optional>
#include <string>

#include "scan/run_scan.h"

namespace packscan {

// The result of a run folder, read as one run's: result.json and atp.dat
// each read once and checked, as read, against the folder's run record
// (runfolder/recorded_files.h), and the result's input digest against the
// listing's bytes. So the result and the listing handed back belong to one
// run, whatever another writer does to the folder meanwhile.
struct RunFolderRead {
  std::optional<ScanResult> result;    // without a trace
  int exitStatus = 0;                  // of the run, when the result holds its failure
  std::optional<std::string> listing;  // atp.dat's bytes, those checked; nullopt when the folder has none
  std::string problem;                 // why there is no result, led by the folder's name
};

RunFolderRead readRunFolder(const std::string& folder);

}  // namespace packscan
