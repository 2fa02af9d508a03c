// The scan's result as data: the files written later from a kept trace are
// the program's files, and result.json reads back to the very bits of the
// scan and writes again to the very bytes; anything else is refused cleanly.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <filesystem>
#include <string>
#include <vector>

#include "output/replayed_files.h"
#include "result/result_file.h"
#include "result/result_read.h"
#include "run/packscan_run.h"
#include "run/result_folder.h"
#include "scan/run_scan.h"
#include "test_support.h"

namespace packscan {
namespace {

using testing::readText;
using testing::sourcePath;

// Every example with expected files, and every listing among the test fixtures.
struct Listing {
  std::string name;
  std::string path;      // of the listing
  std::string expected;  // the folder of its expected files, "" for a fixture
};

std::vector<Listing> allListings() {
  namespace fs = std::filesystem;
  std::vector<Listing> listings;
  for (const auto& entry : fs::directory_iterator(sourcePath("examples")))
    if (fs::is_directory(entry.path() / "expected"))
      listings.push_back({entry.path().filename().string(), (entry.path() / "atp.dat").string(),
                          (entry.path() / "expected").string()});
  for (const char* group : {"robust", "verdicts", "warnings"})
    for (const auto& entry : fs::directory_iterator(sourcePath(std::string("tests/fixtures/") + group)))
      if (entry.path().extension() == ".dat")
        listings.push_back({std::string(group) + "/" + entry.path().filename().string(), entry.path().string(), ""});
  std::sort(listings.begin(), listings.end(), [](const Listing& a, const Listing& b) { return a.name < b.name; });
  return listings;
}

std::vector<std::string> outputNames() {
  std::vector<std::string> names = {"rb872.dat"};
  for (int k = 1; k <= kOrientationSteps; ++k) names.push_back(testing::coordName(k));
  return names;
}

// The thirteen files written from the events of a scan's kept trace.
std::vector<std::string> filesFromTrace(const ScanResult& result) {
  std::vector<std::string> texts;
  for (auto& file : replayedRunFiles(result.trace, result.searchPaths, result.warnings))
    texts.push_back(std::move(file.second));
  return texts;
}

// The program's files for the listing: an example's expected files, or a run of the program.
std::vector<std::string> programFiles(const Listing& listing) {
  std::vector<std::string> texts;
  if (!listing.expected.empty()) {
    for (const std::string& name : outputNames()) texts.push_back(readText(listing.expected + "/" + name));
    return texts;
  }
  testing::TempDir dir;
  testing::writeText(dir / "atp.dat", readText(listing.path));
  testing::runIn(dir);
  for (const std::string& name : outputNames()) texts.push_back(readText(dir / name));
  return texts;
}

TEST(RunTrace, FilesWrittenFromAKeptTraceAreTheProgramsFiles) {
  ScanOptions options;
  options.keepTrace = true;
  for (const Listing& listing : allListings()) {
    SCOPED_TRACE(listing.name);
    const ScanResult result = scanListingText(readText(listing.path), options);
    const std::vector<std::string> replayed = filesFromTrace(result);
    const std::vector<std::string> program = programFiles(listing);
    for (std::size_t k = 0; k < replayed.size(); ++k)
      EXPECT_TRUE(replayed[k] == program[k]) << outputNames()[k] << " differs";
  }
}

// A scan that keeps no trace replays nothing.
TEST(RunTrace, IsKeptOnlyOnRequest) {
  const ScanResult result = scanListingText(testing::readText(sourcePath("examples/starter/atp.dat")));
  EXPECT_FALSE(result.trace.kept);
  EXPECT_TRUE(result.trace.entries.empty());
  EXPECT_EQ(filesFromTrace(result)[0], "");
  ScanOptions lean;
  lean.keepSearchPaths = false;
  EXPECT_TRUE(scanListingText(testing::readText(sourcePath("examples/starter/atp.dat")), lean).searchPaths.empty());
}

// What a screen keeps of a run (result.json and the run record, made in
// memory) are the bytes of those files in a run folder written from the
// result; a folder of those alone and the listing loads the same result.
TEST(KeptRunFiles, AreTheFilesOfAWrittenRunFolder) {
  ScanOptions options;
  options.keepTrace = true;
  for (const Listing& listing : allListings()) {
    SCOPED_TRACE(listing.name);
    const std::string text = readText(listing.path);
    const ScanResult result = scanListingText(text, options);
    if (result.failure) continue;
    testing::TempDir dir;
    ASSERT_EQ(writeRunFolder(dir.path.string(), text, result, false).outcome, FolderWriteOutcome::Written);
    const KeptRunFiles kept = keptRunFiles(text, result);
    EXPECT_TRUE(kept.resultFile == readText(dir / "result.json"));
    EXPECT_TRUE(kept.record == readText(dir / ".packscan-record"));
  }
}

// ---------------------------------------------------------------------------
// The result file

std::uint32_t bits(float value) { return std::bit_cast<std::uint32_t>(value); }
std::uint64_t bits(double value) { return std::bit_cast<std::uint64_t>(value); }

#define EXPECT_SAME_BITS(a, b) EXPECT_EQ(bits(a), bits(b)) << #a

void expectSamePoint(const ScanPoint& a, const ScanPoint& b) {
  EXPECT_SAME_BITS(a.A, b.A);
  EXPECT_SAME_BITS(a.B, b.B);
  EXPECT_SAME_BITS(a.RXB, b.RXB);
  EXPECT_SAME_BITS(a.EAB, b.EAB);
  EXPECT_SAME_BITS(a.EAC, b.EAC);
  EXPECT_SAME_BITS(a.total, b.total);
}

void expectSameContact(const Contact& a, const Contact& b) {
  EXPECT_EQ(a.atomA, b.atomA);
  EXPECT_EQ(a.atomCopy, b.atomCopy);
  if (a.atomA != 0) {
    EXPECT_SAME_BITS(a.distance, b.distance);
  }
}

// Everything the file holds, compared bit for bit.
void expectSameResult(const ScanResult& a, const ScanResult& b) {
  EXPECT_EQ(a.input.name, b.input.name);
  EXPECT_EQ(a.input.size, b.input.size);
  EXPECT_EQ(a.input.digest, b.input.digest);
  EXPECT_EQ(a.elements, b.elements);
  ASSERT_EQ(a.moleculeRead, b.moleculeRead);
  if (a.moleculeRead) {
    for (int k = 1; k <= 6; ++k) EXPECT_SAME_BITS(a.molecule.P[k], b.molecule.P[k]);
    for (int j = 1; j <= a.run.NATOM; ++j) {
      SCOPED_TRACE("atom " + std::to_string(j));
      EXPECT_EQ(a.molecule.NAME1[j], b.molecule.NAME1[j]);
      EXPECT_EQ(a.molecule.NAME2[j], b.molecule.NAME2[j]);
      EXPECT_EQ(a.molecule.ITYPE[j], b.molecule.ITYPE[j]);
      EXPECT_SAME_BITS(a.molecule.X[j], b.molecule.X[j]);
      EXPECT_SAME_BITS(a.molecule.Y[j], b.molecule.Y[j]);
      EXPECT_SAME_BITS(a.molecule.Z[j], b.molecule.Z[j]);
      EXPECT_SAME_BITS(a.molecule.Q[j], b.molecule.Q[j]);
    }
    const RunParameters &r = a.run, &s = b.run;
    EXPECT_EQ(r.NATOM, s.NATOM);
    EXPECT_EQ(r.NTYPE, s.NTYPE);
    const auto runValues = [](const RunParameters& x) {
      return std::array{x.FAI, x.DFAI, x.THETA, x.B0, x.VV, x.VL, x.VVP2, x.VLP2, x.RX, x.RY, x.RZ, x.THETAU, x.SGNIN, x.SGN, x.TX};
    };
    const auto rs = runValues(r), ss = runValues(s);
    for (std::size_t k = 0; k < rs.size(); ++k) EXPECT_SAME_BITS(rs[k], ss[k]) << " run parameter " << k;
    const InitialPlacement &p = a.placement, &q = b.placement;
    const auto placementValues = [](const InitialPlacement& x) {
      return std::array{x.RX, x.RY, x.RZ, x.THETAU, x.SGN, x.CH, x.SH, x.RY0, x.RZ0, x.DELTA, x.P1, x.AI,
                        x.BMIN, x.BI, x.EAB.EVDW, x.EAB.ECOUL, x.EAB.total, x.EAC.EVDW, x.EAC.ECOUL,
                        x.EAC.total, x.TX, x.TY, x.TZ};
    };
    const auto ps = placementValues(p), qs = placementValues(q);
    for (std::size_t k = 0; k < ps.size(); ++k) EXPECT_SAME_BITS(ps[k], qs[k]) << " placement value " << k;
    EXPECT_EQ(p.edgesExchanged, q.edgesExchanged);
    const MoleculeVerdict &v = a.moleculeVerdict, &w = b.moleculeVerdict;
    EXPECT_EQ(v.formula, w.formula);
    EXPECT_EQ(v.atoms, w.atoms);
    EXPECT_EQ(v.heavyAtoms, w.heavyAtoms);
    EXPECT_SAME_BITS(v.netCharge, w.netCharge);
    EXPECT_SAME_BITS(v.planeRms, w.planeRms);
    EXPECT_EQ(v.flags, w.flags);
  }
  ASSERT_EQ(a.steps.size(), b.steps.size());
  for (std::size_t k = 0; k < a.steps.size(); ++k) {
    SCOPED_TRACE("step " + std::to_string(k + 1));
    const StepResult &s = a.steps[k], &t = b.steps[k];
    EXPECT_EQ(s.step, t.step);
    EXPECT_SAME_BITS(s.FAI, t.FAI);
    expectSamePoint(s.start, t.start);
    expectSamePoint(s.best, t.best);
    EXPECT_EQ(s.trials, t.trials);
    EXPECT_EQ(s.bestTrial, t.bestTrial);
    expectSameContact(s.closestAB, t.closestAB);
    expectSameContact(s.closestAC, t.closestAC);
    EXPECT_EQ(s.flags, t.flags);
  }
  ASSERT_EQ(a.searchPaths.size(), b.searchPaths.size());
  for (std::size_t k = 0; k < a.searchPaths.size(); ++k) {
    ASSERT_EQ(a.searchPaths[k].size(), b.searchPaths[k].size());
    for (std::size_t n = 0; n < a.searchPaths[k].size(); ++n) {
      const SearchTrial &s = a.searchPaths[k][n], &t = b.searchPaths[k][n];
      ASSERT_TRUE(bits(s.A) == bits(t.A) && bits(s.B) == bits(t.B) && bits(s.RXB) == bits(t.RXB) &&
                  bits(s.total) == bits(t.total) && s.FLAGA == t.FLAGA && s.FLAGB == t.FLAGB && s.FLAGR == t.FLAGR)
          << "step " << k + 1 << " trial " << n + 1;
    }
  }
  ASSERT_EQ(a.warnings.size(), b.warnings.size());
  for (std::size_t k = 0; k < a.warnings.size(); ++k) {
    const RunWarning &w = a.warnings[k], &x = b.warnings[k];
    EXPECT_TRUE(w.kind == x.kind && w.step == x.step && w.line == x.line && w.atomA == x.atomA &&
                w.atomCopy == x.atomCopy && w.copy == x.copy && bits(w.value) == bits(x.value) && w.text == x.text)
        << "warning " << k << ": " << w.text;
  }
  ASSERT_EQ(a.failure.has_value(), b.failure.has_value());
  if (a.failure) {
    EXPECT_EQ(a.failure->kind, b.failure->kind);
    EXPECT_EQ(a.failure->message, b.failure->message);
  }
}

TEST(ResultFile, ReadsBackEveryBitAndWritesTheSameBytes) {
  for (const Listing& listing : allListings()) {
    SCOPED_TRACE(listing.name);
    const ScanResult scanned = scanListingText(readText(listing.path));
    const std::string text = resultFileText(scanned, scanned.failure ? 2 : 0);
    const ResultFileRead read = readResultText(text);
    ASSERT_TRUE(read.result) << read.problem;
    expectSameResult(scanned, *read.result);
    EXPECT_EQ(read.exitStatus, scanned.failure ? 2 : 0);
    EXPECT_EQ(resultFileText(*read.result, read.exitStatus), text);
    // The program writes the very same file.
    if (!listing.expected.empty()) {
      EXPECT_TRUE(readText(listing.expected + "/result.json") == text);
    }
  }
}

// The reals of the file as other JSON readers take them: each the shortest
// text of its float, which a reader of doubles turns into the same float.
TEST(ResultFile, RealsAreTheShortestTextsOfTheirFloats) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {4.09964f, "4.09964"}, {100.0f, "100.0"}, {-0.0f, "-0.0"}, {0.0f, "0.0"}, {1e30f, "1e+30"},
      {-2181142282240.0f, "-2181142282240.0"}, {0.1f, "0.1"},
      {std::numeric_limits<float>::infinity(), "\"inf\""}, {-std::numeric_limits<float>::infinity(), "\"-inf\""},
      {std::numeric_limits<float>::quiet_NaN(), "\"nan\""}, {-std::numeric_limits<float>::quiet_NaN(), "\"-nan\""},
  };
  for (const auto& c : cases) EXPECT_EQ(realText(c.value), c.text) << c.text;
  // Every float of a wide sweep: float(double(text)) is the float itself.
  for (std::uint32_t pattern = 0x00000001u; pattern < 0x7f800000u; pattern += 0x00012345u) {
    const float value = std::bit_cast<float>(pattern);
    const std::string text = realText(value);
    ASSERT_EQ(bits(static_cast<float>(std::stod(text))), pattern) << text;
  }
}

