#include "geometry/contacts.h"

#include <cmath>

namespace packscan {
namespace {

Contact closestTo(const Cood& cood, std::int32_t NATOM, const Coordinates& CX, const Coordinates& CY,
                  const Coordinates& CZ) {
  Contact closest;
  for (int j = 1; j <= NATOM; ++j) {
    for (int i = 1; i <= NATOM; ++i) {
      const float DX = cood.X[i] - CX[j], DY = cood.Y[i] - CY[j], DZ = cood.Z[i] - CZ[j];
      const float DIST = std::sqrt(((DX * DX) + (DY * DY)) + (DZ * DZ));
      if (closest.atomA == 0 ? DIST == DIST : DIST < closest.distance) closest = {i, j, DIST};
    }
  }
  return closest;
}

}  // namespace

void closestContacts(const Cood& cood, std::int32_t NATOM, const CopyCoordinates& copies, Contact& closestAB,
                     Contact& closestAC) {
  closestAB = closestTo(cood, NATOM, copies.XB, copies.YB, copies.ZB);
  closestAC = closestTo(cood, NATOM, copies.XC, copies.YC, copies.ZC);
}

}  // namespace packscan
