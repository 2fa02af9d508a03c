// Reads rb872.dat through the record layer, with the layouts that write the
// report, one record at a time: nothing grows with the length of the file.
#include "report_read.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "kept_points.h"
#include "model/diagnostics.h"
#include "output/report_layout.h"
#include "recio/record_file.h"
#include "recio/record_format.h"
#include "runfolder/run_record.h"

namespace packscan::summary {
namespace {

// One summary row per step, then the closing row that repeats step 1 under 180.
constexpr float kClosingAngle = 180.0f;
// The placement block (R6 to R15) and the table header take 15 records.
constexpr int kPlacementRecords = 20;

// A data field of a layout: where it stands in its record.
struct FieldPlace {
  EditKind kind;
  std::size_t column;  // from 0
  std::size_t width;
};

// The data fields of a layout, in order; columns count from the start of
// the record that holds each field.
std::vector<FieldPlace> fieldPlaces(const FormatItems& items) {
  std::vector<FieldPlace> places;
  std::size_t column = 0;
  for (const EditItem& item : items) {
    if (item.kind == EditKind::RecordEnd) {
      column = 0;
    } else if (item.kind == EditKind::Literal) {
      column += item.literalLength;
    } else if (item.kind == EditKind::Skip) {
      column += static_cast<std::size_t>(item.width);
    } else {
      places.push_back({item.kind, column, static_cast<std::size_t>(item.width)});
      column += static_cast<std::size_t>(item.width);
    }
  }
  return places;
}

// The width of the record that holds a layout's fields: every line the
// writer makes with it has exactly this many columns.
std::size_t recordWidth(const FormatItems& items) {
  const std::vector<FieldPlace> places = fieldPlaces(items);
  return places.back().column + places.back().width;
}

std::string_view fieldText(std::string_view record, const FieldPlace& place) {
  if (place.column >= record.size()) return {};
  return record.substr(place.column, place.width);
}

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

ReportValue realValue(std::string_view field) {
  ReportValue value;
  const std::string_view text = trimmed(field);
  // Asterisks, or the words the report prints for infinities and NaN.
  value.asterisks = (!text.empty() && text.find_first_not_of('*') == std::string_view::npos) || text == "Infinity" ||
                    text == "-Infinity" || text == "Inf" || text == "-Inf" || text == "NaN";
  value.present =
      !text.empty() && !value.asterisks && convertReal(text, 0, value.number).empty() && std::isfinite(value.number);
  if (value.present) value.text = text;
  return value;
}

bool beginsWith(std::string_view record, std::string_view prefix) {
  return !prefix.empty() && record.substr(0, prefix.size()) == prefix;
}

// The literal that the record holding a layout's fields begins with.
std::string_view leadingLiteral(std::string_view formatText, const FormatItems& items) {
  for (const EditItem& item : items) {
    if (item.kind == EditKind::RecordEnd) continue;
    return item.kind == EditKind::Literal ? formatText.substr(item.literalStart, item.literalLength)
                                          : std::string_view();
  }
  return {};
}

// The layouts, parsed once.
struct Layouts {
  std::vector<FieldPlace> cell = fieldPlaces(report_layout::kR1.items);
  std::vector<FieldPlace> atom = fieldPlaces(report_layout::kR2.items);
  std::vector<FieldPlace> extents = fieldPlaces(report_layout::kR3.items);
  std::string_view extentsStart = leadingLiteral(report_layout::kR3.text, report_layout::kR3.items);
  std::vector<FieldPlace> typeRow = fieldPlaces(report_layout::kR5.items);
  std::string_view edgeFirst = leadingLiteral(report_layout::kR8First.text, report_layout::kR8First.items);
  std::string_view edgeSecond = leadingLiteral(report_layout::kR8Second.text, report_layout::kR8Second.items);
  std::vector<FieldPlace> edge = fieldPlaces(report_layout::kR8First.items);
  std::string tableHeader = formatRecords(parseFormat(report_layout::kR16.text), {}).back();
  std::string_view heading = leadingLiteral(report_layout::kR17.text, report_layout::kR17.items);
  std::vector<FieldPlace> headingFields = fieldPlaces(report_layout::kR17.items);
  std::vector<FieldPlace> table = fieldPlaces(report_layout::kR18.items);
  std::size_t tableWidth = recordWidth(report_layout::kR18.items);
  std::vector<FieldPlace> trial = fieldPlaces(report_layout::kR19.items);
  std::size_t trialWidth = recordWidth(report_layout::kR19.items);
};

const Layouts& layouts() {
  static const Layouts parsed;
  return parsed;
}

Label labelOf(std::string_view field) {
  Label label{' ', ' ', ' ', ' '};
  for (std::size_t k = 0; k < field.size() && k < label.size(); ++k) label[k] = field[k];
  return label;
}

// Walks the records of a report; `stop` records why it ends early.
struct ReportWalk {
  RecordFile file;
  std::string path;  // as messages show it
  ReportContent& content;
  const TrialSink& trials;
  bool ended = false;  // no record after the current one

