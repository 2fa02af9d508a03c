// packscan-summary and packscan-packing as users run them, on reports that
// packscan writes for small listings, and the rebuild of each step's best
// point held against the run's own numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kept_points.h"
#include "recio/record_format.h"
#include "report_read.h"
#include "runfolder/output_folder.h"
#include "runfolder/run_record.h"
#include "search/pattern_search.h"
#include "report_result.h"
#include "step_geometry.h"
#include "test_support.h"

namespace packscan::testing {
namespace {

using summary::ReportContent;
using summary::ReportValue;
using summary::TrialRow;

struct Result {
  int status;
  std::string out;
  std::string err;
};

// Runs a program with the arguments in `folder` (through the shell, as users do).
Result runIn(const std::filesystem::path& folder, const char* program, const std::string& args,
             const std::string& output = "program.out") {
  const std::string command =
      "cd '" + folder.string() + "' && '" + program + "' " + args + " >" + output + " 2>program.err";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(folder / "program.out"), readText(folder / "program.err")};
}

Result runSummary(const std::filesystem::path& folder, const std::string& args,
                  const std::string& output = "program.out") {
  return runIn(folder, PACKSCAN_SUMMARY, args, output);
}

Result runPacking(const std::filesystem::path& folder, const std::string& args) {
  return runIn(folder, PACKSCAN_PACKING, args);
}

// The rows of a CSV table as maps from column name to text.
std::vector<std::map<std::string, std::string>> csvRows(const std::string& text) {
  std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (quoted) {
      if (c == '"' && k + 1 < text.size() && text[k + 1] == '"') {
        records.back().back() += '"';
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        records.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      records.back().emplace_back();
    } else if (c == '\n') {
      records.emplace_back(1);
    } else {
      records.back().back() += c;
    }
  }
  records.pop_back();  // after the last line end
  std::vector<std::map<std::string, std::string>> rows;
  for (std::size_t r = 1; r < records.size(); ++r) {
    EXPECT_EQ(records[r].size(), records[0].size()) << "row " << r;
    std::map<std::string, std::string> row;
    for (std::size_t k = 0; k < records[0].size() && k < records[r].size(); ++k) row[records[0][k]] = records[r][k];
    rows.push_back(row);
  }
  return rows;
}

// A run folder `name` in `dir` where packscan has run on the listing; gives
// what packscan told the user.
std::string packscanRun(const TempDir& dir, const std::string& name, const std::string& listing) {
  const std::filesystem::path folder = dir / name;
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(sourcePath(listing), folder / "atp.dat");
  CapturedMessages messages;
  RunOptions options;
  options.messages = messages.sink();
  EXPECT_EQ(runPackscan(folder.string(), options), 0) << listing;
  return messages.text;
}

// The listings of the verdict table. The camphor and chlorobenzene listings
// were written by packscan-listing from tests/fixtures/molecules:
//   camphor-contact-at-lowest.dat   --fai -15 --dfai 2 camphor.mol2
//   camphor-contact-everywhere.dat  --fai 10 --dfai 1 camphor.mol2
//   chlorobenzene.dat               chlorobenzene.mol2
struct VerdictCase {
  const char* what;
  const char* listing;
  const char* physical;
  const char* bestStep;
  const char* lowestStep;
  const char* lowestFlags;
  const char* moleculeFlags;
};

const VerdictCase kVerdictCases[] = {
    {"clean: every step physical", "examples/water/atp.dat", "true", "8", "8", "", ""},
    {"a contact at the lowest Total only: the best is another step",
     "tests/fixtures/verdicts/camphor-contact-at-lowest.dat", "true", "4", "12", "contact", "non-flat"},
    {"a contact at every step: no best", "tests/fixtures/verdicts/camphor-contact-everywhere.dat", "false", "", "4",
     "contact", "non-flat"},
    {"asterisks and contacts at the lowest Totals, physical steps between",
     "tests/fixtures/warnings/propane-on-end.dat", "true", "5", "1", "contact asterisks", "non-flat"},
    {"a charged molecule: no step counts", "tests/fixtures/warnings/charged-water.dat", "false", "", "4", "",
     "net-charge"},
    {"an element without parameters: no step counts", "tests/fixtures/verdicts/chlorobenzene.dat", "false", "", "6",
     "contact", "no-parameters"},
};

TEST(SummaryVerdicts, RowOfEachKindOfRun) {
  TempDir dir;
  std::string folders;
  for (std::size_t k = 0; k < std::size(kVerdictCases); ++k) {
    packscanRun(dir, "run" + std::to_string(k), kVerdictCases[k].listing);
    folders += " run" + std::to_string(k);
  }
  const Result result = runSummary(dir.path, folders);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const auto rows = csvRows(result.out);
  ASSERT_EQ(rows.size(), std::size(kVerdictCases));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const VerdictCase& c = kVerdictCases[k];
    auto row = rows[k];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(row["report"], "complete");
    EXPECT_EQ(row["physical"], c.physical);
    EXPECT_EQ(row["best_step"], c.bestStep);
    EXPECT_EQ(row["lowest_step"], c.lowestStep);
    EXPECT_EQ(row["lowest_flags"], c.lowestFlags);
    EXPECT_EQ(row["molecule_flags"], c.moleculeFlags);
    // The column to rank by is the best physical step's Total.
    EXPECT_EQ(row["total"], row["best_total_kjmol"]);
    // Every best_ column is empty exactly when no step is physical.
    for (const auto& [column, value] : row) {
      if (column.rfind("best_", 0) == 0) {
        EXPECT_EQ(value.empty(), row["physical"] == "false") << column;
      }
    }
    if (row["physical"] == "true") {
      EXPECT_LE(std::stod(row["lowest_total_kjmol"]), std::stod(row["best_total_kjmol"]));
      EXPECT_GE(std::stod(row["best_closest_ab_angstrom"]), 1.5);
      EXPECT_GE(std::stod(row["best_closest_ac_angstrom"]), 1.5);
    }
  }
}

