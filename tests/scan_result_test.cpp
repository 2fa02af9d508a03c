// The calculation as a library: a listing in, each step's result out, with
// the verdicts the run warns about carried as data.

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <string>
#include <thread>
#include <vector>

#include "listing_support.h"
#include "recio/record_format.h"
#include "scan/run_scan.h"
#include "table/run_table.h"
#include "test_support.h"

namespace packscan {
namespace {

std::string fixture(const std::string& name) { return testing::readText(testing::sourcePath("tests/fixtures/" + name)); }
std::string example(const std::string& name) { return testing::readText(testing::sourcePath("examples/" + name + "/atp.dat")); }

// Every trial the run reported, by step.
struct TrialLog {
  std::vector<std::vector<TrialMade>> steps = std::vector<std::vector<TrialMade>>(kOrientationSteps + 1);
  std::vector<TableRow> endRows = std::vector<TableRow>(kOrientationSteps + 1);
};

void logTrials(const RunEvent& event, void* log) {
  auto& l = *static_cast<TrialLog*>(log);
  if (const auto* trial = std::get_if<TrialMade>(&event)) l.steps[trial->m].push_back(*trial);
  if (const auto* end = std::get_if<StepFinished>(&event)) l.endRows[end->m] = end->row;
}

bool sameBits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

// The best point of a step is the first trial with the lowest total (the
// start when none is lower than it), its total the one the end row prints.
TEST(ScanResult, BestPointIsTheLowestTrialTheReportShows) {
  for (const char* name : {"starter", "caffeine", "thiophene"}) {
    TrialLog log;
    RunContext context;
    addObserver(context, {logTrials, &log});
    const ScanResult result = scanListingText(example(name), {}, context);
    ASSERT_FALSE(result.failure) << name;
    ASSERT_EQ(result.steps.size(), 12u) << name;
    for (const StepResult& step : result.steps) {
      const std::vector<TrialMade>& trials = log.steps[step.step];
      EXPECT_EQ(step.trials, static_cast<std::int64_t>(trials.size())) << name << " step " << step.step;
      float lowest = step.start.total;
      std::size_t lowestTrial = 0;
      for (std::size_t k = 0; k < trials.size(); ++k)
        if (trials[k].ENEW < lowest) lowest = trials[k].ENEW, lowestTrial = k + 1;
      EXPECT_EQ(step.bestTrial, static_cast<std::int64_t>(lowestTrial)) << name << " step " << step.step;
      EXPECT_TRUE(sameBits(step.best.total, lowest)) << name << " step " << step.step;
      EXPECT_EQ(step.best.total, step.best.EAC + (step.best.EAB + step.best.EAB)) << name;
      if (lowestTrial > 0) {
        const TrialMade& t = trials[lowestTrial - 1];
        EXPECT_TRUE(sameBits(step.best.A, t.A) && sameBits(step.best.B, t.B) && sameBits(step.best.RXB, t.RXB))
            << name << " step " << step.step;
      }
      EXPECT_EQ(renderReal(step.best.total, 10, 4), renderReal(log.endRows[step.step].total, 10, 4)) << name;
    }
  }
}

// Each column of the run table has a kind, which tables that type their
// columns (an SQLite file, a DataFrame) take; every cell a row holds is of it.
TEST(RunTable, EveryCellIsOfItsColumnsKind) {
  ASSERT_EQ(runColumnKinds().size(), runColumns().size());
  std::vector<std::vector<Cell>> rows = {runRow("none", {"embed-failed", "a reason"}, "no-report", nullptr)};
  for (const char* name : {"starter", "caffeine", "thiophene"}) {
    const ScanResult result = scanListingText(example(name));
    ASSERT_FALSE(result.failure) << name;
    rows.push_back(runRow(name, {"ok", ""}, "complete", &result));
  }
  const ScanResult notFlat = scanListingText(fixture("warnings/propane-on-end.dat"));
  rows.push_back(runRow("not flat", {"ok", ""}, "complete", &notFlat));
  for (const std::vector<Cell>& row : rows) {
    ASSERT_EQ(row.size(), runColumns().size());
    for (std::size_t k = 0; k < row.size(); ++k) {
      const Cell& cell = row[k];
      const std::string where = runColumns()[k] + " = " + cell.value;
      switch (runColumnKinds()[k]) {
        case ColumnKind::Text: EXPECT_TRUE(cell.kind == Cell::Text || cell.kind == Cell::Absent) << where; break;
        case ColumnKind::Boolean: EXPECT_TRUE(cell.kind == Cell::Boolean || cell.kind == Cell::Absent) << where; break;
        case ColumnKind::Real: EXPECT_TRUE(cell.kind == Cell::Number || cell.kind == Cell::Absent) << where; break;
        case ColumnKind::Count:
          EXPECT_TRUE(cell.kind == Cell::Absent ||
                      (cell.kind == Cell::Number && cell.value.find_first_not_of("-0123456789") == std::string::npos))
              << where;
          break;
      }
    }
  }
  EXPECT_EQ(std::string(columnKindName(ColumnKind::Count)), "integer");
}

struct VerdictCase {
  const char* name;
  std::string listing;
  unsigned moleculeFlags;
  std::vector<unsigned> stepFlags;  // steps 1..12
};

TEST(ScanResult, VerdictsPerStepAndPerMolecule) {
  const unsigned C = kStepContact, A = kStepAsterisks, T = kStepTrialBound;
  std::string noParameters = testing::withLine(testing::starterListing(), 3, "   2    0.75700   0.58600   0.00000    H1   Ne  ");
  noParameters = testing::withLine(noParameters, 4, "   2   -0.75700   0.58600   0.00000    H2   Ne  ");
  const std::vector<VerdictCase> cases = {
      {"flat and neutral", testing::starterListing(), 0, std::vector<unsigned>(12, 0)},
      {"not flat", fixture("warnings/propane-on-end.dat"), kMoleculeNonFlat,
       {C | A, C | A, C | A, C | A, 0, 0, 0, 0, C | A, C | A, C | A, C | A}},
      {"charged", fixture("warnings/charged-water.dat"), kMoleculeNetCharge, std::vector<unsigned>(12, 0)},
      {"a type without parameters", noParameters, kMoleculeNoParameters, std::vector<unsigned>(12, 0)},
      // No atom: every Total is 0 and no step is flagged, yet nothing was scanned.
      {"no atom", testing::withLine(testing::starterListing(), 2, "   0"), kMoleculeNoAtoms,
       std::vector<unsigned>(12, 0)},
  };
  for (const VerdictCase& c : cases) {
    const ScanResult result = scanListingText(c.listing);
    ASSERT_EQ(result.steps.size(), 12u) << c.name;
    EXPECT_EQ(result.moleculeVerdict.flags, c.moleculeFlags) << c.name;
    std::vector<unsigned> flags;
    for (const StepResult& step : result.steps) flags.push_back(step.flags & (C | A | T));
    EXPECT_EQ(flags, c.stepFlags) << c.name;
    const StepResult* best = bestStep(result);
    if (c.moleculeFlags & kMoleculeDisqualifying) {
      EXPECT_EQ(best, nullptr) << c.name;
      continue;
    }
    // The lowest total among the steps without flags.
    ASSERT_NE(best, nullptr) << c.name;
    EXPECT_EQ(best->flags, 0u) << c.name;
    for (const StepResult& step : result.steps) {
      if (step.flags != 0) continue;
      EXPECT_LE(best->best.total, step.best.total) << c.name << " step " << step.step;
    }
  }
}

// Benzophenone held planar (tests/fixtures/contacts, listed by
// packscan-listing): its ortho hydrogens 1.84 angstrom apart across the
// carbonyl's bonds flag the molecule, which then does not count as flat,
// while its steps stay physical; the warning names the pair, and a scan
// without checks keeps the flag but says nothing.
TEST(ScanResult, AClashAcrossATorsionIsFlaggedNamedAndNotFlat) {
  const std::string listing = fixture("verdicts/benzophenone-planar.dat");
  const ScanResult result = scanListingText(listing);
  ASSERT_FALSE(result.failure);
  EXPECT_EQ(result.moleculeVerdict.flags, kMoleculeIntramolecularContact);
  EXPECT_FALSE(isFlat(result.moleculeVerdict));
  EXPECT_NE(bestStep(result), nullptr);
  EXPECT_EQ(moleculeFlagNames(result.moleculeVerdict.flags), std::vector<std::string>{"intramolecular-contact"});
  std::vector<RunWarning> clashes;
  for (const RunWarning& w : result.warnings)
    if (w.kind == WarningKind::IntramolecularContact) clashes.push_back(w);
  ASSERT_EQ(clashes.size(), 1u);
  EXPECT_EQ(clashes[0].atomA, 15);
  EXPECT_EQ(clashes[0].atomCopy, 20);
  EXPECT_EQ(clashes[0].copy, 'A');
  EXPECT_NEAR(clashes[0].value, 1.836, 0.001);
  EXPECT_EQ(clashes[0].text.rfind("atoms 15 (H1) and 20 (H6) are 1.84 angstrom apart, closer than their van der "
                                  "Waals radii allow (2.00 angstrom for H and H) with a rotatable bond between them",
                                  0),
            0u)
      << clashes[0].text;
  ScanOptions quiet;
  quiet.checks = ResultChecks::Off;
  const ScanResult unchecked = scanListingText(listing, quiet);
  EXPECT_EQ(unchecked.moleculeVerdict.flags, kMoleculeIntramolecularContact);
  for (const RunWarning& w : unchecked.warnings) EXPECT_NE(w.kind, WarningKind::IntramolecularContact);
}

// The contact flag holds exactly where the closest pair at the best point is
// under 1.5 angstrom, and the warning names that pair.
TEST(ScanResult, ContactFlagAndWarningAgreeWithTheClosestPair) {
  const ScanResult result = scanListingText(fixture("warnings/propane-on-end.dat"));
  for (const StepResult& step : result.steps) {
    const bool close = step.closestAB.distance < kCloseContact || step.closestAC.distance < kCloseContact;
    EXPECT_EQ((step.flags & kStepContact) != 0, close) << step.step;
    int warnings = 0;
    for (const RunWarning& w : result.warnings)
      if (w.kind == WarningKind::CloseContact && w.step == step.step) {
        ++warnings;
        const Contact& pair = w.copy == 'B' ? step.closestAB : step.closestAC;
        EXPECT_EQ(w.atomA, pair.atomA);
        EXPECT_EQ(w.atomCopy, pair.atomCopy);
        EXPECT_FLOAT_EQ(static_cast<float>(w.value), pair.distance);
      }
    EXPECT_EQ(warnings, close ? 1 : 0) << step.step;
  }
}

// A read failure ends the scan with the program's message; nothing is thrown.
TEST(ScanResult, FailureIsReturnedWithTheProgramsMessage) {
  const ScanResult result = scanListingText(fixture("robust/tab-in-a-number.dat"));
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->kind, FailureKind::Input);
  EXPECT_EQ(result.failure->message.rfind("atp.dat:14: columns 16-25 hold \"\\x090.58600\", where \\x09 is a tab", 0),
            0u);
  EXPECT_TRUE(result.steps.empty());
}

// Runs in one process share nothing: two at once in threads give each the
// results and the warnings of a run alone.
TEST(ScanResult, RunsInThreadsShareNothing) {
  const std::vector<std::string> listings = {fixture("warnings/propane-on-end.dat"), fixture("warnings/charged-water.dat")};
  std::vector<ScanResult> alone;
  for (const std::string& listing : listings) alone.push_back(scanListingText(listing));
  std::vector<ScanResult> together(listings.size());
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < listings.size(); ++k)
    threads.emplace_back([&, k] { together[k] = scanListingText(listings[k]); });
  for (std::thread& t : threads) t.join();
  for (std::size_t k = 0; k < listings.size(); ++k) {
    ASSERT_EQ(together[k].steps.size(), alone[k].steps.size());
    for (std::size_t m = 0; m < alone[k].steps.size(); ++m)
      EXPECT_TRUE(sameBits(together[k].steps[m].best.total, alone[k].steps[m].best.total)) << k << " " << m;
    ASSERT_EQ(together[k].warnings.size(), alone[k].warnings.size()) << k;
    for (std::size_t w = 0; w < alone[k].warnings.size(); ++w)
      EXPECT_EQ(together[k].warnings[w].text, alone[k].warnings[w].text);
  }
}


