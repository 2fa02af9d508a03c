#include "folder_rows.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "model/diagnostics.h"

namespace packscan::summary {
namespace {

// The notes a screen writes are a word and a few messages; a file beyond
// this is cut, so that no file can make a row as large as itself.
constexpr std::size_t kNotesLimit = 16 * 1024;

struct FileHead {
  bool exists = false;
  std::string bytes;  // at most kNotesLimit of them
  bool cut = false;   // the file holds more
  std::string problem;
};

FileHead readHead(const std::string& path) {
  FileHead head;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) head.problem = escapeUnprintable(path) + ": cannot read: " + std::strerror(errno);
    return head;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    head.problem = escapeUnprintable(path) + ": cannot read: not a regular file";
    ::close(fd);
    return head;
  }
  head.exists = true;
  head.bytes.resize(kNotesLimit + 1);
  std::size_t got = 0;
  while (got < head.bytes.size()) {
    const ssize_t put = ::read(fd, head.bytes.data() + got, head.bytes.size() - got);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) {
      head.problem = escapeUnprintable(path) + ": cannot read: " + std::strerror(errno);
      break;
    }
    if (put == 0) break;
    got += static_cast<std::size_t>(put);
  }
  ::close(fd);
  head.cut = got > kNotesLimit;
  head.bytes.resize(std::min(got, kNotesLimit));
  return head;
}

std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

Cell optionalText(const std::optional<std::string>& text) { return text ? textCell(*text) : absentCell(); }

Cell realCell(double value, int decimals) {
  return std::isfinite(value) ? numberCell(fixedText(value, decimals)) : absentCell();
}

Cell valueCell(const ReportValue& value) { return value.present ? numberCell(value.text) : absentCell(); }

Cell countCell(long long count) { return numberCell(std::to_string(count)); }

// a, b and Rx of the step's best point: as the rebuild gives them, or as
// the kept trial's row prints them when there is no rebuild.
std::vector<Cell> pointCells(const StepVerdict& step) {
  if (step.geometry) {
    const PlacementPoint& point = step.geometry->point;
    return {realCell(point.A, 5), realCell(point.B, 5), realCell(point.RXB, 5)};
  }
  const TrialRow& kept = step.report->kept;
  if (kept.number > 0) return {valueCell(kept.a), valueCell(kept.b), valueCell(kept.rx)};
  return {absentCell(), absentCell(), absentCell()};
}

// E(A, B), E(A, C), Total, closest A-B and A-C of a step's best point.
std::vector<Cell> energyCells(const StepVerdict& step) {
  std::vector<Cell> cells(5, absentCell());
  if (step.geometry) {
    cells[0] = realCell(step.geometry->EAB.total, 4);
    cells[1] = realCell(step.geometry->EAC.total, 4);
    cells[3] = realCell(step.geometry->closestAB.distance, 3);
    cells[4] = realCell(step.geometry->closestAC.distance, 3);
  }
  if (step.total) cells[2] = numberCell(step.totalText);
  return cells;
}

void append(std::vector<Cell>& row, const std::vector<Cell>& cells) {
  row.insert(row.end(), cells.begin(), cells.end());
}

}  // namespace

// clang-format off: one line per group of columns
const std::vector<std::string> kRunColumns = {
    "name", "status", "report", "physical", "total",
    "best_step", "best_fai", "best_a", "best_b", "best_rx",
    "best_e_ab_kjmol", "best_e_ac_kjmol", "best_total_kjmol", "best_closest_ab_angstrom", "best_closest_ac_angstrom",
    "best_total_per_heavy_atom_kjmol",
    "lowest_step", "lowest_total_kjmol", "lowest_flags",
    "molecule_flags", "formula", "atoms", "heavy_atoms", "net_charge_e", "plane_rms_angstrom",
    "trials", "warnings"};

const std::vector<std::string> kStepColumns = {
    "name", "step", "fai", "a", "b", "rx", "kept_trial",
    "e_ab_kjmol", "e_ac_kjmol", "total_kjmol", "closest_ab_angstrom", "closest_ac_angstrom",
    "trials", "flags", "physical", "molecule_flags"};

const std::vector<std::string> kTrialColumns = {
    "name", "step", "trial", "a", "b", "rx", "total_kjmol", "flag_a", "flag_b", "flag_rx", "kept"};
// clang-format on

