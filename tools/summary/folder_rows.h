#pragma once

#include <optional>
#include <string>
#include <vector>

#include "report_read.h"
#include "table_write.h"

namespace packscan::summary {

// What a chunk job of the screen leaves beside the report of a run folder:
// `status` holds one word (ok, or why the molecule failed), `stderr` the
// messages of the tools that ran on it.
struct FolderNotes {
  std::optional<std::string> status;    // its first line; absent without the file
  std::optional<std::string> warnings;  // its non-empty lines joined by " | "
};

FolderNotes readFolderNotes(const std::string& folder);

// The name a folder goes by in the table: its last path component.
std::string folderName(const std::string& folder);

extern const std::vector<std::string> kRunColumns;
extern const std::vector<std::string> kStepColumns;

// The row of one run: the best point of the scan (the step with the lowest
// Total) and the run's counts. An incomplete report leaves them all absent.
std::vector<Cell> runRow(const std::string& name, const FolderNotes& notes, const ReportContent& report);

// One row per orientation step of a complete report.
std::vector<std::vector<Cell>> stepRows(const std::string& name, const ReportContent& report);

}  // namespace packscan::summary