// A caller stops a scan through its ScanStop: a flag set from another thread,
// or a poll on the scan's own thread. A stop that never comes changes no bit
// of the result; one that comes ends the scan as a failure of kind Stopped.
struct StopCase {
  const char* name;
  bool flagSet;
  int pollsBeforeStop;  // -1: the poll never stops; 0: no poll
  bool stops;
};

TEST(ScanStop, EndsTheScanAsAFailureAndOneThatNeverComesChangesNoBit) {
  const std::string listing = example("caffeine");
  const ScanResult plain = scanListingText(listing);
  ASSERT_FALSE(plain.failure);
  const StopCase cases[] = {
      {"flag never set", false, 0, false},
      {"poll never stops", false, -1, false},
      {"flag set before the scan", true, 0, true},
      {"poll stops at its third check", false, 3, true},
  };
  for (const StopCase& c : cases) {
    std::atomic<bool> flag{c.flagSet};
    struct Countdown { int left; int calls = 0; } countdown{c.pollsBeforeStop};
    ScanStop stop{&flag, nullptr, &countdown};
    if (c.pollsBeforeStop != 0)
      stop.poll = [](void* context) {
        auto& d = *static_cast<Countdown*>(context);
        ++d.calls;
        return d.left > 0 && d.calls >= d.left;
      };
    ScanOptions options;
    options.stop = &stop;
    const ScanResult result = scanListingText(listing, options);
    if (c.stops) {
      ASSERT_TRUE(result.failure) << c.name;
      EXPECT_EQ(result.failure->kind, FailureKind::Stopped) << c.name;
      EXPECT_LT(result.steps.size(), plain.steps.size()) << c.name;
      continue;
    }
    ASSERT_FALSE(result.failure) << c.name;
    ASSERT_EQ(result.steps.size(), plain.steps.size()) << c.name;
    for (std::size_t m = 0; m < plain.steps.size(); ++m) {
      EXPECT_EQ(result.steps[m].trials, plain.steps[m].trials) << c.name;
      EXPECT_TRUE(sameBits(result.steps[m].best.total, plain.steps[m].best.total)) << c.name << " step " << m + 1;
    }
    if (c.pollsBeforeStop == -1) {
      EXPECT_GE(countdown.calls, 12) << "the poll is called at least once per step";
    }
  }
}

// A stopped run is no result: the folder keeps the files of the run before.
TEST(ScanStop, AStoppedRunLeavesTheEarlierFilesAsTheyWere) {
  testing::TempDir dir;
  testing::writeText(dir / "atp.dat", example("water"));
  ASSERT_EQ(testing::runIn(dir).status, kExitNormal);
  const std::string report = testing::readText(dir / "rb872.dat");
  testing::writeText(dir / "atp.dat", example("urea"));
  std::atomic<bool> flag{true};
  const ScanStop stop{&flag};
  RunOptions options;
  options.stop = &stop;
  EXPECT_EQ(testing::runIn(dir, options).status, kExitStopped);
  EXPECT_EQ(testing::readText(dir / "rb872.dat"), report);
  EXPECT_EQ(testing::readText(dir / testing::coordName(12)),
            testing::readText(testing::sourcePath("examples/water/expected/coord12.xyz")));
}

}  // namespace
}  // namespace packscan
