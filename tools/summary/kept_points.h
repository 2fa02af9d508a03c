#pragma once

#include <array>
#include <optional>
#include <vector>

#include "report_read.h"

namespace packscan::summary {

// Which trials of a step's search were kept, told from the points of the
// trial rows rather than from their totals: a total can print as asterisks
// (from -1000 in a trial row) exactly where the search found an overlap, but
// the points always show it. The search moves one parameter per trial from
// the point it holds; after a kept trial it moves another parameter from
// there, after a rejected one it steps back first. So trial k was kept exactly
// when trial k+1 differs from it in one parameter, and not in the one that
// trial k moved.
struct KeptPoints {
  std::array<double, 3> held{};     // a, b, Rx of the point the search holds
  std::optional<TrialRow> pending;  // the last trial, not yet decided
  int pendingMoved = 0;             // the parameter it moved: 0 a, 1 b, 2 Rx
  TrialRow kept;                    // the last kept trial; number 0: the start
  ReportValue startTotal;
  std::vector<bool> decisions;  // kept or not, trial by trial, as far as decided
  bool resolved = true;         // false once a point cannot be read or makes no move of the search
};

void beginSearch(KeptPoints& path, const ReportValue& startTotal);

// Takes the next trial row; gives back the one before it, now decided.
std::optional<TrialRow> takeTrial(KeptPoints& path, const TrialRow& trial);

// The search is over after `trials` trials and its end row `end`: gives back
// the last trial, decided. A search that ends by itself ends on a rejected
// trial. One stopped at the trial bound kept its last trial when its total is
// lower than the best before it, or, where a total prints as asterisks, when
// the end row's a and b (those of the kept point) are the last trial's.
std::optional<TrialRow> endSearch(KeptPoints& path, std::int64_t trials, const TableValues& end);

}  // namespace packscan::summary
