// The one file of the companion programs that rebuilds what a run computed:
// molecule A turned to a step's orientation, the step's start placement, the
// copies B and C at a point, their energies and the closest atom pairs, each
// by the library's own function, so that the echo of a listing written with
// five decimals gives the run's own bits.
#include "step_geometry.h"

#include <cmath>
#include <memory>

#include "energy/energy_model.h"
#include "input/listing_reader.h"
#include "scan/step_verdicts.h"
#include "search/pattern_search.h"

namespace packscan::summary {
namespace {

bool near(const SearchPoint& point, const PlacementPoint& printed) {
  // The rows print five decimals.
  constexpr float kPrinted = 1e-5f;
  return std::fabs(point.A - printed.A) <= kPrinted && std::fabs(point.B - printed.B) <= kPrinted &&
         std::fabs(point.RXB - printed.RXB) <= kPrinted;
}

}  // namespace

// Each trial's total is below the best when the search kept it and equal to
// it otherwise, so the search makes the very moves it made.
SearchPoint replaySearch(const SearchPoint& start, const std::vector<bool>& decisions, bool& stoppedAtBound) {
  SearchPoint point = start;
  stoppedAtBound = false;
  if (decisions.empty()) return point;
  std::size_t trial = 0;
  // Bounded by the path itself: a search that finishes on its last trial
  // ends before the bound is looked at, as in the run.
  stoppedAtBound = searchParameters(
      point,
      [&](const SearchPoint& at, const SearchFlags&) {
        const bool kept = trial < decisions.size() && decisions[trial];
        ++trial;
        return kept ? at.EBEST - 1.0f : at.EBEST;
      },
      static_cast<std::int64_t>(decisions.size())).boundReached;
  return point;
}

StepGeometry stepGeometry(const ReportEcho& echo, float FAI, const ReplayPath& path) {
  // The extents as the reader formed them from the atoms: the report prints
  // VV and VL with five decimals only.
  RunParameters run = echo.run;
  measureExtents(echo.cood, run);
  const StepStart start = stepStart(run, FAI);
  StepGeometry geometry;
  SearchPoint point = replaySearch({start.A, start.B, start.RXB, 0}, path.decisions, geometry.stoppedAtBound);
  if (path.printed && !near(point, *path.printed)) point = {path.printed->A, path.printed->B, path.printed->RXB, 0};

  geometry.point = {point.A, point.B, point.RXB};
  Cood& cood = geometry.molecules;
  cood = echo.cood;
  cood.XS = cood.X;
  cood.YS = cood.Y;
  const ScanPoint at{point.A, point.B, point.RXB, 0, 0, 0};
  packingAt(cood, run, FAI, at);
  // The fast path gives the reference loop's bits, in a fraction of its time.
  const auto tables = std::make_unique<EnergyTables>();
  buildEnergyTables(cood, run.NATOM, echo.types, *tables);
  const EnergyModel energy{&cood, run.NATOM, &echo.types, EnergyPath::Fast, tables.get(), bestEnergyKernel()};
  const auto [EB, EC] = copyEnergies(energy, cood.XB, cood.YB, cood.ZB, cood.XC, cood.YC, cood.ZC);
  geometry.EAB = EB;
  geometry.EAC = EC;
  geometry.total = geometry.EAC.total + (geometry.EAB.total + geometry.EAB.total);
  contactsAt(cood, run, at, geometry.closestAB, geometry.closestAC);
  return geometry;
}

}  // namespace packscan::summary
