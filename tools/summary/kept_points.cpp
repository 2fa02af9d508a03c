#include "kept_points.h"

#include <cmath>
#include <utility>

#include "search/pattern_search.h"

namespace packscan::summary {
namespace {

// The search moves a and b by 0.1 and Rx by 0.2; the rows print five
// decimals. Half the smaller step tells a move from the rounding of a print.
constexpr double kMoved = 0.05;

bool readable(const TrialRow& trial) { return trial.a.present && trial.b.present && trial.rx.present; }

std::array<double, 3> pointOf(const TrialRow& trial) { return {trial.a.number, trial.b.number, trial.rx.number}; }

// The parameters in which two points differ by a move or more, as a bit set.
int movedBetween(const std::array<double, 3>& from, const std::array<double, 3>& to) {
  int moved = 0;
  for (int p = 0; p < 3; ++p)
    if (std::fabs(to[p] - from[p]) > kMoved) moved |= 1 << p;
  return moved;
}

// The one parameter of the bit set, or -1 for none or several.
int single(int moved) {
  switch (moved) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 4:
      return 2;
    default:
      return -1;
  }
}

}  // namespace

void beginSearch(KeptPoints& path, const ReportValue& startTotal) {
  path = KeptPoints{};
  path.startTotal = startTotal;
}

std::optional<TrialRow> takeTrial(KeptPoints& path, const TrialRow& trial) {
  std::optional<TrialRow> decided = std::move(path.pending);
  path.pending = trial;
  if (path.resolved && !readable(trial)) path.resolved = false;
  if (!path.resolved) {
    if (decided) decided->keptKnown = false;
    return decided;
  }
  if (!decided) {
    // The first move of every search is a up from the start.
    path.held = pointOf(trial);
    path.held[0] -= 0.1;
    path.pendingMoved = 0;
    return decided;
  }
  const int next = movedBetween(pointOf(*decided), pointOf(trial));
  if (single(next) >= 0 && single(next) != path.pendingMoved) {
    decided->kept = true;
    path.kept = *decided;
    path.held = pointOf(*decided);
  }
  path.decisions.push_back(decided->kept);
  path.pendingMoved = single(movedBetween(path.held, pointOf(trial)));
  if (path.pendingMoved < 0) path.resolved = false;  // not one move from the point held
  return decided;
}

std::optional<TrialRow> endSearch(KeptPoints& path, std::int64_t trials, const TableValues& end) {
  std::optional<TrialRow> last = std::move(path.pending);
  path.pending.reset();
  if (!last) return last;
  if (path.resolved && trials >= kTrialBound) {
    const ReportValue& best = path.kept.number == 0 ? path.startTotal : path.kept.total;
    const int p = path.pendingMoved;
    const ReportValue& ended = end[static_cast<std::size_t>(1 + p)];  // the a and b columns
    if (last->total.present && best.present) {
      last->kept = last->total.number < best.number;
    } else if (p < 2 && ended.present) {
      const double at = pointOf(*last)[static_cast<std::size_t>(p)];
      last->kept = std::fabs(ended.number - at) < std::fabs(ended.number - path.held[static_cast<std::size_t>(p)]);
    } else {
      path.resolved = false;  // a move of Rx, which the end row shows turned back
    }
  }
  if (!path.resolved) {
    last->keptKnown = false;
    return last;
  }
  if (last->kept) path.kept = *last;
  path.decisions.push_back(last->kept);
  return last;
}

}  // namespace packscan::summary
