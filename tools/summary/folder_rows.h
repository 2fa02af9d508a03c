#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report_read.h"
#include "table_write.h"
#include "verdicts.h"

namespace packscan::summary {

// What a chunk job of the screen leaves beside the report of a run folder:
// `status` holds one word (ok, or why the molecule failed), `stderr` the
// messages of the tools that ran on it. Each is read only up to a bound.
struct FolderNotes {
  std::optional<std::string> status;    // its first line; absent without the file
  std::optional<std::string> warnings;  // its non-empty lines joined by " | "
  std::vector<std::string> problems;    // a file that exists but cannot be read, for standard error
};

FolderNotes readFolderNotes(const std::string& folder);

// The name a folder goes by in the table: its last path component.
std::string folderName(const std::string& folder);

// Energies are in kJ/mol (see docs/tools.md for why), lengths in Å, angles in
// degrees, charges in e; the columns that hold them say so.
extern const std::vector<std::string> kRunColumns;
extern const std::vector<std::string> kStepColumns;
extern const std::vector<std::string> kTrialColumns;

// The row of one run: its physical best point, the lowest Total of all its
// steps, the molecule and the run's counts. An incomplete report leaves the
// values absent.
std::vector<Cell> runRow(const std::string& name, const FolderNotes& notes, const ReportContent& report,
                         const RunVerdict& verdict);

// One row per orientation step of a complete report.
std::vector<std::vector<Cell>> stepRows(const std::string& name, const RunVerdict& verdict);

// One row per search trial; trial 0 is the step's start.
std::vector<Cell> trialRow(const std::string& name, int step, const TrialRow& trial,
                           const std::optional<PlacementPoint>& start);

}  // namespace packscan::summary
