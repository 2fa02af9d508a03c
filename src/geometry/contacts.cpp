#include "geometry/contacts.h"

#include <cmath>

#include "geometry/copies.h"

namespace packscan {
namespace {

// Distances as the energy sum takes them; a NaN never counts as close.
void closestTo(const Cood& cood, std::int32_t NATOM, const Coordinates& CX, const Coordinates& CY,
               const Coordinates& CZ, char copy, ClosestPair& closest) {
  for (int j = 1; j <= NATOM; ++j) {
    for (int i = 1; i <= NATOM; ++i) {
      const float DX = cood.X[i] - CX[j], DY = cood.Y[i] - CY[j], DZ = cood.Z[i] - CZ[j];
      const float DIST = std::sqrt(((DX * DX) + (DY * DY)) + (DZ * DZ));
      if (closest.atomA == 0 ? DIST == DIST : DIST < closest.distance) closest = {i, j, copy, DIST};
    }
  }
}

}  // namespace

ClosestPair closestPairAt(const Cood& cood, std::int32_t NATOM, const StepState& accepted, float TX, float SGN) {
  StepState at = accepted;
  derivePlacement(at);
  Coordinates BX, BY, BZ, CX, CY, CZ;
  buildScrewCopyInto(cood, NATOM, at.RXB, at.RY, at.RZ, at.CH, at.SH, SGN, BX, BY, BZ);
  buildTranslatedCopy(cood, NATOM, TX, at.TY, at.TZ, CX, CY, CZ);
  ClosestPair closest;
  closestTo(cood, NATOM, BX, BY, BZ, 'B', closest);
  closestTo(cood, NATOM, CX, CY, CZ, 'C', closest);
  return closest;
}

}  // namespace packscan