  std::string_view record() const { return file.record; }
  int line() const { return file.lineNumber; }
  bool next() {
    if (!ended && !readRecord(file)) ended = true;
    return !ended;
  }
  bool stop(const char* state, const std::string& problem) {
    content.state = state;
    content.problem = problem;
    return false;
  }
  bool endsIn(const std::string& where) {
    return stop("unfinished", path + ": the report ends " + where + ": the run did not finish");
  }
  bool notAReport(const std::string& what) { return notAReportAt(line(), what); }
  bool notAReportAt(int lineNumber, const std::string& what) {
    return stop("not-a-report", path + ":" + std::to_string(lineNumber) + ": " + what);
  }
  bool readsInteger(const FieldPlace& place, std::int32_t& value) {
    return convertInteger(fieldText(record(), place), value).empty();
  }
};

// A value of the echo; one printed as asterisks, Infinity or NaN leaves the
// run's molecules beyond rebuilding.
float echoed(ReportEcho& echo, std::string_view field) {
  const ReportValue value = realValue(field);
  if (!value.present) echo.rebuildable = false;
  return value.number;
}

TableValues tableValues(std::string_view record) {
  TableValues values;
  const std::vector<FieldPlace>& places = layouts().table;
  for (std::size_t k = 0; k < values.size(); ++k) values[k] = realValue(fieldText(record, places[k]));
  return values;
}

// R1, an R2 per atom, R3, R4 and an R5 per type.
bool walkInputEcho(ReportWalk& walk) {
  const Layouts& layout = layouts();
  ReportEcho& echo = walk.content.echo;
  if (!walk.next()) return walk.endsIn("before its first line");
  for (std::size_t k = 0; k < 6; ++k) echo.cood.P[k + 1] = echoed(echo, fieldText(walk.record(), layout.cell[k]));
  int atoms = 0;
  for (;;) {
    if (!walk.next()) return walk.endsIn("in the input echo");
    if (beginsWith(walk.record(), layout.extentsStart)) break;
    if (++atoms > kMaxAtoms) return walk.notAReport("more atom lines than packscan takes");
    const std::string_view r = walk.record();
    if (!walk.readsInteger(layout.atom[0], echo.cood.ITYPE[atoms])) return walk.notAReport("not an atom line");
    Coordinates* const coordinates[] = {&echo.cood.X, &echo.cood.Y, &echo.cood.Z, &echo.cood.Q};
    for (std::size_t k = 0; k < 4; ++k) (*coordinates[k])[atoms] = echoed(echo, fieldText(r, layout.atom[k + 1]));
    echo.cood.NAME1[atoms] = labelOf(fieldText(r, layout.atom[5]));
    echo.cood.NAME2[atoms] = labelOf(fieldText(r, layout.atom[6]));
  }
  echo.run.NATOM = atoms;
  float* const extents[] = {&echo.run.VV, &echo.run.VL, &echo.run.THETA};
  for (std::size_t k = 0; k < 3; ++k) *extents[k] = echoed(echo, fieldText(walk.record(), layout.extents[k]));
  echo.run.VVP2 = 2.0f + echo.run.VV;
  echo.run.VLP2 = 2.0f + echo.run.VL;
  if (!walk.next()) return walk.endsIn("before the type table");
  if (!walk.readsInteger(layout.typeRow[0], echo.run.NTYPE) || echo.run.NTYPE < 0 || echo.run.NTYPE > kMaxTypes)
    return walk.notAReport("not a type count");
  for (std::int32_t t = 1; t <= echo.run.NTYPE; ++t) {
    if (!walk.next()) return walk.endsIn("in the type table");
    std::int32_t type = 0;
    if (!walk.readsInteger(layout.typeRow[0], type) || type != t)
      return walk.notAReport("not the row of type " + std::to_string(t));
    echo.types.EPS[t] = echoed(echo, fieldText(walk.record(), layout.typeRow[1]));
    echo.types.RSTAR[t] = echoed(echo, fieldText(walk.record(), layout.typeRow[2]));
  }
  return true;
}

// R6 to R15, of which the sign factor of R8 counts, up to the table header.
bool walkPlacement(ReportWalk& walk) {
  const Layouts& layout = layouts();
  bool sign = false;
  for (int k = 0; k < kPlacementRecords; ++k) {
    if (!walk.next()) return walk.endsIn("before the orientation scan");
    if (walk.record() == layout.tableHeader) {
      if (!sign) return walk.notAReport("the table header before the sign factor of copy B");
      return true;
    }
    if (beginsWith(walk.record(), layout.edgeFirst) || beginsWith(walk.record(), layout.edgeSecond)) {
      walk.content.echo.run.SGN = echoed(walk.content.echo, fieldText(walk.record(), layout.edge[0]));
      sign = true;
    }
  }
  return walk.notAReport("no table header after the first placement");
}

std::optional<TrialRow> trialRow(std::string_view record, std::int64_t number) {
  const Layouts& layout = layouts();
  if (record.size() != layout.trialWidth || !trimmed(record.substr(0, layout.trial[0].column)).empty())
    return std::nullopt;
  TrialRow trial;
  trial.number = number;
  ReportValue* const values[] = {&trial.a, &trial.b, &trial.rx, &trial.total};
  for (std::size_t k = 0; k < 4; ++k) {
    *values[k] = realValue(fieldText(record, layout.trial[k]));
    if (!values[k]->present && !values[k]->asterisks) return std::nullopt;
  }
  for (std::size_t k = 0; k < 3; ++k)
    if (!convertInteger(fieldText(record, layout.trial[k + 4]), trial.flags[k]).empty()) return std::nullopt;
  return trial;
}

bool isTableRow(std::string_view record) { return record.size() == layouts().tableWidth; }

void passOn(ReportWalk& walk, int m, const StepReport& step, const std::optional<TrialRow>& decided) {
  if (decided && walk.trials) walk.trials(m, step.fai, *decided);
}

// Each step: an empty record and the heading (R17), the start row (R18), one
// trial row (R19) per trial, the end row (R20) and an empty record. The end row
// is the last record before the empty one, so each record is judged when the
// next has been read.
bool walkSteps(ReportWalk& walk) {
  const Layouts& layout = layouts();
  for (int m = 1; m <= kOrientationSteps; ++m) {
    const std::string where = "in orientation step " + std::to_string(m);
    if (!walk.next()) return walk.endsIn(where);
    if (!walk.record().empty()) return walk.notAReport("orientation step " + std::to_string(m) + " should begin here");
    if (!walk.next()) return walk.endsIn(where);
    if (!beginsWith(walk.record(), layout.heading))
      return walk.notAReport("orientation step " + std::to_string(m) + " should begin here");
    StepReport step;
    step.fai = realValue(fieldText(walk.record(), layout.headingFields[0]));
    if (!walk.next()) return walk.endsIn(where);
    if (!isTableRow(walk.record()))
      return walk.notAReport("not the start row of orientation step " + std::to_string(m));
    step.start = tableValues(walk.record());

    KeptPoints path;
    beginSearch(path, step.start[kTotalColumn]);
    TrialRow start;
    start.total = step.start[kTotalColumn];
    passOn(walk, m, step, start);
    std::string previous;  // the record before the current one, from the first trial on
    bool havePrevious = false;
    for (;;) {
      if (!walk.next()) return walk.endsIn(where);
      if (walk.record().empty()) break;
      if (havePrevious) {
        const std::optional<TrialRow> trial = trialRow(previous, step.trials + 1);
        if (!trial)
          return walk.notAReportAt(walk.line() - 1, "not a trial row of orientation step " + std::to_string(m));
        ++step.trials;
        passOn(walk, m, step, takeTrial(path, *trial));
      }
      previous.assign(walk.record());
      havePrevious = true;
    }
    if (!havePrevious || !isTableRow(previous))
      return walk.notAReportAt(walk.line() - 1, "not the end row of orientation step " + std::to_string(m));
    step.end = tableValues(previous);
    passOn(walk, m, step, endSearch(path, step.trials, step.end));
    step.kept = path.kept;
    step.resolved = path.resolved;
    step.decisions = std::move(path.decisions);
    walk.content.steps.push_back(std::move(step));
  }
  return true;
}

// R21: one row per step, then the closing row at 180 degrees, then nothing.
bool walkSummary(ReportWalk& walk) {
  for (StepReport& step : walk.content.steps) {
    if (!walk.next()) return walk.endsIn("in the summary rows");
    if (!isTableRow(walk.record())) return walk.notAReport("not a summary row");
    step.summary = tableValues(walk.record());
  }
  if (!walk.next()) return walk.endsIn("in the summary rows");
  const ReportValue closing = realValue(fieldText(walk.record(), layouts().table[0]));
  if (!isTableRow(walk.record()) || !closing.present || closing.number != kClosingAngle)
    return walk.notAReport("the closing summary row at 180 degrees should stand here");
  if (walk.next()) return walk.notAReport("the report goes on after its summary rows");
  return true;
}

std::string systemReason(const std::error_code& error) { return error.message(); }

// The folder and the report as the file system shows them; false with the
// state and problem set when the report cannot be opened.
bool reportReachable(const std::string& folder, const std::string& shown, ReportContent& content) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status folderStatus = fs::status(folder, error);
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
    content.state = "unreadable";
    content.problem = escapeUnprintable(folder) + ": cannot look at the folder: " + systemReason(error);
    return false;
  }
  if (error || !fs::is_directory(folderStatus)) {
    content.state = "no-folder";
    // A user who names the report or another file of a run means its folder.
    content.problem = (folder.empty() ? "\"\"" : escapeUnprintable(folder)) + (!error && fs::exists(folderStatus)
                                                       ? ": a file, not a run folder: give the folder that holds it"
                                                       : ": no such folder");
    return false;
  }
  const fs::file_status reportStatus = fs::status(folder + "/rb872.dat", error);
  if (error == std::errc::no_such_file_or_directory || (!error && !fs::exists(reportStatus))) {
    content.state = "no-report";
    content.problem = shown + ": no report: the run did not start";
    return false;
  }
  if (error) {
    content.state = "unreadable";
    content.problem = shown + ": cannot look at the report: " + systemReason(error);
    return false;
  }
  if (!fs::is_regular_file(reportStatus)) {
    content.state = "unreadable";
    content.problem = shown + ": not a regular file";
    return false;
  }
  return true;
}

}  // namespace

