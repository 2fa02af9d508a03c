// packscan-summary as users run it: report fixtures in, table rows and
// messages out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace packscan::testing {
namespace {

struct Result {
  int status;
  std::string out;
  std::string err;
};

// Runs packscan-summary with the arguments, in `folder`.
Result runSummary(const std::filesystem::path& folder, const std::string& args,
                  const std::string& output = "summary.out") {
  const std::string command = "cd '" + folder.string() + "' && '" PACKSCAN_SUMMARY "' " + args +
                              " >" + output + " 2>summary.err";
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readText(folder / "summary.out"),
          readText(folder / "summary.err")};
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The report of the starter example (water): its best step is the fifth
// (60 degrees, Total -5.5775), the next best the fourth (45, -5.4400).
std::vector<std::string> starterReport() { return splitLines(readText(sourcePath("examples/starter/expected/rb872.dat"))); }
constexpr std::size_t kFirstSummaryLine = 359;  // index of the first summary row
constexpr std::size_t kBestRow = kFirstSummaryLine + 4;

using Edit = std::function<void(std::vector<std::string>&)>;

Edit none() { return [](std::vector<std::string>&) {}; }
Edit keepFirst(std::size_t count) { return [=](std::vector<std::string>& lines) { lines.resize(count); }; }
Edit overwrite(std::size_t line, std::size_t column, std::string text) {
  return [=](std::vector<std::string>& lines) { lines[line].replace(column - 1, text.size(), text); };
}

struct ReportCase {
  const char* what;
  Edit edit;
  std::optional<std::string> status;  // the file `status` beside the report
  std::optional<std::string> stderrText;
  const char* row;      // the CSV row of the folder "run"
  const char* message;  // what stderr must hold; "" for nothing at all
};

TEST(Summary, RowOfEachKindOfReport) {
  const std::string ends = "run/rb872.dat: the report ends ";
  const ReportCase cases[] = {
      {"complete report", none(), "ok", "", "run,ok,3,60.0000,4.5414,4.8497,-5.5775,276,", ""},
      {"asterisks in the best step's Total: the next best step wins",
       overwrite(kBestRow, 111, "**********"), "ok", std::nullopt,
       "run,ok,3,45.0000,4.5134,4.6497,-5.4400,276,", ""},
      {"asterisks in a: the best step is kept, a is empty", overwrite(kBestRow, 11, "**********"),
       std::nullopt, std::nullopt, "run,,3,60.0000,,4.8497,-5.5775,276,", ""},
      {"Infinity and NaN hold no number", [](std::vector<std::string>& lines) {
         overwrite(kBestRow, 111, "  Infinity")(lines);
         overwrite(kBestRow - 1, 111, "       NaN")(lines);
       },
       "ok", std::nullopt, "run,ok,3,75.0000,4.8816,4.9497,-5.4374,276,", ""},
      {"best row cut short: its Total is missing",
       [](std::vector<std::string>& lines) { lines[kBestRow].resize(100); }, "ok", std::nullopt,
       "run,ok,3,45.0000,4.5134,4.6497,-5.4400,276,", ""},
      {"run stopped in the scan", keepFirst(200), "ok", std::nullopt, "run,ok,,,,,,,",
       "ends in orientation step 8: the run did not finish"},
      {"run stopped in the summary rows", keepFirst(371), std::nullopt, std::nullopt, "run,,,,,,,,",
       "ends in the summary rows"},
      {"unit record failure: the report ends after the type count", keepFirst(6), "packscan-exit-4",
       "packscan: atp.dat:17: columns 39-48 hold \"x\": not a number (the unit record)\n",
       "run,packscan-exit-4,,,,,,,"
       "\"packscan: atp.dat:17: columns 39-48 hold \"\"x\"\": not a number (the unit record)\"",
       "ends before the orientation scan"},
      {"empty report", keepFirst(0), std::nullopt, std::nullopt, "run,,,,,,,,", "ends before its first line"},
      {"a line after the closing row", [](std::vector<std::string>& lines) { lines.push_back("junk"); },
       std::nullopt, std::nullopt, "run,,,,,,,,", "run/rb872.dat:373: the report goes on after its summary rows"},
      {"no closing row at 180", overwrite(kFirstSummaryLine + 12, 1, "  165.0000"), std::nullopt,
       std::nullopt, "run,,,,,,,,", "run/rb872.dat:372: the closing summary row at 180 degrees"},
      {"a step that does not begin with its FAI line",
       [](std::vector<std::string>& lines) {
         int seen = 0;
         for (std::string& line : lines)
           if (line.rfind(" FAI = ", 0) == 0 && ++seen == 5) line[1] = 'f';
       },
       std::nullopt, std::nullopt, "run,,,,,,,,", "run/rb872.dat:137: orientation step 5 should begin here"},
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
    EXPECT_EQ(result.out, "name,status,atoms,best_fai,a,b,total,trials,warnings\n" + std::string(c.row) + "\n");
    if (*c.message == '\0') {
      EXPECT_EQ(result.err, "");
    } else {
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
      EXPECT_EQ(result.err.rfind("packscan-summary: ", 0), 0u) << result.err;
    }
  }
}

TEST(Summary, FoldersWithoutReportGiveRowsAndTheOthersGoOn) {
  TempDir dir;
  std::filesystem::create_directory(dir / "failed");
  writeText(dir / "failed" / "status", "listing-failed\n");
  writeText(dir / "failed" / "stderr",
            "packscan-listing: failed.mol2:3: the molecule has 120 atoms; packscan takes at most 100\n\n");
  std::filesystem::create_directories(dir / "good");
  writeText(dir / "good" / "rb872.dat", joinLines(starterReport()));
  const Result result = runSummary(dir.path, "failed missing good/");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out,
            "name,status,atoms,best_fai,a,b,total,trials,warnings\n"
            "failed,listing-failed,,,,,,,packscan-listing: failed.mol2:3: the molecule has 120 atoms; "
            "packscan takes at most 100\n"
            "missing,,,,,,,,\n"
            "good,,3,60.0000,4.5414,4.8497,-5.5775,276,\n");
  EXPECT_EQ(result.err,
            "packscan-summary: failed/rb872.dat: no report: the run did not start\n"
            "packscan-summary: missing: no such folder\n");
}

