#include "summary_tables.h"

#include <cstdio>
#include <memory>

#include "folder_result.h"
#include "table/run_table.h"

namespace packscan::summary {
namespace {

bool put(const std::string& text) { return std::fwrite(text.data(), 1, text.size(), stdout) == text.size(); }

void tell(const std::string& problem) { std::fprintf(stderr, "packscan-summary: %s\n", problem.c_str()); }

}  // namespace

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
  // One report at a time, on the heap: it holds the run's type table.
  auto report = std::make_unique<ReportContent>();
  for (const std::string& folder : folders) {
    const std::string name = folderName(folder);
    TrialSink trials;
    if (table == Table::Trials)
      trials = [&](int m, const ReportValue& fai, const TrialRow& trial) {
        putRow(trialRowOf(name, m, fai, trial, *report));
      };
    const FolderResult read = readFolderResult(folder, *report, trials);
    if (!read.note.empty()) tell(read.note);
    if (!read.result) tell(read.problem);
    if (table == Table::Trials) {
      if (read.result && !read.fromReport)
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
    putRow(runRow(name, notes.notes, read.report, read.result ? &*read.result : nullptr));
  }
  return written;
}

}  // namespace packscan::summary
