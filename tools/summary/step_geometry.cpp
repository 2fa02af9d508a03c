// The one file of the companion programs that rebuilds what a run computed:
// molecule A turned to a step's orientation, the step's start placement, the
// copies B and C at a point, their energies and the closest atom pairs. Each
// operation follows the orientation scan's own, in the same grouping, so that
// the echo of a listing written with five decimals gives the run's own bits.
#include "step_geometry.h"

#include <cmath>
#include <limits>
#include <memory>

#include "energy/fast_energy.h"
#include "geometry/copies.h"
#include "geometry/placement.h"
#include "model/single_math.h"
#include "search/pattern_search.h"

namespace packscan::summary {
namespace {

// The closest distance from an atom of A to an atom of the copy, as the
// energy sum takes distances; a NaN never counts as close.
float closestDistance(const Cood& cood, std::int32_t NATOM, const Coordinates& CX, const Coordinates& CY,
                      const Coordinates& CZ) {
  float closest = std::numeric_limits<float>::quiet_NaN();
  for (int j = 1; j <= NATOM; ++j) {
    for (int i = 1; i <= NATOM; ++i) {
      const float DX = cood.X[i] - CX[j], DY = cood.Y[i] - CY[j], DZ = cood.Z[i] - CZ[j];
      const float DIST = std::sqrt(((DX * DX) + (DY * DY)) + (DZ * DZ));
      if (std::isnan(closest) ? DIST == DIST : DIST < closest) closest = DIST;
    }
  }
  return closest;
}

// The extents VV and VL of molecule A as read, as the listing reader forms them.
void extentsOf(const Cood& cood, int NATOM, float& VV, float& VL) {
  float XMIN = 0, XMAX = 0, YMIN = 0, YMAX = 0;
  for (int j = 1; j <= NATOM; ++j) {
    if (cood.Y[j] < YMIN) YMIN = cood.Y[j];
    if (cood.Y[j] > YMAX) YMAX = cood.Y[j];
    if (cood.X[j] < XMIN) XMIN = cood.X[j];
    if (cood.X[j] > XMAX) XMAX = cood.X[j];
  }
  VV = YMAX - YMIN;
  VL = XMAX - XMIN;
}

// The search run again with its decisions scripted: each trial's total is
// below the best when the search kept it and equal to it otherwise, so the
// search makes the very moves it made, in the same arithmetic.
SearchPoint replay(const SearchPoint& start, const std::vector<bool>& decisions) {
  SearchPoint point = start;
  if (decisions.empty()) return point;
  std::size_t trial = 0;
  searchParameters(
      point,
      [&](const SearchPoint& at, const SearchFlags&) {
        const bool kept = trial < decisions.size() && decisions[trial];
        ++trial;
        return kept ? at.EBEST - 1.0f : at.EBEST;
      },
      static_cast<std::int64_t>(decisions.size()));
  return point;
}

bool near(const SearchPoint& point, const PlacementPoint& printed) {
  // The rows print five decimals.
  constexpr float kPrinted = 1e-5f;
  return std::fabs(point.A - printed.A) <= kPrinted && std::fabs(point.B - printed.B) <= kPrinted &&
         std::fabs(point.RXB - printed.RXB) <= kPrinted;
}

}  // namespace

StepGeometry stepGeometry(const ReportEcho& echo, float FAI, const SearchPath& path) {
  const RunParameters& run = echo.run;
  const int NATOM = run.NATOM;
  Cood cood = echo.cood;
  const float COSF = cosSingle(FAI * DEG2RAD);
  const float SINF = sinSingle(FAI * DEG2RAD);
  // A turned through -FAI about z from the molecule as read.
  for (int j = 1; j <= NATOM; ++j) {
    cood.X[j] = (echo.cood.Y[j] * SINF) + (echo.cood.X[j] * COSF);
    cood.Y[j] = (echo.cood.Y[j] * COSF) - (echo.cood.X[j] * SINF);
  }

  StepState step;
  const float halfTheta = (0.5f * run.THETA) * DEG2RAD;
  step.CH = cosSingle(halfTheta);
  step.SH = sinSingle(halfTheta);
  // The start of the step, from the extents of the echoed atoms: the report
  // prints VV and VL with five decimals only.
  float VV = 0, VL = 0;
  extentsOf(echo.cood, NATOM, VV, VL);
  const float VVP2 = 2.0f + VV;
  const float VLP2 = 2.0f + VL;
  const float Y00 = ((VLP2 * SINF) * SINF) + ((VVP2 * COSF) * COSF);
  SearchPoint start;
  start.A = step.SH * (Y00 + Y00);
  start.B = run.B0 / step.SH;
  start.RXB = (0.5f * (VLP2 - 2.0f)) * SINF;
  SearchPoint point = replay(start, path.decisions);
  if (path.printed && !near(point, *path.printed)) point = {path.printed->A, path.printed->B, path.printed->RXB, 0};
  step.A = point.A;
  step.B = point.B;
  step.RXB = point.RXB;
  derivePlacement(step);

  StepGeometry geometry;
  geometry.point = {step.A, step.B, step.RXB};
  geometry.AX = cood.X;
  geometry.AY = cood.Y;
  geometry.AZ = cood.Z;
  buildScrewCopyInto(cood, NATOM, step.RXB, step.RY, step.RZ, step.CH, step.SH, run.SGN, geometry.BX, geometry.BY,
                     geometry.BZ);
  buildTranslatedCopy(cood, NATOM, run.TX, step.TY, step.TZ, geometry.CX, geometry.CY, geometry.CZ);
  // The fast path gives the reference loop's bits, in a fraction of its time.
  const auto tables = std::make_unique<EnergyTables>();
  buildEnergyTables(cood, NATOM, echo.types, *tables);
  const auto [EB, EC] = interactionEnergyTwoFast(cood, NATOM, *tables, geometry.BX, geometry.BY, geometry.BZ,
                                                 geometry.CX, geometry.CY, geometry.CZ, bestEnergyKernel());
  geometry.EAB = EB;
  geometry.EAC = EC;
  geometry.total = geometry.EAC.total + (geometry.EAB.total + geometry.EAB.total);
  geometry.closestAB = closestDistance(cood, NATOM, geometry.BX, geometry.BY, geometry.BZ);
  geometry.closestAC = closestDistance(cood, NATOM, geometry.CX, geometry.CY, geometry.CZ);
  return geometry;
}

}  // namespace packscan::summary
