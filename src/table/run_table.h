#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "scan/run_scan.h"
#include "table/table_text.h"

namespace packscan {

// The run table: one row per run folder, as packscan-summary writes it, the
// screen's results.csv begins with it and the Python module gives it. Its
// column set carries a version, kTableVersion, shown in the column
// table_version and raised by every change a user's script can notice
// (CHANGELOG.md). Energies are in kJ/mol, lengths in angstrom, angles in
// degrees, charges in e; the columns that hold energies, distances and
// charges say so in their names.
inline constexpr int kTableVersion = 3;

const std::vector<std::string>& runColumns();
// What each column of the run table holds, in the order of runColumns(): text,
// a whole number, a real or true/false. Any cell may be absent (empty).
enum class ColumnKind { Text, Count, Real, Boolean };
const std::vector<ColumnKind>& runColumnKinds();
const char* columnKindName(ColumnKind kind);
// One row per orientation step, and one per search trial.
const std::vector<std::string>& stepColumns();
const std::vector<std::string>& trialColumns();

// What the screen leaves in a run folder beside the run's files: `status`
// holds one word (ok, or why the molecule failed), `warnings` the messages of
// the tools that ran on it.
struct FolderNotes {
  std::optional<std::string> status;
  std::optional<std::string> warnings;
};

// The row of one run: `report` is "complete" when `result` holds a finished
// scan, else why there is none ("no-report", "stale", "unfinished", ...),
// and then the values are absent.
std::vector<Cell> runRow(const std::string& name, const FolderNotes& notes, const std::string& report,
                         const ScanResult* result);

// One row per orientation step of a finished scan.
std::vector<std::vector<Cell>> stepRows(const std::string& name, const ScanResult& result);

// Hands `row` one row per trial of step m's search path, in order, trial 0
// the step's start; `kept` says whether the search kept the trial (its total
// lower than the best before it). One row at a time: a search holds up to
// 100,000 trials.
void forEachTrialRow(const std::string& name, const ScanResult& result, int m,
                     const std::function<void(const std::vector<Cell>&)>& row);

}  // namespace packscan
