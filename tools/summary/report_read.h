#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "energy/type_table.h"
#include "model/cood.h"

namespace packscan::summary {

// One value of the report as printed. A field printed as asterisks (or as
// Infinity or NaN), or blank because the line ends early, holds no number.
struct ReportValue {
  bool present = false;
  bool asterisks = false;  // the field holds no number: all asterisks (the value did not fit), Infinity or NaN
  float number = 0.0f;
  std::string text;  // the field as printed, blanks trimmed; empty when not present
};

// The twelve values of a start, end or summary row, in the table's column order.
using TableValues = std::array<ReportValue, 12>;
inline constexpr std::size_t kTotalColumn = 11;

// What the report echoes of the input and the first placement: enough to
// build the run's molecules again.
struct ReportEcho {
  Cood cood;                // P(1..6), and ITYPE, X, Y, Z, Q, NAME1, NAME2 of molecule A as read
  RunParameters run;        // NATOM, NTYPE, VV, VL, VVP2, VLP2, THETA and SGN as the run used them
  TypeTable types;          // EPS and RSTAR per type, as the type rows print them
  bool rebuildable = true;  // false when a value the molecules need is printed without a number
};

// A trial row: a, b and Rx of the trial, its total and the three search flags.
struct TrialRow {
  std::int64_t number = 0;  // 1, 2, ... within its step
  ReportValue a, b, rx, total;
  std::array<std::int32_t, 3> flags{};
  bool kept = false;      // the search kept the trial's point (its total was lower than the best before)
  bool keptKnown = true;  // false where the rows cannot show it (a, b or Rx printed as asterisks)
};

// One orientation step.
struct StepReport {
  ReportValue fai;  // from the step's heading
  TableValues start, end, summary;
  std::int64_t trials = 0;
  // The step's best point: the last trial the search kept, or the start when
  // it kept none (kept.number == 0). `resolved` is false when the trial rows
  // cannot show which point that is (a, b or Rx printed as asterisks).
  TrialRow kept;
  bool resolved = true;
  std::vector<bool> decisions;  // whether the search kept each trial, in order: its path from the start
};

struct ReportContent {
  bool complete = false;
  std::string state;    // "complete", or why not: "no-folder", "no-report", "unreadable", "unfinished",
                        // "not-a-report", "stale" (not the last run's report, by the folder's run record)
  std::string problem;  // the message for standard error when not complete
  ReportEcho echo;
  std::vector<StepReport> steps;  // the orientation steps in scan order
};

// Called with each trial row, in file order, once the search's next move has
// shown whether it kept the trial: the step number (1..12), its angle FAI and
// the row. Each step begins with a row numbered 0 for its start, which holds
// the start's Total only.
using TrialSink = std::function<void(int, const ReportValue&, const TrialRow&)>;

// Reads the report rb872.dat of a run folder record by record, in memory
// bounded whatever the file holds. A missing, unreadable or unfinished report
// gives complete = false, a state and a problem; it never throws.
void readReport(const std::string& folder, ReportContent& content, const TrialSink& trials = {});

}  // namespace packscan::summary