FolderNotes readFolderNotes(const std::string& folder) {
  FolderNotes notes;
  const FileHead status = readHead(folder + "/status");
  if (!status.problem.empty()) notes.problems.push_back(status.problem);
  if (status.exists) {
    const std::vector<std::string> lines = linesOf(status.bytes);
    notes.status = lines.empty() ? std::string() : lines[0];
  }
  const FileHead messages = readHead(folder + "/stderr");
  if (!messages.problem.empty()) notes.problems.push_back(messages.problem);
  if (messages.exists) {
    std::string joined;
    for (const std::string& line : linesOf(messages.bytes)) {
      if (line.empty()) continue;
      joined += (joined.empty() ? "" : " | ") + line;
    }
    if (messages.cut) joined += " | ... (the file holds more)";
    notes.warnings = joined;
  }
  return notes;
}

std::string folderName(const std::string& folder) {
  std::filesystem::path path = std::filesystem::absolute(folder).lexically_normal();
  if (path.filename().empty()) path = path.parent_path();
  return path.filename().string();
}

std::vector<Cell> runRow(const std::string& name, const FolderNotes& notes, const ReportContent& report,
                         const RunVerdict& verdict) {
  std::vector<Cell> row = {textCell(name), optionalText(notes.status), textCell(report.state)};
  if (!report.complete) {
    row.resize(kRunColumns.size(), absentCell());
    row.back() = optionalText(notes.warnings);
    return row;
  }
  row.push_back(booleanCell(verdict.best >= 0));
  // The value to rank by: the best physical step's Total, as best_total_kjmol.
  row.push_back(verdict.best >= 0 ? numberCell(verdict.steps[static_cast<std::size_t>(verdict.best)].totalText)
                                  : absentCell());
  const MoleculeRow& molecule = verdict.molecule;
  if (verdict.best >= 0) {
    const StepVerdict& best = verdict.steps[static_cast<std::size_t>(verdict.best)];
    row.push_back(countCell(verdict.best + 1));
    row.push_back(valueCell(best.report->fai));
    append(row, pointCells(best));
    append(row, energyCells(best));
    row.push_back(molecule.heavyAtoms > 0 ? realCell(static_cast<double>(*best.total) / molecule.heavyAtoms, 4)
                                          : absentCell());
  } else {
    row.resize(row.size() + 11, absentCell());
  }
  if (verdict.lowest >= 0) {
    const StepVerdict& lowest = verdict.steps[static_cast<std::size_t>(verdict.lowest)];
    append(row, {countCell(verdict.lowest + 1), numberCell(lowest.totalText), textCell(stepFlagText(lowest.flags))});
  } else {
    row.resize(row.size() + 3, absentCell());
  }
  long long trials = 0;
  for (const StepReport& step : report.steps) trials += step.trials;
  append(row, {textCell(moleculeFlagText(molecule.verdict.flags)), textCell(molecule.formula), countCell(molecule.atoms),
               countCell(molecule.heavyAtoms), realCell(molecule.verdict.netCharge, 5), realCell(molecule.verdict.planeRms, 2),
               countCell(trials), optionalText(notes.warnings)});
  return row;
}

std::vector<std::vector<Cell>> stepRows(const std::string& name, const RunVerdict& verdict) {
  std::vector<std::vector<Cell>> rows;
  const std::string moleculeFlags = moleculeFlagText(verdict.molecule.verdict.flags);
  for (std::size_t k = 0; k < verdict.steps.size(); ++k) {
    const StepVerdict& step = verdict.steps[k];
    std::vector<Cell> row = {textCell(name), countCell(static_cast<long long>(k + 1)), valueCell(step.report->fai)};
    append(row, pointCells(step));
    row.push_back(step.flags & kStepUnresolved ? absentCell() : countCell(step.report->kept.number));
    append(row, energyCells(step));
    append(row, {countCell(step.report->trials), textCell(stepFlagText(step.flags)), booleanCell(step.physical),
                 textCell(moleculeFlags)});
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<Cell> trialRow(const std::string& name, int step, const TrialRow& trial,
                           const std::optional<PlacementPoint>& start) {
  std::vector<Cell> row = {textCell(name), countCell(step), countCell(trial.number)};
  if (trial.number == 0) {
    if (start) {
      append(row, {realCell(start->A, 5), realCell(start->B, 5), realCell(start->RXB, 5)});
    } else {
      row.resize(row.size() + 3, absentCell());
    }
    append(row, {valueCell(trial.total), absentCell(), absentCell(), absentCell(), booleanCell(true)});
    return row;
  }
  append(row, {valueCell(trial.a), valueCell(trial.b), valueCell(trial.rx), valueCell(trial.total),
               countCell(trial.flags[0]), countCell(trial.flags[1]), countCell(trial.flags[2]),
               trial.keptKnown ? booleanCell(trial.kept) : absentCell()});
  return row;
}

}  // namespace packscan::summary