void readReport(const std::string& folder, ReportContent& content, const TrialSink& trials) {
  content = ReportContent{};
  const std::string shown = escapeUnprintable(folder + "/rb872.dat");
  if (!reportReachable(folder, shown, content)) return;
  RecordFile file;
  try {
    file = openInputFile("rb872.dat", folder);
  } catch (const RunFailure& failure) {
    content.state = "unreadable";
    content.problem = escapeUnprintable(folder) + "/" + failure.message;
    return;
  }
  file.name = shown;
  try {
    ReportWalk walk{std::move(file), shown, content, trials};
    content.complete = walkInputEcho(walk) && walkPlacement(walk) && walkSteps(walk) && walkSummary(walk);
  } catch (const RunFailure& failure) {
    content.state = "unreadable";
    content.problem = failure.message;
    content.steps.clear();
    return;
  }
  if (content.complete) content.state = "complete";
  // The run record beside the report says whether the report is the last
  // run's: a report left from an earlier run (the listing changed, or the
  // last run was stopped before it put its report in place) is stale, and so
  // is one that no record accounts for (a run started there and was stopped
  // before its end). A folder with neither a record nor a run's lock holds
  // the report of an older packscan.
  if (content.complete) {
    const FolderCheck check = checkRunFolder(folder);
    const bool reportStale = std::find(check.stale.begin(), check.stale.end(), "rb872.dat") != check.stale.end() ||
                             check.inputChanged || check.unaccounted;
    if (check.verdict == FolderVerdict::Unreadable || (check.verdict == FolderVerdict::Incomplete && reportStale)) {
      content.complete = false;
      content.state = check.verdict == FolderVerdict::Unreadable ? "unreadable" : "stale";
      content.problem = escapeUnprintable(folder) + ": " + check.message;
    }
  }
  if (!content.complete) content.steps.clear();
}

}  // namespace packscan::summary
