#pragma once

#include <cstdint>

#include "model/cood.h"

namespace packscan {

// Where the two copies of A stand. B: x mirrored about the plane x = RXB/2,
// y and z turned through the full screw angle (cosine and sine of its half in
// CH, SH, the sign factor SGN in the y coefficient of z) and shifted by RY,
// RZ. C: A shifted by (TX, TY, TZ).
struct CopyPlacement {
  float RXB = 0, RY = 0, RZ = 0, CH = 0, SH = 0, SGN = 1;
  float TX = 0, TY = 0, TZ = 0;
};

// Coordinates of the two copies, for those who build them apart from the
// molecule store.
struct CopyCoordinates {
  Coordinates XB{}, YB{}, ZB{}, XC{}, YC{}, ZC{};
};

// Molecules B and C of A (cood.X, Y, Z, atoms 1..NATOM) into the store's own
// XB, YB, ZB and XC, YC, ZC. P(1) > P(2) chooses the first variant of B.
// This is the one place that builds the copies.
void buildCopies(Cood& cood, std::int32_t NATOM, const CopyPlacement& at);
// The same copies into arrays of the caller's.
void buildCopies(const Cood& cood, std::int32_t NATOM, const CopyPlacement& at, CopyCoordinates& copies);

// A turned through -FAI about z from its unturned coordinates (XS, YS) into
// X, Y, given the cosine and sine of FAI.
void turnMolecule(Cood& cood, std::int32_t NATOM, float COSF, float SINF);

}  // namespace packscan