// A report that packscan itself wrote with asterisks: dodecithiophene's second
// step has a Total of -10000 or less, which does not fit its field.
TEST(Summary, StepsOfARealReportWithAsterisks) {
  TempDir dir;
  std::filesystem::create_directory(dir / "dodeca");
  std::filesystem::copy_file(sourcePath("examples/dodecithiophene/expected/rb872.dat"), dir / "dodeca" / "rb872.dat");
  const Result steps = runSummary(dir.path, "--steps dodeca");
  const std::vector<std::string> lines = splitLines(steps.out);
  ASSERT_EQ(lines.size(), 13u) << steps.out;
  EXPECT_EQ(lines[0], "name,step,fai,a,b,total,trials");
  EXPECT_EQ(lines[1], "dodeca,1,0.0000,9.9554,5.2497,-262.9799,19");
  EXPECT_EQ(lines[2], "dodeca,2,15.0000,13.8021,5.4497,,13");
  EXPECT_EQ(lines[12], "dodeca,12,165.0000,15.3021,6.1497,-121.7914,47");

  const Result json = runSummary(dir.path, "--format jsonl --steps dodeca");
  EXPECT_EQ(splitLines(json.out)[1],
            "{\"name\": \"dodeca\", \"step\": 2, \"fai\": 15.0000, \"a\": 13.8021, \"b\": 5.4497, "
            "\"total\": null, \"trials\": 13}");
}

TEST(Summary, TextThatNeedsQuotingInCsvAndJson) {
  TempDir dir;
  const std::string name = "mol,\"7\"";
  std::filesystem::create_directory(dir / name);
  writeText(dir / name / "rb872.dat", joinLines(starterReport()));
  writeText(dir / name / "status", "ok\n");
  writeText(dir / name / "stderr", "packscan: warning: a, b\t\"c\"\r\npackscan: warning: d\\e\n");
  const Result csv = runSummary(dir.path, "'" + name + "'");
  EXPECT_EQ(splitLines(csv.out)[1],
            "\"mol,\"\"7\"\"\",ok,3,60.0000,4.5414,4.8497,-5.5775,276,"
            "\"packscan: warning: a, b\t\"\"c\"\" | packscan: warning: d\\e\"");
  const Result json = runSummary(dir.path, "--format=jsonl '" + name + "'");
  EXPECT_EQ(json.out,
            "{\"name\": \"mol,\\\"7\\\"\", \"status\": \"ok\", \"atoms\": 3, \"best_fai\": 60.0000, "
            "\"a\": 4.5414, \"b\": 4.8497, \"total\": -5.5775, \"trials\": 276, "
            "\"warnings\": \"packscan: warning: a, b\\u0009\\\"c\\\" | packscan: warning: d\\\\e\"}\n");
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
  };
  for (const auto& c : cases) {
    const Result result = runSummary(dir.path, c.args);
    EXPECT_EQ(result.status, c.status) << c.args;
    EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << c.args << "\ngave: " << result.err;
  }
  const Result full = runSummary(dir.path, "run", "/dev/full");
  EXPECT_EQ(full.status, 3);
  EXPECT_EQ(full.err, "packscan-summary: run: no such folder\n"
                      "packscan-summary: cannot write the table to standard output\n");

  const Result help = runSummary(dir.path, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage: packscan-summary", 0), 0u);
}

}  // namespace
}  // namespace packscan::testing