// Every example and every listing among the fixtures, read once through its
// result file and once through its report alone (a folder holding only
// rb872.dat, as one made elsewhere): the same row, and the same row for each
// step. A report shows fewer digits than the run computed, but the replay of
// each search and the rebuild of its best point give the run's own bits.
TEST(SummaryPaths, ResultFileAndReportGiveTheSameAnswers) {
  namespace fs = std::filesystem;
  std::vector<std::string> listings;
  for (const auto& entry : fs::directory_iterator(sourcePath("examples")))
    if (fs::is_directory(entry.path() / "expected")) listings.push_back((entry.path() / "atp.dat").string());
  for (const char* group : {"robust", "verdicts", "warnings"})
    for (const auto& entry : fs::directory_iterator(sourcePath(std::string("tests/fixtures/") + group)))
      if (entry.path().extension() == ".dat") listings.push_back(entry.path().string());
  std::sort(listings.begin(), listings.end());
  TempDir dir;
  std::string results, reports;
  for (std::size_t k = 0; k < listings.size(); ++k) {
    const std::string name = "run" + std::to_string(k);
    fs::create_directory(dir / name);
    fs::copy_file(listings[k], dir / name / "atp.dat");
    CapturedMessages messages;
    RunOptions options;
    options.messages = messages.sink();
    runPackscan((dir / name).string(), options);  // some fixtures fail, and their rows say so
    ASSERT_TRUE(fs::exists(dir / name / "result.json")) << listings[k];
    fs::create_directory(dir / ("report-" + name));
    fs::copy_file(dir / name / "rb872.dat", dir / ("report-" + name) / "rb872.dat");
    results += " " + name;
    reports += " report-" + name;
  }
  // Where the report prints a value of the molecule (a coordinate or a
  // charge of 1e30) or of a trial's point as asterisks, it cannot show the
  // steps that need it: the report path flags them unresolved, and of those
  // steps, and of the run's verdicts that depend on them, nothing compares.
  const std::set<std::string> kUnresolvable = {"robust/coordinate-1e30.dat", "robust/charges-1e30.dat",
                                               "warnings/angles-without-points.dat"};
  const std::set<std::string> kShownWhateverTheSteps = {"status", "report", "formula", "atoms", "heavy_atoms",
                                                         "elements", "trials", "warnings", "table_version"};
  auto fixtureOf = [&](const std::string& name) {
    const std::string& path = listings[std::stoul(name.substr(3))];
    return path.substr(path.rfind('/', path.rfind('/') - 1) + 1);
  };
  std::set<std::string> unresolved;
  const auto stepsOfResults = csvRows(runSummary(dir.path, "--steps" + results).out);
  const auto stepsOfReports = csvRows(runSummary(dir.path, "--steps" + reports).out);
  ASSERT_EQ(stepsOfResults.size(), stepsOfReports.size());
  for (std::size_t r = 0; r < stepsOfResults.size(); ++r) {
    auto result = stepsOfResults[r], report = stepsOfReports[r];
    const std::string listing = fixtureOf(result["name"]);
    SCOPED_TRACE(listing + " step " + result["step"]);
    if (report["flags"].find("unresolved") != std::string::npos) {
      EXPECT_TRUE(kUnresolvable.count(listing)) << "the report path could not resolve a step";
      unresolved.insert(listing);
      EXPECT_EQ(report["trials"], result["trials"]);
      continue;
    }
    for (const auto& [column, value] : result) {
      if (column != "name") {
        EXPECT_EQ(report[column], value) << column;
      }
    }
  }
  const auto runsOfResults = csvRows(runSummary(dir.path, results).out);
  const auto runsOfReports = csvRows(runSummary(dir.path, reports).out);
  ASSERT_EQ(runsOfResults.size(), listings.size());
  ASSERT_EQ(runsOfReports.size(), listings.size());
  for (std::size_t r = 0; r < runsOfResults.size(); ++r) {
    auto result = runsOfResults[r], report = runsOfReports[r];
    const std::string listing = fixtureOf(result["name"]);
    SCOPED_TRACE(listing);
    for (const auto& [column, value] : result) {
      if (column != "name" && (!unresolved.count(listing) || kShownWhateverTheSteps.count(column))) {
        EXPECT_EQ(report[column], value) << column;
      }
    }
  }
  EXPECT_EQ(unresolved, kUnresolvable) << "a listing of the exceptions no longer is one";
}

// The run's own checks warn about each step whose result is not physical;
// the flags, computed from the report alone, must agree with them step by step.
TEST(SummaryVerdicts, StepFlagsAgreeWithTheRunsOwnWarnings) {
  TempDir dir;
  std::vector<std::string> listings;
  for (const VerdictCase& c : kVerdictCases) listings.push_back(c.listing);
  listings.push_back("examples/dodecithiophene/atp.dat");
  listings.push_back("examples/hexamethoxytriphenylene/atp.dat");
  for (std::size_t k = 0; k < listings.size(); ++k) {
    SCOPED_TRACE(listings[k]);
    const std::string name = "run" + std::to_string(k);
    const std::string warnings = packscanRun(dir, name, listings[k]);
    const auto steps = csvRows(runSummary(dir.path, "--steps " + name).out);
    ASSERT_EQ(steps.size(), 12u);
    for (auto step : steps) {
      const std::string heading = "orientation step " + step["step"] + " (";
      bool warnedContact = false, warnedAsterisks = false;
      for (const std::string& line : splitLines(warnings)) {
        if (line.find(heading) == std::string::npos) continue;
        warnedContact |= line.find("closer than any real contact") != std::string::npos;
        warnedAsterisks |= line.find("the report prints asterisks") != std::string::npos;
      }
      EXPECT_EQ(step["flags"].find("contact") != std::string::npos, warnedContact) << heading;
      EXPECT_EQ(step["flags"].find("asterisks") != std::string::npos, warnedAsterisks) << heading;
      EXPECT_EQ(step["flags"].find("trial-bound"), std::string::npos);
      const bool close = std::stod(step["closest_ab_angstrom"]) < 1.5 || std::stod(step["closest_ac_angstrom"]) < 1.5;
      EXPECT_EQ(close, warnedContact) << heading;
    }
  }
}

// The best point rebuilt from the report's echo gives the run's own Total,
// as the summary row prints it, at every step of every example: the search
// path, the turn of A, both copies and both energies are those of the run.
TEST(SummaryVerdicts, RebuiltBestPointsGiveTheRunsOwnTotals) {
  // clang-format off
  const char* const examples[] = {"starter", "water", "urea", "thiophene", "pyridine", "benzene", "naphthalene",
                                  "caffeine", "coronene", "sexithiophene", "hexamethoxytriphenylene",
                                  "dodecithiophene"};
  // clang-format on
  auto report = std::make_unique<ReportContent>();
  for (const char* example : examples) {
    SCOPED_TRACE(example);
    summary::readReport(sourcePath(std::string("examples/") + example + "/expected"), *report);
    ASSERT_TRUE(report->complete) << report->problem;
    const ScanResult result = summary::resultOfReport(*report);
    ASSERT_EQ(result.steps.size(), 12u);
    for (std::size_t m = 0; m < 12; ++m) {
      ASSERT_EQ(result.steps[m].flags & kStepUnresolved, 0u) << "step " << m + 1;
      const std::string rebuilt = renderReal(result.steps[m].best.total, 10, 4);
      const std::string& line = report->steps[m].summary[summary::kTotalColumn].text;
      EXPECT_EQ(rebuilt.substr(rebuilt.find_first_not_of(' ')), line.empty() ? std::string(10, '*') : line)
          << "step " << m + 1;
    }
  }
}

