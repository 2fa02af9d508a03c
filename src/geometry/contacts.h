#pragma once

#include <cstdint>

#include "geometry/copies.h"
#include "model/cood.h"
#include "model/run_values.h"

namespace packscan {

// The closest pairs of an atom of A (cood.X, Y, Z) and an atom of B, and of
// an atom of A and an atom of C, with the copies as given. Distances are
// taken as the energy sum takes them; a NaN never counts as close.
void closestContacts(const Cood& cood, std::int32_t NATOM, const CopyCoordinates& copies, Contact& closestAB,
                     Contact& closestAC);

}  // namespace packscan
