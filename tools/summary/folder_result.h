#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report_read.h"
#include "scan/run_scan.h"
#include "table/run_table.h"

namespace packscan::summary {

// What the screen leaves beside a run's files, read only up to a bound,
// with the problems of a file that exists but cannot be read.
struct FolderNotesRead {
  FolderNotes notes;
  std::vector<std::string> problems;  // for standard error
};

FolderNotesRead readFolderNotes(const std::string& folder);

// The name a folder goes by in the table: its last path component.
std::string folderName(const std::string& folder);

// The result of one run folder: from its result file when the folder's run
// record says it is the last run's; from its report when the folder has no
// result file, or no run record (a report made elsewhere or by an older
// packscan), or one this packscan cannot read (the problem says so, and the
// report is read instead).
struct FolderResult {
  std::string report;   // "complete", or why there are no values (docs/tools.md)
  std::string problem;  // for standard error when not complete
  std::string note;     // for standard error beside a result (a result file that could not be read)
  std::optional<ScanResult> result;  // when complete
  bool fromReport = false;           // read from the report: the trials came through `trials`
};

// `report` is room for a report (it holds the run's type table); `trials`
// receives the report's trial rows as they are read (trialRowOf makes them
// into rows), only when the report is read.
FolderResult readFolderResult(const std::string& folder, ReportContent& report, const TrialSink& trials = {});

// A trial row of a report (trial 0 the step's start) as a row of the trial
// table; the start's point and total come from the report's echo when it
// can be rebuilt.
std::vector<Cell> trialRowOf(const std::string& name, int step, const ReportValue& fai, const TrialRow& trial,
                             const ReportContent& report);

}  // namespace packscan::summary
