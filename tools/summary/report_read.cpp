// The only file of packscan-summary that uses packscan's core library: it reads
// rb872.dat through the record layer, with the formats that write the report.
#include "report_read.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "model/diagnostics.h"
#include "output/report_layout.h"
#include "recio/record_file.h"
#include "recio/record_format.h"

namespace packscan::summary {
namespace {

// One summary row per step, then the closing row that repeats step 1 under 180.
constexpr std::size_t kSummaryRows = kOrientationSteps + 1;
constexpr float kClosingAngle = 180.0f;
// Fields of a summary row (R21), in the order the scan writes them.
constexpr std::size_t kFaiField = 0;
constexpr std::size_t kAField = 1;
constexpr std::size_t kBField = 2;
constexpr std::size_t kTotalField = 11;

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The literal that the first non-empty record of a format begins with.
std::string leadingLiteral(const RecordFormat& format) {
  for (const EditItem& item : format.items) {
    if (item.kind == EditKind::RecordEnd) continue;
    return item.kind == EditKind::Literal ? format.text.substr(item.literalStart, item.literalLength) : std::string();
  }
  return {};
}

bool beginsWith(const std::string& record, const std::string& prefix) {
  return !prefix.empty() && record.compare(0, prefix.size(), prefix) == 0;
}

// A format that reads field `index` of a one-record format alone, as `kind`:
// the items before it become skips of the columns they take.
RecordFormat singleField(const RecordFormat& format, std::size_t index, EditKind kind) {
  RecordFormat single;
  single.text = format.text;
  for (std::size_t k = 0; k < index; ++k) {
    const EditItem& item = format.items[k];
    const int width = item.kind == EditKind::Literal ? static_cast<int>(item.literalLength) : item.width;
    single.items.items[static_cast<std::size_t>(single.items.count++)] = {EditKind::Skip, width};
  }
  EditItem field = format.items[index];
  field.kind = kind;
  single.items.items[static_cast<std::size_t>(single.items.count++)] = field;
  return single;
}

// Every real field of one record, each read on its own so that asterisks in
// one field do not hide the others.
std::vector<ReportValue> readRealFields(const RecordFormat& format, const std::string& name,
                                        int lineNumber, const std::string& record) {
  std::vector<ReportValue> values;
  for (std::size_t k = 0; k < format.items.size(); ++k) {
    if (format.items[k].kind != EditKind::Real) continue;
    ReportValue value;
    RecordFile line = openInputMemory(name, record);
    line.lineNumber = lineNumber - 1;
    std::array<char, 32> printed;
    read(singleField(format, k, EditKind::Text), line, {printed}, {"a summary field"});
    value.text = trimmed(std::string_view(printed.data(), printed.size()));
    if (!value.text.empty()) {
      rewindFile(line);
      line.lineNumber = lineNumber - 1;
      value.present = read(singleField(format, k, EditKind::Real), line, {value.number},
                           {"a summary field", true}) == ReadStatus::Ok;
    }
    if (!value.present) value.text.clear();
    values.push_back(value);
  }
  return values;
}

std::vector<std::string> readRecords(const std::string& path) {
  std::vector<std::string> records;
  RecordFile file = openInputFile(path);
  try {
    while (readRecord(file)) records.push_back(file.record);
  } catch (const RunFailure&) {
    closeFile(file);
    throw;
  }
  closeFile(file);
  return records;
}

// Walks the records of a report; `problem` is set where the walk stops early.
struct ReportWalk {
  std::string path;
  std::vector<std::string> records;
  std::size_t at = 0;  // index of the next record
  ReportContent content;