// What the reader refuses, each for a reason it names; no text crashes it.
TEST(ResultFile, RefusesWhatIsNotAResultOfThisVersion) {
  const ScanResult water = scanListingText(readText(sourcePath("examples/water/atp.dat")));
  const std::string text = resultFileText(water, 0);
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string changed = text;
    const std::size_t at = changed.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? changed : changed.replace(at, from.size(), to);
  };
  const struct {
    const char* what;
    std::string text;
    const char* problem;
  } cases[] = {
      {"empty", "", "not JSON at byte 1"},
      {"cut short", text.substr(0, text.size() / 2), "not JSON"},
      {"another JSON file", "{\"name\": \"water\"}", "not a result file of packscan"},
      {"a later version", replaced("\"version\": 2", "\"version\": 3"),
       "a result file of version 3; this packscan reads version 2"},
      {"an earlier version, before the flag intramolecular-contact", replaced("\"version\": 2", "\"version\": 1"),
       "a result file of version 1; this packscan reads version 2"},
      {"a field missing", replaced("\"elements\": \"standard\",", ""), "result.json: \"elements\" is missing"},
      {"a real that is a text", replaced("\"fai\": 0.0", "\"fai\": \"zero\""), "run.fai is not a real"},
      {"an atom index beyond the molecule", replaced("\"atom_a\": 0", "\"atom_a\": 3"), "is outside 0..2"},
      {"a flag that is none", replaced("\"flags\": [],", "\"flags\": [\"bent\"],"), "names a flag that is none"},
      {"a search path cut short", replaced("\"flag_rx\": [0, ", "\"flag_rx\": ["),
       "does not hold one value per trial"},
      {"a search flag of 7", replaced("\"flag_rx\": [0, ", "\"flag_rx\": [7, "), "a search flag that is not"},
      {"a label of three characters", replaced("\"label\": \"O1  \"", "\"label\": \"O1 \""), "label of 4 characters"},
      {"a character beyond U+00FF", replaced("\"label\": \"O1  \"", "\"label\": \"O\\u20ac  \""),
       "a character beyond U+00FF"},
      {"a digest of 15 digits", replaced("\"digest\": \"", "\"digest\": \"x"), "input.digest is not 16"},
      {"a real beyond the float range", replaced("\"fai\": 0.0", "\"fai\": 1e39"), "beyond the 32-bit range"},
      {"binary bytes", std::string("\x7f" "ELF\x02\x01\x01\0\0", 9), "not JSON"},
  };
  for (const auto& c : cases) {
    const ResultFileRead read = readResultText(c.text);
    EXPECT_FALSE(read.result) << c.what;
    EXPECT_NE(read.problem.find(c.problem), std::string::npos) << c.what << ": " << read.problem;
  }
}