// A trial row as the report prints it: five decimals; a total from -1000 down
// prints as asterisks and holds no number.
TrialRow printedTrial(std::int64_t number, const SearchPoint& point, float total) {
  auto printed = [](float value) {
    ReportValue v;
    v.text = fixedText(value, 5);
    v.present = v.text.size() <= 10;  // the width of the field
    v.asterisks = !v.present;
    v.number = v.present ? std::stof(v.text) : 0.0f;
    if (!v.present) v.text.clear();
    return v;
  };
  TrialRow row;
  row.number = number;
  row.a = printed(point.A);
  row.b = printed(point.B);
  row.rx = printed(point.RXB);
  row.total = printed(total);
  return row;
}

// The core's own search on scripted landscapes: which trials it kept, told
// from the printed points, must be which trials it accepted, also where every
// total prints as asterisks and where the search runs to its bound.
TEST(SummaryVerdicts, KeptTrialsAreTheTrialsTheSearchAccepted) {
  const struct {
    const char* what;
    std::function<float(const SearchPoint&)> landscape;
    float start;
  } cases[] = {
      {"a bowl",
       [](const SearchPoint& p) {
         return (p.A - 4.3f) * (p.A - 4.3f) + (p.B - 3.1f) * (p.B - 3.1f) + (p.RXB - 1.0f) * (p.RXB - 1.0f);
       },
       100.0f},
      {"a bowl whose every total prints as asterisks",
       [](const SearchPoint& p) {
         return -5000.0f + (p.A - 3.0f) * (p.A - 3.0f) + (p.B - 6.2f) * (p.B - 6.2f) + p.RXB * p.RXB;
       },
       -4000.0f},
      {"a rough landscape",
       [](const SearchPoint& p) {
         return std::sin(7.0f * p.A) + std::cos(5.0f * p.B) + 0.3f * p.RXB * p.RXB + 0.1f * p.A * p.A;
       },
       10.0f},
      {"a plateau: no move lowers the start", [](const SearchPoint&) { return 1.0f; }, 1.0f},
      {"a slope down in b forever: the search stops at its bound", [](const SearchPoint& p) { return -p.B; }, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SearchPoint point{4.0f, 5.0f, 0.0f, c.start};
    std::vector<TrialRow> trials;
    std::vector<bool> accepted;
    float best = c.start;
    searchParameters(point, [&](const SearchPoint& p, const SearchFlags&) {
      const float total = c.landscape(p);
      trials.push_back(printedTrial(static_cast<std::int64_t>(trials.size()) + 1, p, total));
      accepted.push_back(total < best);
      if (total < best) best = total;
      return total;
    });
    summary::KeptPoints path;
    ReportValue start;
    start.present = true;
    start.number = c.start;
    summary::beginSearch(path, start);
    std::vector<TrialRow> decided;
    for (const TrialRow& trial : trials)
      if (auto row = summary::takeTrial(path, trial)) decided.push_back(*row);
    summary::TableValues end;  // the end row: a and b of the point kept
    end[1] = printedTrial(0, point, 0).a;
    end[2] = printedTrial(0, point, 0).b;
    if (auto row = summary::endSearch(path, static_cast<std::int64_t>(trials.size()), end)) decided.push_back(*row);
    ASSERT_EQ(decided.size(), trials.size());
    EXPECT_TRUE(path.resolved);
    std::int64_t lastAccepted = 0;
    for (std::size_t k = 0; k < decided.size(); ++k) {
      EXPECT_EQ(decided[k].kept, accepted[k]) << "trial " << k + 1;
      if (accepted[k]) lastAccepted = static_cast<std::int64_t>(k) + 1;
    }
    EXPECT_EQ(path.kept.number, lastAccepted);
  }
}

// A search that stops at its trial bound is trial-bound; one that finishes
// by itself on its very last allowed trial is not, in the library and read
// back from the printed rows alike. The landscape is a slope in a that turns
// up at a = c: two trials per step of a, so c decides where the search ends.
TEST(SummaryVerdicts, TrialBoundAsTheLibraryDefinesItAlsoAtTheBoundItself) {
  const struct {
    const char* what;
    float c;
    std::int64_t trials;
    bool boundReached;
  } cases[] = {
      {"finishes two trials before the bound", 0.1f * 50022, kTrialBound - 2, false},
      {"finishes on the last trial the bound allows", 0.1f * 50023, kTrialBound, false},
      {"stops at the bound", 0.1f * 50024, kTrialBound, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SearchPoint start{0.0f, 0.0f, 0.0f, 1e30f};
    SearchPoint point = start;
    std::vector<TrialRow> trials;
    const SearchOutcome outcome = searchParameters(point, [&](const SearchPoint& p, const SearchFlags&) {
      const float total = std::fabs(p.A - c.c) + 0.001f * p.B * p.B + 0.001f * p.RXB * p.RXB;
      trials.push_back(printedTrial(static_cast<std::int64_t>(trials.size()) + 1, p, total));
      return total;
    });
    ASSERT_EQ(outcome.trials, c.trials);
    ASSERT_EQ(outcome.boundReached, c.boundReached);
    summary::KeptPoints path;
    ReportValue startTotal;
    startTotal.present = true;
    startTotal.number = start.EBEST;
    summary::beginSearch(path, startTotal);
    for (const TrialRow& trial : trials) summary::takeTrial(path, trial);
    summary::TableValues end;
    end[1] = printedTrial(0, point, 0).a;
    end[2] = printedTrial(0, point, 0).b;
    summary::endSearch(path, outcome.trials, end);
    ASSERT_TRUE(path.resolved);
    bool stoppedAtBound = false;
    const SearchPoint replayed = summary::replaySearch({start.A, start.B, start.RXB, 0.0f}, path.decisions, stoppedAtBound);
    EXPECT_EQ(stoppedAtBound, outcome.boundReached);
    EXPECT_EQ(replayed.A, point.A);
  }
}

// The starter report (water): its best step is the fifth (60 degrees, Total
// -5.5775), the next best the fourth (45, -5.4400), then the sixth (75, -5.4374).
std::vector<std::string> starterReport() {
  return splitLines(readText(sourcePath("examples/starter/expected/rb872.dat")));
}
constexpr std::size_t kFirstSummaryLine = 359;  // index of the first summary row
constexpr std::size_t kBestRow = kFirstSummaryLine + 4;

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

using Edit = std::function<void(std::vector<std::string>&)>;

Edit none() {
  return [](std::vector<std::string>&) {};
}
Edit keepFirst(std::size_t count) {
  return [=](std::vector<std::string>& lines) { lines.resize(count); };
}
Edit overwrite(std::size_t line, std::size_t column, std::string text) {
  return [=](std::vector<std::string>& lines) { lines[line].replace(column - 1, text.size(), text); };
}

struct ReportCase {
  const char* what;
  Edit edit;
  std::optional<std::string> status;  // the file `status` beside the report
  std::optional<std::string> stderrText;
  const char* report;  // the state the row gives
  const char* bestStep;
  const char* bestTotal;
  const char* message;  // what stderr must hold; "" for nothing at all
};

TEST(Summary, RowOfEachKindOfReport) {
  const ReportCase cases[] = {
      {"complete report", none(), "ok", "", "complete", "5", "-5.5775", ""},
      {"asterisks in the best step's Total: the next best step wins", overwrite(kBestRow, 111, "**********"), "ok",
       std::nullopt, "complete", "4", "-5.4400", ""},
      {"asterisks in the best step's a: the next best step wins", overwrite(kBestRow, 11, "**********"), std::nullopt,
       std::nullopt, "complete", "4", "-5.4400", ""},
      {"Infinity and NaN hold no number",
       [](std::vector<std::string>& lines) {
         overwrite(kBestRow, 111, "  Infinity")(lines);
         overwrite(kBestRow - 1, 111, "       NaN")(lines);
       },
       "ok", std::nullopt, "complete", "6", "-5.4374", ""},
      {"best row cut short", [](std::vector<std::string>& lines) { lines[kBestRow].resize(100); }, "ok", std::nullopt,
       "not-a-report", "", "", "run/rb872.dat:364: not a summary row"},
      {"run stopped in the scan", keepFirst(200), "ok", std::nullopt, "unfinished", "", "",
       "ends in orientation step 8: the run did not finish"},
      {"run stopped in the summary rows", keepFirst(371), std::nullopt, std::nullopt, "unfinished", "", "",
       "ends in the summary rows"},
      {"unit record failure: the report ends after the type count", keepFirst(6), "packscan-exit-4",
       "packscan: atp.dat:17: columns 39-48 hold \"x\": not a number (the unit record)\n", "unfinished", "", "",
       "ends in the type table"},
      {"empty report", keepFirst(0), std::nullopt, std::nullopt, "unfinished", "", "", "ends before its first line"},
      {"a line after the closing row", [](std::vector<std::string>& lines) { lines.push_back("junk"); }, std::nullopt,
       std::nullopt, "not-a-report", "", "", "run/rb872.dat:373: the report goes on after its summary rows"},
      {"no closing row at 180", overwrite(kFirstSummaryLine + 12, 1, "  165.0000"), std::nullopt, std::nullopt,
       "not-a-report", "", "", "run/rb872.dat:372: the closing summary row at 180 degrees"},
      {"a step that does not begin with its FAI line",
       [](std::vector<std::string>& lines) {
         int seen = 0;
         for (std::string& line : lines)
           if (line.rfind(" FAI = ", 0) == 0 && ++seen == 5) line[1] = 'f';
       },
       std::nullopt, std::nullopt, "not-a-report", "", "", "run/rb872.dat:138: orientation step 5 should begin here"},
      {"a trial row that is not one", [](std::vector<std::string>& lines) { lines[30] = "           garbage"; },
       std::nullopt, std::nullopt, "not-a-report", "", "", "run/rb872.dat:31: not a trial row of orientation step 1"},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::filesystem::create_directory(dir / "run");
    std::vector<std::string> lines = starterReport();
    c.edit(lines);
    writeText(dir / "run" / "rb872.dat", joinLines(lines));
    if (c.status) writeText(dir / "run" / "status", *c.status + "\n");
    if (c.stderrText) writeText(dir / "run" / "stderr", *c.stderrText);
    const Result result = runSummary(dir.path, "run");
    EXPECT_EQ(result.status, 0);
    const auto rows = csvRows(result.out);
    ASSERT_EQ(rows.size(), 1u);
    auto row = rows[0];
    EXPECT_EQ(row["name"], "run");
    EXPECT_EQ(row["status"], c.status.value_or(""));
    EXPECT_EQ(row["warnings"], c.stderrText ? std::string(c.stderrText->substr(0, c.stderrText->find('\n'))) : "");
    EXPECT_EQ(row["report"], c.report);
    EXPECT_EQ(row["best_step"], c.bestStep);
    EXPECT_EQ(row["best_total_kjmol"], c.bestTotal);
    EXPECT_EQ(row["physical"], *c.bestStep ? "true" : "");
    if (*c.message == '\0') {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
      EXPECT_EQ(result.err.rfind("packscan-summary: ", 0), 0u) << result.err;
    }
  }
}

TEST(Summary, BestPointColumnsOfTheStarterReport) {
  TempDir dir;
  std::filesystem::create_directory(dir / "water");
  writeText(dir / "water" / "rb872.dat", joinLines(starterReport()));
  auto row = csvRows(runSummary(dir.path, "water").out).at(0);
  // a and b as the kept trial row prints them (the summary row rounds them to
  // four decimals: 4.5414, 4.8497), the energies of that point, unit kJ/mol.
  const std::map<std::string, std::string> expected = {
      {"physical", "true"},
      {"best_step", "5"},
      {"best_fai", "60.00000"},
      {"best_a", "4.54145"},
      {"best_b", "4.84975"},
      {"best_rx", "1.25558"},
      {"best_e_ab_kjmol", "-2.7879"},
      {"best_e_ac_kjmol", "-0.0018"},
      {"best_total_kjmol", "-5.5775"},
      {"best_closest_ab_angstrom", "2.983"},
      {"best_closest_ac_angstrom", "4.101"},
      {"best_total_per_heavy_atom_kjmol", "-5.5775"},
      {"lowest_step", "5"},
      {"formula", "H2O"},
      {"atoms", "3"},
      {"heavy_atoms", "1"},
      {"net_charge_e", "0.00000"},
      {"plane_rms_angstrom", "0.00"},
      {"trials", "276"},
  };
  for (const auto& [column, value] : expected) EXPECT_EQ(row[column], value) << column;
}

// The run record tells a report of the last run from one an earlier run left:
// a listing changed since, or a result file (or, without one, a report) put
// back from an earlier run, is stale and gives no verdicts; the other files
// of the folder, and a listing taken away, do not matter. A folder where a
// run started (its lock is there) but left no record is stale too, whatever
// its result file or report holds: that run was stopped or failed before its
// end. One without lock and record holds the files of an older packscan,
// which are read as they are.
TEST(Summary, ResultThatIsNotTheLastRunsIsStale) {
  TempDir dir;
  packscanRun(dir, "changed", "examples/water/atp.dat");
  std::filesystem::copy_file(sourcePath("examples/urea/atp.dat"), dir / "changed" / "atp.dat",
                             std::filesystem::copy_options::overwrite_existing);
  packscanRun(dir, "replaced", "examples/water/atp.dat");
  writeText(dir / "replaced" / "result.json", readText(sourcePath("examples/urea/expected/result.json")));
  packscanRun(dir, "report-replaced", "examples/water/atp.dat");
  std::filesystem::remove(dir / "report-replaced" / "result.json");  // packed away: the report is read
  writeText(dir / "report-replaced" / "rb872.dat", readText(sourcePath("examples/urea/expected/rb872.dat")));
  packscanRun(dir, "coordinates-gone", "examples/water/atp.dat");
  std::filesystem::remove(dir / "coordinates-gone" / "coord7.xyz");
  std::filesystem::remove(dir / "coordinates-gone" / "atp.dat");  // packed away, as the screen does
  packscanRun(dir, "unfinished", "examples/water/atp.dat");
  std::filesystem::remove(dir / "unfinished" / kRunRecordName);
  packscanRun(dir, "unfinished-report", "examples/water/atp.dat");
  std::filesystem::remove(dir / "unfinished-report" / kRunRecordName);
  std::filesystem::remove(dir / "unfinished-report" / "result.json");
  packscanRun(dir, "older", "examples/water/atp.dat");
  std::filesystem::remove(dir / "older" / kRunRecordName);
  std::filesystem::remove(dir / "older" / kLockName);
  const Result result = runSummary(
      dir.path, "changed replaced report-replaced unfinished unfinished-report coordinates-gone older");
  EXPECT_EQ(result.status, 0);
  const auto rows = csvRows(result.out);
  ASSERT_EQ(rows.size(), 7u);
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_EQ(rows[k].at("report"), "stale") << rows[k].at("name");
    EXPECT_EQ(rows[k].at("best_total_kjmol"), "") << rows[k].at("name");
  }
  for (std::size_t k = 5; k < 7; ++k) {
    EXPECT_EQ(rows[k].at("report"), "complete") << rows[k].at("name");
    EXPECT_NE(rows[k].at("best_total_kjmol"), "") << rows[k].at("name");
  }
  EXPECT_NE(result.err.find("changed: incomplete: atp.dat has changed since the last run"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("replaced: incomplete: result.json"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("report-replaced: incomplete: rb872.dat"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("unfinished: incomplete: a packscan run started here"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("unfinished-report: incomplete: a packscan run started here"), std::string::npos)
      << result.err;
}

TEST(Summary, FoldersWithoutReportGiveRowsAndTheOthersGoOn) {
  TempDir dir;
  std::filesystem::create_directory(dir / "failed");
  writeText(dir / "failed" / "status", "listing-failed\n");
  writeText(dir / "failed" / "stderr",
            "packscan-listing: failed.mol2:3: the molecule has 120 atoms; packscan takes at most 100\n\n");
  std::filesystem::create_directories(dir / "good");
  writeText(dir / "good" / "rb872.dat", joinLines(starterReport()));
  // An empty name, as an unset variable in "$dir" gives.
  const Result result = runSummary(dir.path, "failed missing good/ good/rb872.dat ''");
  EXPECT_EQ(result.status, 0);
  const auto rows = csvRows(result.out);
  ASSERT_EQ(rows.size(), 5u);
  auto failed = rows[0], missing = rows[1], good = rows[2], file = rows[3], empty = rows[4];
  EXPECT_EQ(failed["status"], "listing-failed");
  EXPECT_EQ(failed["report"], "no-report");
  EXPECT_EQ(failed["warnings"],
            "packscan-listing: failed.mol2:3: the molecule has 120 atoms; packscan takes at most 100");
  EXPECT_EQ(missing["report"], "no-folder");
  EXPECT_EQ(good["name"], "good");
  EXPECT_EQ(good["best_total_kjmol"], "-5.5775");
  EXPECT_EQ(file["report"], "no-folder");
  EXPECT_EQ(empty["name"], "");
  EXPECT_EQ(empty["report"], "no-folder");
  EXPECT_EQ(result.err,
            "packscan-summary: failed/rb872.dat: no report: the run did not start\n"
            "packscan-summary: missing: no such folder\n"
            "packscan-summary: good/rb872.dat: a file, not a run folder: give the folder that holds it\n"
            "packscan-summary: \"\": no such folder\n");
  for (const char* table : {"--steps", "--trials"}) {
    const Result rows = runSummary(dir.path, std::string(table) + " good ''");
    EXPECT_EQ(rows.status, 0) << table;
    EXPECT_EQ(rows.err, "packscan-summary: \"\": no such folder\n") << table;
  }
}

// Steps and trials of a report that packscan wrote with asterisks:
// dodecithiophene's second step has a Total of -10000 or less, which does not
// fit its field; every trial total of that step prints as asterisks too.
TEST(Summary, StepsAndTrialsOfARealReportWithAsterisks) {
  TempDir dir;
  std::filesystem::create_directory(dir / "dodeca");
  std::filesystem::copy_file(sourcePath("examples/dodecithiophene/expected/rb872.dat"), dir / "dodeca" / "rb872.dat");
  const auto steps = csvRows(runSummary(dir.path, "--steps dodeca").out);
  ASSERT_EQ(steps.size(), 12u);
  auto second = steps[1];
  EXPECT_EQ(second["flags"], "contact asterisks");
  EXPECT_EQ(second["physical"], "false");
  EXPECT_EQ(second["best_trial"], "11");
  EXPECT_EQ(second["closest_ab_angstrom"], "0.041");  // packscan warned of 0.04
  // Rebuilt, as packscan's warning gives it: the report has no number for it.
  EXPECT_EQ(second["total_kjmol"], "-2181142282240.0000");
  auto first = steps[0];
  EXPECT_EQ(first["total_kjmol"], "-262.9799");
  EXPECT_EQ(first["flags"], "");

  const std::string trials = runSummary(dir.path, "--trials dodeca").out;
  const auto rows = csvRows(trials);
  std::size_t reportTrials = 0;
  for (const std::string& line : splitLines(readText(dir / "dodeca" / "rb872.dat")))
    if (line.size() == 66 && line.rfind(std::string(11, ' '), 0) == 0) ++reportTrials;
  EXPECT_EQ(rows.size(), reportTrials + 12);  // and a row 0 per step
  std::map<std::string, int> keptOfStep;
  for (auto row : rows) {
    if (row["kept"] == "true" && row["trial"] != "0") keptOfStep[row["step"]] = std::stoi(row["trial"]);
    if (row["step"] == "2" && row["trial"] != "0") {
      EXPECT_EQ(row["total_kjmol"], "");
    }
  }
  for (auto step : steps) EXPECT_EQ(keptOfStep[step["step"]], std::stoi(step["best_trial"])) << step["step"];
  EXPECT_EQ(rows[0].at("trial"), "0");

  const Result json = runSummary(dir.path, "--format jsonl --steps dodeca");
  EXPECT_NE(splitLines(json.out)[1].find("\"step\": 2, \"fai\": 15.00000"), std::string::npos) << json.out;
  EXPECT_NE(splitLines(json.out)[1].find("\"physical\": false"), std::string::npos) << json.out;
}

// A charged molecule kept charged runs every search to its bound of 100,000
// trials: an 80 MB report, read in the same small memory as any other.
TEST(SummaryVerdicts, ARunawaySearchIsFlaggedAtItsBound) {
  TempDir dir;
  std::filesystem::create_directory(dir / "benzoate");
  const std::string listing =
      "cd '" + (dir / "benzoate").string() + "' && '" PACKSCAN_LISTING_BINARY "' --keep-charge -o atp.dat '" +
      sourcePath("tests/fixtures/molecules/benzoate.mol2") + "' 2>/dev/null && '" PACKSCAN_BINARY "' 2>/dev/null";
  ASSERT_EQ(std::system(listing.c_str()), 0);
  const auto steps = csvRows(runSummary(dir.path, "--steps benzoate").out);
  ASSERT_EQ(steps.size(), 12u);
  for (auto step : steps) {
    EXPECT_EQ(step["trials"], "100000");
    EXPECT_NE(step["flags"].find("trial-bound"), std::string::npos) << step["step"];
    EXPECT_EQ(step["molecule_flags"], "net-charge");
  }
}

// Nothing the summary keeps grows with the file: 50 MB of empty lines once
// took 2.1 GB. Each run gets 32 MB of address space, all it ever needs.
TEST(Summary, MemoryStaysBoundedWhateverTheReportHolds) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
#endif
  TempDir dir;
  const std::string megabyteOfLineEnds(1u << 20, '\n'), megabyteOfText(1u << 20, 'x');
  const struct {
    const char* name;
    std::string head;
    const std::string& body;  // 50 times over
  } cases[] = {
      {"empty-lines", "", megabyteOfLineEnds},
      {"one-line", "", megabyteOfText},
      {"echo-then-empty-lines", joinLines(starterReport()).substr(0, 2000), megabyteOfLineEnds},
      {"trials-then-one-line", joinLines(starterReport()).substr(0, 3000), megabyteOfText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directory(dir / c.name);
    {
      std::ofstream out(dir / c.name / "rb872.dat", std::ios::binary);
      out << c.head;
      for (int k = 0; k < 50; ++k) out << c.body;
    }
    const std::string command = "cd '" + dir.path.string() + "' && ulimit -v 32768 && '" PACKSCAN_SUMMARY "' " +
                                c.name + " >/dev/null 2>program.err";
    EXPECT_EQ(std::system(command.c_str()), 0) << readText(dir / "program.err");
    EXPECT_NE(readText(dir / "program.err").find("packscan-summary: " + std::string(c.name) + "/rb872.dat"),
              std::string::npos);
  }
}

bool validUtf8(const std::string& text) {
  for (std::size_t k = 0; k < text.size();) {
    const auto lead = static_cast<unsigned char>(text[k]);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xe  ? 3
                               : (lead >> 3) == 0x1e ? 4
                                                     : 0;
    if (length == 0 || k + length > text.size()) return false;
    for (std::size_t j = 1; j < length; ++j)
      if ((static_cast<unsigned char>(text[k + j]) & 0xc0) != 0x80) return false;
    k += length;
  }
  return true;
}

// Names and messages hold whatever bytes a file system and the tools gave;
// JSON lines stay valid UTF-8, one object per line, for any of them.
TEST(Summary, JsonLinesAreValidForAnyBytes) {
  TempDir dir;
  const std::string names[] = {"bad\xff\xfe", "cut\xe2\x82", "ok-\xe2\x82\xac", "line\xe2\x80\xa8sep"};
  std::string args;
  for (const std::string& name : names) {
    std::filesystem::create_directory(dir / name);
    writeText(dir / name / "rb872.dat", joinLines(starterReport()));
    writeText(dir / name / "stderr", "packscan: warning: \xc3\x28 \xed\xa0\x80 \xc2\x85 next\n");
    args += " '" + name + "'";
  }
  const Result result = runSummary(dir.path, "--format jsonl" + args);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(validUtf8(result.out));
  const std::vector<std::string> lines = splitLines(result.out);
  ASSERT_EQ(lines.size(), std::size(names));
  EXPECT_EQ(lines[0].rfind("{\"name\": \"bad\xef\xbf\xbd\xef\xbf\xbd\", ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("{\"name\": \"cut\xef\xbf\xbd\xef\xbf\xbd\", ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("{\"name\": \"ok-\xe2\x82\xac\", ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3].rfind("{\"name\": \"line\\u2028sep\", ", 0), 0u) << lines[3];
  EXPECT_NE(
      lines[0].find(
          "\"warnings\": \"packscan: warning: \xef\xbf\xbd( \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd \\u0085 next\", "
          "\"table_version\": 3}"),
      std::string::npos)
      << lines[0];
  // And as a JSON reader takes them.
  writeText(dir / "rows.jsonl", result.out);
  const std::string check =
      "/usr/bin/python3 -c 'import json, sys; "
      "rows = [json.loads(line) for line in open(sys.argv[1], encoding=\"utf-8\")]; "
      "sys.exit(0 if len(rows) == 4 and rows[2][\"best_total_kjmol\"] == -5.5775 else 1)' '" +
      (dir / "rows.jsonl").string() + "'";
  EXPECT_EQ(std::system(check.c_str()), 0);
}

// Runs packscan-summary as an ordinary user when the test runs as root, whom
// the system lets into any folder.
Result runSummaryUnprivileged(const TempDir& dir, const std::string& args) {
  if (geteuid() != 0) return runSummary(dir.path, args);
  std::filesystem::permissions(dir.path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
  const std::string command = "cd '" + dir.path.string() +
                              "' && setpriv --reuid=65534 --regid=65534 --clear-groups '" PACKSCAN_SUMMARY "' " + args +
                              " >program.out 2>program.err";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(dir / "program.out"), readText(dir / "program.err")};
}

TEST(Summary, PermissionErrorsAreNamedAsSuch) {
  TempDir dir;
  for (const char* name : {"closed", "unreadable"}) {
    std::filesystem::create_directory(dir / name);
    writeText(dir / name / "rb872.dat", joinLines(starterReport()));
    writeText(dir / name / "status", "ok\n");
  }
  ::chmod((dir / "closed").c_str(), 0);
  ::chmod((dir / "unreadable" / "rb872.dat").c_str(), 0);
  ::chmod((dir / "unreadable" / "status").c_str(), 0);
  const Result result = runSummaryUnprivileged(dir, "closed unreadable");
  ::chmod((dir / "closed").c_str(), 0755);
  EXPECT_EQ(result.status, 0);
  const auto rows = csvRows(result.out);
  ASSERT_EQ(rows.size(), 2u);
  for (auto row : rows) EXPECT_EQ(row["report"], "unreadable") << row["name"];
  EXPECT_EQ(result.err,
            "packscan-summary: closed/rb872.dat: cannot look at the report: Permission denied\n"
            "packscan-summary: closed/status: cannot read: Permission denied\n"
            "packscan-summary: closed/stderr: cannot read: Permission denied\n"
            "packscan-summary: unreadable/rb872.dat: cannot open: Permission denied\n"
            "packscan-summary: unreadable/status: cannot read: Permission denied\n");
  EXPECT_EQ(result.err.find("did not start"), std::string::npos);
}

TEST(Summary, TextThatNeedsQuotingInCsvAndJson) {
  TempDir dir;
  const std::string name = "mol,\"7\"";
  std::filesystem::create_directory(dir / name);
  writeText(dir / name / "rb872.dat", joinLines(starterReport()));
  writeText(dir / name / "status", "ok\n");
  writeText(dir / name / "stderr", "packscan: warning: a, b\t\"c\"\r\npackscan: warning: d\\e\n");
  const Result csv = runSummary(dir.path, "'" + name + "'");
  auto row = csvRows(csv.out).at(0);
  EXPECT_EQ(row["name"], name);
  EXPECT_EQ(row["warnings"], "packscan: warning: a, b\t\"c\" | packscan: warning: d\\e");
  const Result json = runSummary(dir.path, "--format=jsonl '" + name + "'");
  EXPECT_EQ(
      json.out.rfind("{\"name\": \"mol,\\\"7\\\"\", \"status\": \"ok\", \"report\": \"complete\", \"physical\": true, "
                     "\"flat\": true, \"total\": -5.5775, \"best_step\": 5, \"best_fai\": 60.00000, ",
                     0),
      0u)
      << json.out;
  EXPECT_NE(json.out.find("\"warnings\": \"packscan: warning: a, b\\u0009\\\"c\\\" | packscan: warning: d\\\\e\", "
                          "\"table_version\": 3}\n"),
            std::string::npos);
}

TEST(Summary, CommandLineAndOutputFailures) {
  TempDir dir;
  const struct {
    const char* args;
    int status;
    const char* message;
  } cases[] = {
      {"", 1, "packscan-summary: no run folder given\nusage: packscan-summary"},
      {"--format xml run", 1, "packscan-summary: --format takes csv or jsonl, not \"xml\"\nusage:"},
      {"--format", 1, "packscan-summary: --format needs a value"},
      {"--step run", 1, "packscan-summary: unknown option --step"},
      {"--steps --trials run", 1, "packscan-summary: --steps and --trials exclude each other"},
  };
  for (const auto& c : cases) {
    const Result result = runSummary(dir.path, c.args);
    EXPECT_EQ(result.status, c.status) << c.args;
    EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << c.args << "\ngave: " << result.err;
  }
  const Result full = runSummary(dir.path, "run", "/dev/full");
  EXPECT_EQ(full.status, 3);
  EXPECT_EQ(full.err,
            "packscan-summary: run: no such folder\n"
            "packscan-summary: cannot write the table to standard output\n");

  const Result help = runSummary(dir.path, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: packscan-summary", 0), 0u);
}

// The atom lines of an extended XYZ text: element, x, y, z, molecule, charge.
struct PackedAtom {
  std::string element;
  double x, y, z;
  int molecule;
  double charge;
};

std::vector<PackedAtom> packedAtoms(const std::string& text) {
  std::vector<PackedAtom> atoms;
  const std::vector<std::string> lines = splitLines(text);
  for (std::size_t k = 2; k < lines.size(); ++k) {
    PackedAtom atom;
    char element[8];
    EXPECT_EQ(std::sscanf(lines[k].c_str(), "%7s %lf %lf %lf %d %lf", element, &atom.x, &atom.y, &atom.z,
                          &atom.molecule, &atom.charge),
              6)
        << lines[k];
    atom.element = element;
    atoms.push_back(atom);
  }
  return atoms;
}

double commentValue(const std::string& text, const std::string& key) {
  const std::string comment = splitLines(text).at(1);
  const std::size_t at = comment.find(" " + key + "=");
  EXPECT_NE(at, std::string::npos) << key;
  return std::stod(comment.substr(at + key.size() + 2));
}

// The file of the best step, checked against what packscan wrote itself
// (molecule A of the step's coordinate file) and against the geometry of the
// copies: C is A moved by b, B is A mirrored in the plane x = Rx/2.
TEST(Packing, TheBestStepsMoleculesAsPackscanPlacedThem) {
  TempDir dir;
  packscanRun(dir, "water", "examples/water/atp.dat");
  const Result result = runPacking(dir.path, "water -o best.xyz");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  const std::string text = readText(dir / "best.xyz");
  EXPECT_EQ(splitLines(text).at(0), "9");
  EXPECT_EQ(splitLines(text).at(1).rfind("Properties=species:S:1:pos:R:3:molecule:I:1:initial_charges:R:1 step=8 "
                                         "fai=105.00000 ",
                                         0),
            0u)
      << text;
  for (const char* part : {" total=-23.9232 ", " energy_unit=kJ/mol ", " contact=F ", " physical=T "})
    EXPECT_NE(splitLines(text).at(1).find(part), std::string::npos) << part;
  const std::vector<PackedAtom> atoms = packedAtoms(text);
  ASSERT_EQ(atoms.size(), 9u);
  const std::vector<std::string> coordinates = splitLines(readText(dir / "water" / "coord8.xyz"));
  const double a = commentValue(text, "a"), b = commentValue(text, "b"), rx = commentValue(text, "rx");
  EXPECT_EQ(a, 4.09964);
  for (int j = 0; j < 3; ++j) {
    const PackedAtom &A = atoms[j], &B = atoms[3 + j], &C = atoms[6 + j];
    EXPECT_EQ(A.molecule, 0);
    EXPECT_EQ(B.molecule, 1);
    EXPECT_EQ(C.molecule, 2);
    EXPECT_EQ(A.element, j == 0 ? "O" : "H");
    EXPECT_EQ(B.element, A.element);
    EXPECT_EQ(A.charge, j == 0 ? -0.86 : 0.43);
    EXPECT_EQ(C.charge, A.charge);
    double x, y, z;
    ASSERT_EQ(std::sscanf(coordinates[2 + j].c_str() + 4, "%lf %lf %lf", &x, &y, &z), 3);
    EXPECT_NEAR(A.x, x, 1e-5);
    EXPECT_NEAR(A.y, y, 1e-5);
    EXPECT_NEAR(A.z, z, 1e-5);
    EXPECT_NEAR(std::hypot(C.y - A.y, C.z - A.z), b, 2e-5);
    EXPECT_NEAR(C.x, A.x, 1e-5);
    EXPECT_NEAR(B.x, rx - A.x, 2e-5);
  }
}

TEST(Packing, StatusesAndMessages) {
  TempDir dir;
  packscanRun(dir, "everywhere", "tests/fixtures/verdicts/camphor-contact-everywhere.dat");
  packscanRun(dir, "lowest", "tests/fixtures/verdicts/camphor-contact-at-lowest.dat");
  std::filesystem::create_directory(dir / "unfinished");
  writeText(dir / "unfinished" / "rb872.dat", joinLines(starterReport()).substr(0, 5000));
  const struct {
    const char* args;
    int status;
    const char* err;  // the first line of standard error
    bool written;     // out.xyz
  } cases[] = {
      {"lowest -o out.xyz", 0, "", true},
      {"lowest --step 12 -o out.xyz", 0,
       "packscan-packing: warning: lowest: step 12 is not physical (contact): its energies do not describe a packing; "
       "the run's best physical step is 4",
       true},
      {"everywhere -o out.xyz", 4,
       "packscan-packing: everywhere: no step of the run is physical (the lowest Total, -2396.8293 kJ/mol at step 4, "
       "is flagged contact); nothing written (--step M writes step M whatever its flags)",
       false},
      {"unfinished -o out.xyz", 2,
       "packscan-packing: unfinished/rb872.dat: the report ends in orientation step 2: the run did not finish", false},
      {"missing -o out.xyz", 2, "packscan-packing: missing: no such folder", false},
      {"lowest --step 13 -o out.xyz", 1, "packscan-packing: --step takes a step number from 1 to 12, not \"13\"",
       false},
      {"lowest -o no-such-folder/out.xyz", 3,
       "packscan-packing: cannot write no-such-folder/out.xyz: No such file or directory", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    std::filesystem::remove(dir / "out.xyz");
    const Result result = runPacking(dir.path, c.args);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(splitLines(result.err).empty() ? "" : splitLines(result.err)[0], c.err);
    EXPECT_EQ(std::filesystem::exists(dir / "out.xyz"), c.written);
  }
  ASSERT_EQ(runPacking(dir.path, "lowest --step=12").status, 0);
  const std::string flagged = readText(dir / "program.out");
  EXPECT_NE(splitLines(flagged).at(1).find(" step=12 "), std::string::npos);
  EXPECT_NE(splitLines(flagged).at(1).find(" contact=T "), std::string::npos);
  EXPECT_NE(splitLines(flagged).at(1).find(" physical=F "), std::string::npos);
  ASSERT_EQ(runPacking(dir.path, "lowest").status, 0);
  EXPECT_NE(splitLines(readText(dir / "program.out")).at(1).find(" step=4 "), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

// An output the user set up as a link is written through: the file it leads
// to gets the packing and the link stays; a link to a device is written in
// place, its failure reported, and never replaced by a file.
TEST(Packing, OutputThroughALinkKeepsTheLink) {
  TempDir dir;
  packscanRun(dir, "water", "examples/water/atp.dat");
  std::filesystem::create_directory(dir / "elsewhere");
  writeText(dir / "elsewhere" / "kept.xyz", "earlier\n");
  std::filesystem::create_symlink(dir / "elsewhere" / "kept.xyz", dir / "to-file.xyz");
  std::filesystem::create_symlink("/dev/full", dir / "to-full.xyz");
  const struct {
    const char* link;
    int status;
    const char* err;
    std::filesystem::path holds;  // the file that gets the packing; empty for none
  } cases[] = {
      {"to-file.xyz", 0, "", dir / "elsewhere" / "kept.xyz"},
      {"to-full.xyz", 3, "packscan-packing: cannot write to-full.xyz: No space left on device\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    const Result result = runPacking(dir.path, std::string("water -o ") + c.link);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / c.link));
    if (!c.holds.empty()) EXPECT_EQ(splitLines(readText(c.holds)).at(0), "9");
  }
  for (const std::filesystem::path folder : {dir.path, dir / "elsewhere"})
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
}

}  // namespace
}  // namespace packscan::testing
