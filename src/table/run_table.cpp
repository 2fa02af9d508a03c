#include "table/run_table.h"

#include <cmath>

#include "model/diagnostics.h"

namespace packscan {
namespace {

// A value that is no finite number is absent: it has no place in a table to rank by.
Cell realCell(double value, int decimals) {
  return std::isfinite(value) ? numberCell(fixedText(value, decimals)) : absentCell();
}

Cell countCell(long long count) { return numberCell(std::to_string(count)); }

Cell optionalText(const std::optional<std::string>& text) { return text ? textCell(*text) : absentCell(); }

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
  return text;
}

// Rounded to the five decimals the charges are given with, so that a sum of
// rounding errors shows as 0 (and never as -0).
Cell chargeCell(double netCharge) { return realCell(std::round(netCharge * 1e5) / 1e5 + 0.0, 5); }

// a, b, Rx, E(A, B), E(A, C), Total and the closest contacts of a step's best point.
std::vector<Cell> pointCells(const StepResult& step) {
  const ScanPoint& p = step.best;
  return {realCell(p.A, 5),     realCell(p.B, 5),     realCell(p.RXB, 5),
          realCell(p.EAB, 4),   realCell(p.EAC, 4),   realCell(p.total, 4),
          realCell(step.closestAB.distance, 3), realCell(step.closestAC.distance, 3)};
}

void append(std::vector<Cell>& row, const std::vector<Cell>& cells) { row.insert(row.end(), cells.begin(), cells.end()); }

}  // namespace

// clang-format off: one line per group of columns
const std::vector<std::string>& runColumns() {
  static const std::vector<std::string> columns = {
      "name", "status", "report", "physical", "flat", "total",
      "best_step", "best_fai", "best_a", "best_b", "best_rx",
      "best_e_ab_kjmol", "best_e_ac_kjmol", "best_total_kjmol", "best_closest_ab_angstrom", "best_closest_ac_angstrom",
      "best_total_per_heavy_atom_kjmol",
      "lowest_step", "lowest_total_kjmol", "lowest_flags",
      "molecule_flags", "formula", "atoms", "heavy_atoms", "net_charge_e", "plane_rms_angstrom", "elements",
      "trials", "warnings", "table_version"};
  return columns;
}

const std::vector<ColumnKind>& runColumnKinds() {
  using K = ColumnKind;
  static const std::vector<ColumnKind> kinds = {
      K::Text, K::Text, K::Text, K::Boolean, K::Boolean, K::Real,
      K::Count, K::Real, K::Real, K::Real, K::Real,
      K::Real, K::Real, K::Real, K::Real, K::Real,
      K::Real,
      K::Count, K::Real, K::Text,
      K::Text, K::Text, K::Count, K::Count, K::Real, K::Real, K::Text,
      K::Count, K::Text, K::Count};
  return kinds;
}

const char* columnKindName(ColumnKind kind) {
  switch (kind) {
    case ColumnKind::Count: return "integer";
    case ColumnKind::Real: return "real";
    case ColumnKind::Boolean: return "boolean";
    case ColumnKind::Text: break;
  }
  return "text";
}

const std::vector<std::string>& stepColumns() {
  static const std::vector<std::string> columns = {
      "name", "step", "fai", "a", "b", "rx", "best_trial",
      "e_ab_kjmol", "e_ac_kjmol", "total_kjmol", "closest_ab_angstrom", "closest_ac_angstrom",
      "start_total_kjmol", "trials", "flags", "physical", "molecule_flags"};
  return columns;
}

const std::vector<std::string>& trialColumns() {
  static const std::vector<std::string> columns = {
      "name", "step", "trial", "a", "b", "rx", "total_kjmol", "flag_a", "flag_b", "flag_rx", "kept"};
  return columns;
}
// clang-format on

