// packscan-summary and packscan-packing as users run them, on run folders
// that packscan writes for small listings: each folder's result comes from
// its result.json, and a folder without one names its way back.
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

#include "recio/content_hash.h"
#include "result/folder_result.h"
#include "runfolder/output_folder.h"
#include "runfolder/run_record.h"
#include "table/folder_notes.h"
#include "test_support.h"

namespace packscan::testing {
namespace {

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

// The run's own checks warn about each step whose result is not physical;
// the flags of its result.json must agree with them step by step.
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

// The starter listing (water): its best step is the fifth (60 degrees, Total
// -5.5775).
std::string starterRun(const TempDir& dir, const std::string& name) {
  return packscanRun(dir, name, "examples/starter/atp.dat");
}

// A run folder as a packscan before 0.10 left it: its listing and the
// thirteen files, and no result.json; with `recorded`, a run record that
// names those thirteen (as 0.9 wrote it), else neither record nor lock.
void makeOlderRun(const TempDir& dir, const std::string& name, const std::string& listing, bool recorded) {
  packscanRun(dir, name, listing);
  const std::filesystem::path folder = dir / name;
  std::filesystem::remove(folder / "result.json");
  if (!recorded) {
    std::filesystem::remove(folder / kRunRecordName);
    std::filesystem::remove(folder / kLockName);
    return;
  }
  std::optional<RunRecord> record = parseRecord(readText(folder / kRunRecordName));
  ASSERT_TRUE(record);
  std::erase_if(record->files, [](const RecordedFile& file) { return file.name == "result.json"; });
  writeText(folder / kRunRecordName, recordText(*record));
}

// Writes a file of a run folder and records its bytes as the last run's, as
// a run that wrote them would have.
void writeRecorded(const std::filesystem::path& folder, const std::string& name, const std::string& bytes) {
  writeText(folder / name, bytes);
  std::optional<RunRecord> record = parseRecord(readText(folder / kRunRecordName));
  ASSERT_TRUE(record);
  for (RecordedFile& file : record->files) {
    if (file.name != name) continue;
    ContentHash hash;
    addBytes(hash, bytes.data(), bytes.size());
    file.size = static_cast<std::int64_t>(bytes.size());
    file.digest = digestOf(hash);
  }
  writeText(folder / kRunRecordName, recordText(*record));
}

constexpr const char* kWayBack = "run packscan in it again, which writes the same report and its result.json";

// Each kind of folder gives its row, with the notes the screen leaves beside
// the run (the same for every kind), and one line on standard error that
// says why there are no values.
TEST(Summary, RowOfEachKindOfFolder) {
  const struct {
    const char* what;
    std::function<void(const TempDir&)> make;  // makes the folder "run"
    const char* report;
    const char* bestTotal;
    std::string message;  // standard error after "packscan-summary: "; empty for nothing
  } cases[] = {
      {"a complete run", [](const TempDir& dir) { starterRun(dir, "run"); }, "complete", "-5.5775", ""},
      {"a run whose listing cannot be read: result.json holds the failure",
       [](const TempDir& dir) {
         std::filesystem::create_directory(dir / "run");
         writeText(dir / "run" / "atp.dat", "");
         CapturedMessages messages;
         RunOptions options;
         options.messages = messages.sink();
         EXPECT_EQ(runPackscan((dir / "run").string(), options), 2);
       },
       "unfinished", "",
       "run: the run did not finish (exit status 2): atp.dat:1: end of file while reading the cell line"},
      {"a run of a packscan before 0.10: its report, no result.json, no record",
       [](const TempDir& dir) { makeOlderRun(dir, "run", "examples/starter/atp.dat", false); }, "no-result", "",
       std::string("run: no result.json (a run of packscan before 0.10): ") + kWayBack},
      {"a run of a packscan before 0.10 with a record of its thirteen files",
       [](const TempDir& dir) { makeOlderRun(dir, "run", "examples/starter/atp.dat", true); }, "no-result", "",
       std::string("run: no result.json (a run of packscan before 0.10): ") + kWayBack},
      {"a run of a packscan before 0.10 whose listing is gone",
       [](const TempDir& dir) {
         makeOlderRun(dir, "run", "examples/starter/atp.dat", false);
         std::filesystem::remove(dir / "run" / "atp.dat");
       },
       "no-result", "",
       std::string("run: no result.json (a run of packscan before 0.10), and no atp.dat: put the run's listing back "
                   "as atp.dat and ") + kWayBack},
      {"a result.json of another version, the last run's by its record",
       [](const TempDir& dir) {
         starterRun(dir, "run");
         std::string text = readText(dir / "run" / "result.json");
         text.replace(text.find("\"version\": 2"), 12, "\"version\": 3");
         writeRecorded(dir / "run", "result.json", text);
       },
       "not-a-report", "",
       std::string("run/result.json: a result file of version 3; this packscan reads version 2; ") + kWayBack},
      {"nothing but the notes: the run did not start",
       [](const TempDir& dir) { std::filesystem::create_directory(dir / "run"); }, "no-report", "",
       "run: no result.json and no report: the run did not start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    c.make(dir);
    writeText(dir / "run" / "status", "ok  \nsecond line\n");
    writeText(dir / "run" / "stderr", "packscan: warning: one\n\n  \npackscan: warning: two\t\r\n");
    const Result result = runSummary(dir.path, "run");
    EXPECT_EQ(result.status, 0);
    const auto rows = csvRows(result.out);
    ASSERT_EQ(rows.size(), 1u);
    auto row = rows[0];
    EXPECT_EQ(row["name"], "run");
    EXPECT_EQ(row["status"], "ok");
    EXPECT_EQ(row["warnings"], "packscan: warning: one | packscan: warning: two");
    EXPECT_EQ(row["report"], c.report);
    EXPECT_EQ(row["best_total_kjmol"], c.bestTotal);
    EXPECT_EQ(row["physical"], *c.bestTotal ? "true" : "");
    EXPECT_EQ(result.err, c.message.empty() ? "" : "packscan-summary: " + c.message + "\n");
  }
}

// A folder of a packscan before 0.10 has one way back, and it holds: packscan
// run there again writes its result.json and its record and keeps every one
// of the thirteen files in place, the very file (its inode) and its bytes;
// the folder's row is then the row of a fresh run of the listing.
TEST(Summary, TheWayBackOfAnOlderRunKeepsItsFiles) {
  TempDir dir;
  packscanRun(dir, "fresh", "examples/caffeine/atp.dat");
  makeOlderRun(dir, "unrecorded", "examples/caffeine/atp.dat", false);
  makeOlderRun(dir, "recorded", "examples/caffeine/atp.dat", true);
  std::vector<std::string> files = {"rb872.dat"};
  for (int k = 1; k <= 12; ++k) files.push_back(coordName(k));
  for (const char* name : {"unrecorded", "recorded"}) {
    SCOPED_TRACE(name);
    const Result before = runPacking(dir.path, name);
    EXPECT_EQ(before.status, 2);
    EXPECT_EQ(before.err, "packscan-packing: " + std::string(name) +
                              ": no result.json (a run of packscan before 0.10): " + kWayBack + "\n");
    std::map<std::string, std::pair<ino_t, std::string>> kept;
    for (const std::string& file : files) {
      struct stat info;
      ASSERT_EQ(::stat((dir / name / file).c_str(), &info), 0);
      kept[file] = {info.st_ino, readText(dir / name / file)};
    }
    CapturedMessages messages;
    RunOptions options;
    options.messages = messages.sink();
    ASSERT_EQ(runPackscan((dir / name).string(), options), 0);
    for (const std::string& file : files) {
      struct stat info;
      ASSERT_EQ(::stat((dir / name / file).c_str(), &info), 0);
      EXPECT_EQ(info.st_ino, kept[file].first) << file;
      EXPECT_EQ(readText(dir / name / file), kept[file].second) << file;
    }
    EXPECT_EQ(readText(dir / name / "result.json"), readText(dir / "fresh" / "result.json"));
    EXPECT_EQ(checkRunFolder((dir / name).string()).verdict, FolderVerdict::Complete);
  }
  const auto rows = csvRows(runSummary(dir.path, "fresh unrecorded recorded").out);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t k = 1; k < 3; ++k) {
    for (const auto& [column, value] : rows[0]) {
      if (column != "name") {
        EXPECT_EQ(rows[k].at(column), value) << rows[k].at("name") << ": " << column;
      }
    }
  }
  EXPECT_EQ(rows[1].at("report"), "complete");
}

TEST(Summary, BestPointColumnsOfTheStarterRun) {
  TempDir dir;
  starterRun(dir, "water");
  auto row = csvRows(runSummary(dir.path, "water").out).at(0);
  // a and b of the best point (the summary row of the report rounds them to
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

// The run record tells a result of the last run from one an earlier run left:
// a listing changed since, or a result file put back from an earlier run or
// taken away, is stale and gives no verdicts; the other files of the folder,
// and a listing taken away, do not matter. A folder where a run started (its
// lock is there) but left no record is stale too, whatever its result file
// holds: that run was stopped or failed before its end. So is a result.json
// that no record names: one without any record, or beside the record of a
// packscan before 0.10, which did not write one.
TEST(Summary, ResultThatIsNotTheLastRunsIsStale) {
  TempDir dir;
  packscanRun(dir, "changed", "examples/water/atp.dat");
  std::filesystem::copy_file(sourcePath("examples/urea/atp.dat"), dir / "changed" / "atp.dat",
                             std::filesystem::copy_options::overwrite_existing);
  packscanRun(dir, "replaced", "examples/water/atp.dat");
  writeText(dir / "replaced" / "result.json", readText(sourcePath("examples/urea/expected/result.json")));
  packscanRun(dir, "taken-away", "examples/water/atp.dat");
  std::filesystem::remove(dir / "taken-away" / "result.json");
  packscanRun(dir, "unfinished", "examples/water/atp.dat");
  std::filesystem::remove(dir / "unfinished" / kRunRecordName);
  packscanRun(dir, "unfinished-no-result", "examples/water/atp.dat");
  std::filesystem::remove(dir / "unfinished-no-result" / kRunRecordName);
  std::filesystem::remove(dir / "unfinished-no-result" / "result.json");
  packscanRun(dir, "unrecorded", "examples/water/atp.dat");
  std::filesystem::remove(dir / "unrecorded" / kRunRecordName);
  std::filesystem::remove(dir / "unrecorded" / kLockName);
  makeOlderRun(dir, "older-record", "examples/water/atp.dat", true);
  std::filesystem::copy_file(sourcePath("examples/water/expected/result.json"), dir / "older-record" / "result.json");
  packscanRun(dir, "coordinates-gone", "examples/water/atp.dat");
  std::filesystem::remove(dir / "coordinates-gone" / "coord7.xyz");
  std::filesystem::remove(dir / "coordinates-gone" / "atp.dat");  // packed away, as the screen does
  const Result result = runSummary(dir.path,
                                   "changed replaced taken-away unfinished unfinished-no-result unrecorded "
                                   "older-record coordinates-gone");
  EXPECT_EQ(result.status, 0);
  const auto rows = csvRows(result.out);
  ASSERT_EQ(rows.size(), 8u);
  for (std::size_t k = 0; k < 7; ++k) {
    EXPECT_EQ(rows[k].at("report"), "stale") << rows[k].at("name");
    EXPECT_EQ(rows[k].at("best_total_kjmol"), "") << rows[k].at("name");
  }
  EXPECT_EQ(rows[7].at("report"), "complete");
  EXPECT_NE(rows[7].at("best_total_kjmol"), "");
  for (const std::string& message : std::vector<std::string>{
           "changed: incomplete: atp.dat has changed since the last run",
           "replaced: incomplete: result.json is not what the last run",
           "taken-away: incomplete: result.json is not what the last run",
           "unfinished: incomplete: a packscan run started here",
           "unfinished-no-result: incomplete: a packscan run started here",
           std::string("unrecorded: no .packscan-record: no packscan run has put its files in place here, so they "
                       "are not known to come from one run; ") + kWayBack,
           std::string("older-record: .packscan-record does not name result.json: the last run, a packscan before "
                       "0.10, did not write it, so it is not known to be that run's; ") + kWayBack})
    EXPECT_NE(result.err.find("packscan-summary: " + message), std::string::npos) << message << "\n" << result.err;
}

TEST(Summary, FoldersWithoutResultGiveRowsAndTheOthersGoOn) {
  TempDir dir;
  std::filesystem::create_directory(dir / "failed");
  writeText(dir / "failed" / "status", "listing-failed\n");
  writeText(dir / "failed" / "stderr",
            "packscan-listing: failed.mol2:3: the molecule has 120 atoms; packscan takes at most 100\n\n");
  starterRun(dir, "good");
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
            "packscan-summary: failed: no result.json and no report: the run did not start\n"
            "packscan-summary: missing: no such folder\n"
            "packscan-summary: good/rb872.dat: a file, not a run folder: give the folder that holds it\n"
            "packscan-summary: \"\": no such folder\n");
  for (const char* table : {"--steps", "--trials"}) {
    const Result rows = runSummary(dir.path, std::string(table) + " good ''");
    EXPECT_EQ(rows.status, 0) << table;
    EXPECT_EQ(rows.err, "packscan-summary: \"\": no such folder\n") << table;
  }
}

// Steps and trials of a run whose report prints asterisks: dodecithiophene's
// second step has a Total of -10000 or less, which does not fit its field,
// and every trial total of that step prints as asterisks too. result.json
// holds the numbers themselves.
TEST(Summary, StepsAndTrialsOfARunWithAsterisks) {
  TempDir dir;
  packscanRun(dir, "dodeca", "examples/dodecithiophene/atp.dat");
  const auto steps = csvRows(runSummary(dir.path, "--steps dodeca").out);
  ASSERT_EQ(steps.size(), 12u);
  auto second = steps[1];
  EXPECT_EQ(second["flags"], "contact asterisks");
  EXPECT_EQ(second["physical"], "false");
  EXPECT_EQ(second["best_trial"], "11");
  EXPECT_EQ(second["closest_ab_angstrom"], "0.041");  // packscan warned of 0.04
  EXPECT_EQ(second["total_kjmol"], "-2181142282240.0000");
  auto first = steps[0];
  EXPECT_EQ(first["total_kjmol"], "-262.9799");
  EXPECT_EQ(first["flags"], "");

  const auto rows = csvRows(runSummary(dir.path, "--trials dodeca").out);
  std::size_t trials = 0;
  for (auto step : steps) trials += std::stoul(step["trials"]);
  EXPECT_EQ(rows.size(), trials + 12);  // and a row 0 per step
  std::map<std::string, int> keptOfStep;
  for (auto row : rows) {
    if (row["kept"] == "true" && row["trial"] != "0") keptOfStep[row["step"]] = std::stoi(row["trial"]);
    if (row["step"] == "2") {
      EXPECT_NE(row["total_kjmol"], "") << row["trial"];
    }
  }
  for (auto step : steps) EXPECT_EQ(keptOfStep[step["step"]], std::stoi(step["best_trial"])) << step["step"];
  EXPECT_EQ(rows[0].at("trial"), "0");

  const Result json = runSummary(dir.path, "--format jsonl --steps dodeca");
  EXPECT_NE(splitLines(json.out)[1].find("\"step\": 2, \"fai\": 15.00000"), std::string::npos) << json.out;
  EXPECT_NE(splitLines(json.out)[1].find("\"physical\": false"), std::string::npos) << json.out;
}

// A charged molecule kept charged runs every search to its bound of 100,000
// trials: a result.json of 60 MB.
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

// Nothing the summary keeps grows with a folder's files: notes of 50 MB are
// read up to their bound, and a report without result.json is not read at
// all (once, 50 MB of empty lines in a report took 2.1 GB). Each run gets
// 32 MB of address space, all it ever needs.
TEST(Summary, MemoryStaysBoundedWhateverTheFolderHolds) {
#if defined(__SANITIZE_ADDRESS__)  // GCC's AddressSanitizer
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)  // clang's
  GTEST_SKIP() << "AddressSanitizer reserves terabytes of address space";
#endif
#endif
  TempDir dir;
  constexpr std::uintmax_t kFiftyMegabytes = 50u << 20;
  starterRun(dir, "notes");
  makeOlderRun(dir, "older", "examples/water/atp.dat", false);
  for (const char* file : {"notes/status", "notes/stderr", "older/rb872.dat"}) {
    writeText(dir / file, "");
    std::filesystem::resize_file(dir / file, kFiftyMegabytes);  // sparse: NUL bytes, one line
  }
  const std::string command = "cd '" + dir.path.string() + "' && ulimit -v 32768 && '" PACKSCAN_SUMMARY
                              "' notes older >program.out 2>program.err";
  EXPECT_EQ(std::system(command.c_str()), 0) << readText(dir / "program.err");
  const auto rows = csvRows(readText(dir / "program.out"));
  ASSERT_EQ(rows.size(), 2u);
  auto notes = rows[0], older = rows[1];
  EXPECT_EQ(notes["report"], "complete");
  EXPECT_EQ(notes["status"], std::string(kNotesLimit, '\0'));
  EXPECT_EQ(notes["warnings"], std::string(kNotesLimit, '\0') + " | ... (the file holds more)");
  EXPECT_EQ(older["report"], "no-result");
}

// The notes as the run table shows them, from the bytes of `status` and
// `stderr`: packscan-summary reads its folders' files so, and the module
// gives the same function to the screen.
TEST(FolderNotes, AsTheRunTableShowsThem) {
  const std::string full(kNotesLimit, 'y');
  const struct {
    const char* what;
    std::string status, messages;
    std::string shownStatus, shownWarnings;
  } cases[] = {
      {"empty files", "", "", "", ""},
      {"the first line of status, without its trailing blanks", "ok \t\r\nsecond\n", "", "ok", ""},
      {"non-empty lines joined, blank ones dropped", "\n", "a  \n\n \t\n b\t\r\nc", "", "a |  b | c"},
      {"a file of the bound whole", "", full, "", full},
      {"one byte more is cut, and says so", "", full + "z", "", full + " | ... (the file holds more)"},
      {"a line across the bound keeps its part", "", std::string(kNotesLimit - 2, 'z') + "\nabc", "",
       std::string(kNotesLimit - 2, 'z') + " | a | ... (the file holds more)"},
      {"a status line beyond the bound", full + "s", "", full, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FolderNotes notes = notesOf(c.status, c.messages);
    EXPECT_EQ(notes.status, c.shownStatus);
    EXPECT_EQ(notes.warnings, c.shownWarnings);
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
    starterRun(dir, name);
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
    starterRun(dir, name);
    writeText(dir / name / "status", "ok\n");
  }
  ::chmod((dir / "closed").c_str(), 0);
  ::chmod((dir / "unreadable" / "result.json").c_str(), 0);
  ::chmod((dir / "unreadable" / "status").c_str(), 0);
  const Result result = runSummaryUnprivileged(dir, "closed unreadable");
  ::chmod((dir / "closed").c_str(), 0755);
  EXPECT_EQ(result.status, 0);
  const auto rows = csvRows(result.out);
  ASSERT_EQ(rows.size(), 2u);
  for (auto row : rows) EXPECT_EQ(row["report"], "unreadable") << row["name"];
  EXPECT_EQ(result.err,
            "packscan-summary: closed: cannot read the folder: Permission denied\n"
            "packscan-summary: closed/status: cannot read: Permission denied\n"
            "packscan-summary: closed/stderr: cannot read: Permission denied\n"
            "packscan-summary: unreadable: cannot read result.json: Permission denied\n"
            "packscan-summary: unreadable/status: cannot read: Permission denied\n");
  EXPECT_EQ(result.err.find("did not start"), std::string::npos);
}

TEST(Summary, TextThatNeedsQuotingInCsvAndJson) {
  TempDir dir;
  const std::string name = "mol,\"7\"";
  starterRun(dir, name);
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
  makeOlderRun(dir, "older", "examples/water/atp.dat", false);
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
      {"older -o out.xyz", 2,
       "packscan-packing: older: no result.json (a run of packscan before 0.10): run packscan in it again, which "
       "writes the same report and its result.json",
       false},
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
    if (!c.holds.empty()) {
      EXPECT_EQ(splitLines(readText(c.holds)).at(0), "9");
    }
  }
  for (const std::filesystem::path& folder : {dir.path, dir / "elsewhere"}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
}  // namespace packscan::testing