// A result file that a run cannot have written is refused, and the problem
// names the file: a text that parses, with every field of the right kind,
// can still disagree with itself or differ from what a run writes (a stale
// file edited by hand, a file damaged on the way). Each case is a run's own
// file with one change.
TEST(ResultFile, RefusesWhatNoRunWrites) {
  const ScanResult water = scanListingText(readText(sourcePath("examples/water/atp.dat")));
  const std::string text = resultFileText(water, 0);
  const ScanResult failed = scanListingText(readText(sourcePath("tests/fixtures/robust/tab-in-a-number.dat")));
  ASSERT_TRUE(failed.failure);
  const std::string failedText = resultFileText(failed, 2);
  auto replaced = [](const std::string& in, const std::string& from, const std::string& to) {
    std::string changed = in;
    const std::size_t at = changed.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? changed : changed.replace(at, from.size(), to);
  };
  const std::string controlText =
      resultFileText(scanListingText(readText(sourcePath("tests/fixtures/robust/label-with-control-bytes.dat"))), 0);
  auto withoutLastStep = [&] {
    const std::size_t from = text.find(",\n    {\"step\": 12,"), to = text.find("\n  ],\n  \"best_step\"");
    return text.substr(0, from) + text.substr(to);
  };
  const struct {
    const char* what;
    std::string text;
    const char* problem;
  } cases[] = {
      {"11 steps and no failure", withoutLastStep(), "holds 11 steps, and a run that did not fail has 12"},
      {"no steps and no failure", replaced(text, "\"steps\": [", "\"steps\": [],\"x\": ["), "holds 0 steps"},
      {"a formula the atoms do not make", replaced(text, "\"formula\": \"H2O\"", "\"formula\": \"C6H6\""),
       "verdict.formula is \"C6H6\", but the atoms make \"H2O\""},
      {"a NUL in an element label", replaced(text, "\"element\": \"O   \"", "\"element\": \"\\u0000   \""),
       "verdict.formula is \"H2O\", but the atoms make"},
      {"a count of heavy atoms", replaced(text, "\"heavy_atoms\": 1", "\"heavy_atoms\": 2"),
       "verdict.heavy_atoms is 2, but the atoms make 1"},
      {"a net charge", replaced(text, "\"net_charge\": 0.0", "\"net_charge\": 0.5"), "verdict.net_charge"},
      {"a molecule flag", replaced(text, "\"flags\": [], \"flat\"", "\"flags\": [\"net-charge\"], \"flat\""),
       "verdict.flags"},
      {"flat", replaced(text, "\"flat\": true", "\"flat\": false"), "line 16 is not as packscan writes it"},
      {"a step's physical", replaced(text, "\"physical\": true", "\"physical\": false"),
       "is not as packscan writes it"},
      {"the best step", replaced(text, "\"best_step\": 8", "\"best_step\": 2"), "is not as packscan writes it"},
      {"a byte order mark", "\xef\xbb\xbf" + text, "starts with a byte order mark"},
      {"line ends of CR LF", replaced(text, "{\n", "{\r\n"),
       "line 1 is not as packscan writes it: at column 2 it holds \"\\x0d\" where a run writes the line's end"},
      {"a blank more", replaced(text, "\"version\": 2", "\"version\":  2"), "line 3 is not as packscan writes it"},
      {"members in another order",
       replaced(text, "\"format\": \"packscan-result\",\n  \"version\": 2,", "\"version\": 2,\n  \"format\": \"packscan-result\","),
       "line 2 is not as packscan writes it"},
      {"a real written longer", replaced(text, "\"dfai\": 15.0", "\"dfai\": 15.00"), "is not as packscan writes it"},
      {"a real in capitals", replaced(text, "\"ch\": -4.371139e-08", "\"ch\": -4.371139E-08"),
       "is not as packscan writes it"},
      {"an escape in capitals", replaced(controlText, "\\u001b", "\\u001B"), "is not as packscan writes it"},
      {"a member twice", replaced(text, "\"elements\": \"standard\",", "\"elements\": \"extended\", \"elements\": \"standard\","),
       "is not as packscan writes it"},
      {"a blank line at the end", text + "\n", "is not as packscan writes it"},
      {"no failure and no molecule", replaced(failedText, "\"failure\": {", "\"failure\": null, \"x\": {"),
       "holds 0 steps"},
      {"a failure of a kind no result holds", replaced(failedText, "\"kind\": \"input\"", "\"kind\": \"output\""),
       "failure.kind is no kind of failure a result holds"},
      {"a member missing at the top", replaced(text, "\"steps\": [", "\"stepz\": ["), "\"steps\" is missing"},
  };
  for (const auto& c : cases) {
    const ResultFileRead read = readResultText(c.text);
    EXPECT_FALSE(read.result) << c.what;
    EXPECT_EQ(read.problem.rfind("result.json: ", 0), 0u) << c.what << ": " << read.problem;
    EXPECT_NE(read.problem.find(c.problem), std::string::npos) << c.what << ": " << read.problem;
  }
  // A file's own name leads the problem of a text read from a file.
  EXPECT_EQ(readResultText(withoutLastStep(), "run/result.json").problem.rfind("run/result.json: ", 0), 0u);
  // What a run writes is read, whatever its bytes: a NUL and an escape
  // sequence in a label are a listing's, kept as they are.
  EXPECT_TRUE(readResultText(controlText).result);
  EXPECT_TRUE(readResultText(failedText).result);
}

}  // namespace
}  // namespace packscan