  bool atEnd() const { return at >= records.size(); }
  int lineNumber() const { return static_cast<int>(at) + 1; }
  bool stop(const std::string& problem) {
    content.problem = problem;
    return false;
  }
  bool endsIn(const std::string& where) {
    return stop(path + ": the report ends " + where + ": the run did not finish");
  }
};

// R1, the atoms (R2) up to R3, the type count (R4) and the type rows (R5).
bool walkInputEcho(ReportWalk& walk) {
  if (walk.atEnd()) return walk.endsIn("before its first line");
  ++walk.at;
  const std::string echoEnd = leadingLiteral(parseFormat(report_layout::kR3.text));
  while (!walk.atEnd() && !beginsWith(walk.records[walk.at], echoEnd)) ++walk.at;
  if (walk.atEnd()) return walk.endsIn("in the input echo");
  walk.content.atoms = static_cast<int>(walk.at) - 1;
  ++walk.at;
  if (walk.atEnd()) return walk.endsIn("before the type table");
  RecordFile line = openInputMemory(walk.path, walk.records[walk.at]);
  line.lineNumber = walk.lineNumber() - 1;
  std::int32_t types = 0;
  std::string fault;
  if (read(report_layout::kR4, line, {"the type count", true, &fault}, types) != ReadStatus::Ok)
    return walk.stop(fault);
  if (types < 0) return walk.stop(walk.path + ":" + std::to_string(walk.lineNumber()) + ": a negative type count");
  walk.at += 1 + static_cast<std::size_t>(types);
  return true;
}

// R6 to R16: passed over up to the table header.
bool walkToTableHeader(ReportWalk& walk) {
  const std::string header = formatRecords(parseFormat(report_layout::kR16.text), {}).back();
  while (!walk.atEnd() && walk.records[walk.at] != header) ++walk.at;
  if (walk.atEnd()) return walk.endsIn("before the orientation scan");
  ++walk.at;
  return true;
}

// Each step: R17 (an empty record and the FAI line), R18, one R19 per trial,
// R20 (the result row and an empty record).
bool walkSteps(ReportWalk& walk) {
  const std::string stepStart = leadingLiteral(parseFormat(report_layout::kR17.text));
  for (int step = 1; step <= kOrientationSteps; ++step) {
    const std::string where = "in orientation step " + std::to_string(step);
    if (walk.at + 1 >= walk.records.size()) return walk.endsIn(where);
    if (!walk.records[walk.at].empty() || !beginsWith(walk.records[walk.at + 1], stepStart))
      return walk.stop(walk.path + ":" + std::to_string(walk.lineNumber()) + ": orientation step " +
                       std::to_string(step) + " should begin here");
    walk.at += 3;
    const std::size_t first = walk.at;
    while (!walk.atEnd() && !walk.records[walk.at].empty()) ++walk.at;
    if (walk.atEnd() || walk.at == first) return walk.endsIn(where);
    StepResult result;
    result.trials = static_cast<int>(walk.at - first) - 1;  // the last row is the step's result
    walk.content.steps.push_back(result);
    ++walk.at;
  }
  return true;
}

// R21: one row per step, then the closing row at 180 degrees, then nothing.
bool walkSummary(ReportWalk& walk) {
  const RecordFormat format = parseFormat(report_layout::kR21.text);
  for (std::size_t row = 0; row < kSummaryRows; ++row) {
    if (walk.atEnd()) return walk.endsIn("in the summary rows");
    const std::vector<ReportValue> fields =
        readRealFields(format, walk.path, walk.lineNumber(), walk.records[walk.at]);
    if (row < walk.content.steps.size()) {
      StepResult& step = walk.content.steps[row];
      step.fai = fields[kFaiField];
      step.a = fields[kAField];
      step.b = fields[kBField];
      step.total = fields[kTotalField];
    } else if (!fields[kFaiField].present || fields[kFaiField].number != kClosingAngle) {
      return walk.stop(walk.path + ":" + std::to_string(walk.lineNumber()) +
                       ": the closing summary row at 180 degrees should stand here");
    }
    ++walk.at;
  }
  if (!walk.atEnd())
    return walk.stop(walk.path + ":" + std::to_string(walk.lineNumber()) +
                     ": the report goes on after its summary rows");
  return true;
}

}  // namespace

ReportContent readReport(const std::string& folder) {
  ReportWalk walk;
  walk.path = folder + "/rb872.dat";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    walk.content.problem = folder + ": no such folder";
    return walk.content;
  }
  // Checked first: opening a missing input file would create it.
  if (!std::filesystem::exists(walk.path, error)) {
    walk.content.problem = walk.path + ": no report: the run did not start";
    return walk.content;
  }
  try {
    walk.records = readRecords(walk.path);
  } catch (const RunFailure& failure) {
    walk.content.problem = failure.message;
    return walk.content;
  }
  walk.content.complete =
      walkInputEcho(walk) && walkToTableHeader(walk) && walkSteps(walk) && walkSummary(walk);
  return walk.content;
}

}  // namespace packscan::summary
