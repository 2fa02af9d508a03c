#include "geometry/copies.h"

namespace packscan {
namespace {

void buildInto(const Cood& cood, std::int32_t NATOM, const CopyPlacement& at, Coordinates& XB, Coordinates& YB,
               Coordinates& ZB, Coordinates& XC, Coordinates& YC, Coordinates& ZC) {
  const float cosFull = (at.CH * at.CH) - (at.SH * at.SH);
  const float sinFull = (at.SH + at.SH) * at.CH;
  const float signedSin = ((at.SGN + at.SGN) * at.SH) * at.CH;  // SGN enters the y coefficient of ZB only
  const bool firstVariant = cood.P[1] > cood.P[2];               // false for equal values and NaN
  for (int j = 1; j <= NATOM; ++j) {
    const float x = cood.X[j], y = cood.Y[j], z = cood.Z[j];
    if (firstVariant) {
      ZB[j] = at.RZ + ((cosFull * z) + (y * signedSin));
      YB[j] = at.RY + ((sinFull * z) + (y * cosFull));
    } else {
      ZB[j] = at.RZ + ((cosFull * z) - (y * signedSin));
      YB[j] = at.RY + ((z * sinFull) - (cosFull * y));
    }
    XB[j] = at.RXB - x;
  }
  for (int j = 1; j <= NATOM; ++j) {
    ZC[j] = at.TZ + cood.Z[j];
    YC[j] = at.TY + cood.Y[j];
    XC[j] = at.TX + cood.X[j];
  }
}

}  // namespace

void buildCopies(Cood& cood, std::int32_t NATOM, const CopyPlacement& at) {
  buildInto(cood, NATOM, at, cood.XB, cood.YB, cood.ZB, cood.XC, cood.YC, cood.ZC);
}

void buildCopies(const Cood& cood, std::int32_t NATOM, const CopyPlacement& at, CopyCoordinates& copies) {
  buildInto(cood, NATOM, at, copies.XB, copies.YB, copies.ZB, copies.XC, copies.YC, copies.ZC);
}

void turnMolecule(Cood& cood, std::int32_t NATOM, float COSF, float SINF) {
  for (int j = 1; j <= NATOM; ++j) {
    cood.X[j] = (cood.YS[j] * SINF) + (cood.XS[j] * COSF);
    cood.Y[j] = (cood.YS[j] * COSF) - (cood.XS[j] * SINF);
  }
}

}  // namespace packscan