std::vector<Cell> runRow(const std::string& name, const FolderNotes& notes, const std::string& report,
                         const ScanResult* result) {
  std::vector<Cell> row = {textCell(name), optionalText(notes.status), textCell(report)};
  if (!result || report != "complete") {
    row.resize(runColumns().size(), absentCell());
    row[row.size() - 2] = optionalText(notes.warnings);
    row.back() = countCell(kTableVersion);
    return row;
  }
  const MoleculeVerdict& molecule = result->moleculeVerdict;
  const StepResult* best = bestStep(*result);
  row.push_back(booleanCell(best != nullptr));
  row.push_back(booleanCell(isFlat(molecule)));
  // The value to rank by: the best physical step's Total, as best_total_kjmol.
  row.push_back(best ? realCell(best->best.total, 4) : absentCell());
  if (best) {
    append(row, {countCell(best->step), realCell(best->FAI, 5)});
    append(row, pointCells(*best));
    row.push_back(molecule.heavyAtoms > 0 ? realCell(static_cast<double>(best->best.total) / molecule.heavyAtoms, 4)
                                          : absentCell());
  } else {
    row.resize(row.size() + 11, absentCell());
  }
  if (const StepResult* lowest = lowestStep(*result)) {
    append(row, {countCell(lowest->step), realCell(lowest->best.total, 4), textCell(joined(stepFlagNames(lowest->flags)))});
  } else {
    row.resize(row.size() + 3, absentCell());
  }
  long long trials = 0;
  for (const StepResult& step : result->steps) trials += step.trials;
  append(row, {textCell(joined(moleculeFlagNames(molecule.flags))), textCell(molecule.formula), countCell(molecule.atoms),
               countCell(molecule.heavyAtoms), chargeCell(molecule.netCharge), realCell(molecule.planeRms, 2),
               textCell(std::string(elementTableName(result->elements))), countCell(trials), optionalText(notes.warnings), countCell(kTableVersion)});
  return row;
}

std::vector<std::vector<Cell>> stepRows(const std::string& name, const ScanResult& result) {
  std::vector<std::vector<Cell>> rows;
  const std::string moleculeFlags = joined(moleculeFlagNames(result.moleculeVerdict.flags));
  for (const StepResult& step : result.steps) {
    const std::vector<Cell> point = pointCells(step);
    std::vector<Cell> row = {textCell(name), countCell(step.step), realCell(step.FAI, 5), point[0], point[1], point[2],
                             step.bestTrial >= 0 ? countCell(step.bestTrial) : absentCell()};
    row.insert(row.end(), point.begin() + 3, point.end());
    append(row, {realCell(step.start.total, 4), countCell(step.trials), textCell(joined(stepFlagNames(step.flags))),
                 booleanCell(isPhysical(step, result.moleculeVerdict)), textCell(moleculeFlags)});
    rows.push_back(std::move(row));
  }
  return rows;
}

void forEachTrialRow(const std::string& name, const ScanResult& result, int m,
                     const std::function<void(const std::vector<Cell>&)>& row) {
  const StepResult& step = result.steps.at(static_cast<std::size_t>(m - 1));
  const ScanPoint& start = step.start;
  row({textCell(name), countCell(m), countCell(0), realCell(start.A, 5), realCell(start.B, 5), realCell(start.RXB, 5),
       realCell(start.total, 5), absentCell(), absentCell(), absentCell(), booleanCell(true)});
  if (static_cast<std::size_t>(m - 1) >= result.searchPaths.size()) return;
  float best = start.total;
  long long number = 0;
  for (const SearchTrial& trial : result.searchPaths[static_cast<std::size_t>(m - 1)]) {
    const bool kept = trial.total < best;  // as the search judges it: strictly lower, a NaN never
    if (kept) best = trial.total;
    row({textCell(name), countCell(m), countCell(++number), realCell(trial.A, 5), realCell(trial.B, 5),
         realCell(trial.RXB, 5), realCell(trial.total, 5), countCell(trial.FLAGA), countCell(trial.FLAGB),
         countCell(trial.FLAGR), booleanCell(kept)});
  }
}

}  // namespace packscan
