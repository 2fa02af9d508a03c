#include "summary_tables.h"

#include <cstdio>
#include <filesystem>

#include "result/folder_result.h"
#include "table/folder_notes.h"
#include "table/run_table.h"

namespace packscan::summary {
namespace {

bool put(const std::string& text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

void tell(const std::string& problem) { std::fprintf(stderr, "packscan-summary: %s\n", problem.c_str()); }

}  // namespace

std::string folderName(const std::string& folder) {
  std::error_code error;  // an empty name has no absolute path: the row keeps it empty
  std::filesystem::path path = std::filesystem::absolute(folder, error).lexically_normal();
  if (error) return folder;
  if (path.filename().empty()) path = path.parent_path();
  return path.filename().string();
}

const std::vector<std::string>& columnsOf(Table table) {
  switch (table) {
    case Table::Steps:
      return stepColumns();
    case Table::Trials:
      return trialColumns();
    case Table::Runs:
      break;
  }
  return runColumns();
}

bool writeTable(Table table, TableFormat format, const std::vector<std::string>& folders) {
  const std::vector<std::string>& columns = columnsOf(table);
  bool written = put(headerLine(format, columns));
  auto putRow = [&](const std::vector<Cell>& row) { written = put(rowLine(format, columns, row)) && written; };
  for (const std::string& folder : folders) {
    const std::string name = folderName(folder);
    const FolderResult read = readFolderResult(folder);
    if (!read.result) tell(read.problem);
    if (table == Table::Trials) {
      if (read.result)
        for (int m = 1; m <= static_cast<int>(read.result->steps.size()); ++m) forEachTrialRow(name, *read.result, m, putRow);
      continue;
    }
    if (table == Table::Steps) {
      if (read.result)
        for (const std::vector<Cell>& row : stepRows(name, *read.result)) putRow(row);
      continue;
    }
    const FolderNotesRead notes = readFolderNotes(folder);
    for (const std::string& problem : notes.problems) tell(problem);
    putRow(runRow(name, notes.notes, std::string(folderStateName(read.state)), read.result ? &*read.result : nullptr));
  }
  return written;
}

}  // namespace packscan::summary
