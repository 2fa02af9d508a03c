#include "folder_rows.h"

#include <filesystem>
#include <fstream>

namespace packscan::summary {
namespace {

std::string withoutTrailingBlanks(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
    line.pop_back();
  return line;
}

std::optional<std::vector<std::string>> fileLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(withoutTrailingBlanks(line));
  return lines;
}

Cell valueCell(const ReportValue& value) {
  return value.present ? numberCell(value.text) : absentCell();
}

Cell optionalText(const std::optional<std::string>& text) {
  return text ? textCell(*text) : absentCell();
}

}  // namespace

const std::vector<std::string> kRunColumns = {"name", "status", "atoms", "best_fai", "a",
                                              "b",    "total",  "trials", "warnings"};
const std::vector<std::string> kStepColumns = {"name", "step", "fai", "a", "b", "total", "trials"};

FolderNotes readFolderNotes(const std::string& folder) {
  FolderNotes notes;
  if (const auto status = fileLines(folder + "/status"))
    notes.status = status->empty() ? std::string() : (*status)[0];
  if (const auto messages = fileLines(folder + "/stderr")) {
    std::string joined;
    for (const std::string& line : *messages) {
      if (line.empty()) continue;
      joined += (joined.empty() ? "" : " | ") + line;
    }
    notes.warnings = joined;
  }
  return notes;
}

std::string folderName(const std::string& folder) {
  std::filesystem::path path = std::filesystem::absolute(folder).lexically_normal();
  if (path.filename().empty()) path = path.parent_path();
  return path.filename().string();
}

std::vector<Cell> runRow(const std::string& name, const FolderNotes& notes, const ReportContent& report) {
  std::vector<Cell> row(kRunColumns.size(), absentCell());
  row[0] = textCell(name);
  row[1] = optionalText(notes.status);
  row[8] = optionalText(notes.warnings);
  if (!report.complete) return row;
  row[2] = numberCell(std::to_string(report.atoms));
  // Only a, b and Total of a summary row belong to the best point of its step.
  const StepResult* best = nullptr;
  int trials = 0;
  for (const StepResult& step : report.steps) {
    trials += step.trials;
    if (step.total.present && (!best || step.total.number < best->total.number)) best = &step;
  }
  if (best) {
    row[3] = valueCell(best->fai);
    row[4] = valueCell(best->a);
    row[5] = valueCell(best->b);
    row[6] = valueCell(best->total);
  }
  row[7] = numberCell(std::to_string(trials));
  return row;
}

std::vector<std::vector<Cell>> stepRows(const std::string& name, const ReportContent& report) {
  std::vector<std::vector<Cell>> rows;
  if (!report.complete) return rows;
  for (std::size_t k = 0; k < report.steps.size(); ++k) {
    const StepResult& step = report.steps[k];
    rows.push_back({textCell(name), numberCell(std::to_string(k + 1)), valueCell(step.fai),
                    valueCell(step.a), valueCell(step.b), valueCell(step.total),
                    numberCell(std::to_string(step.trials))});
  }
  return rows;
}

}  // namespace packscan::summary
