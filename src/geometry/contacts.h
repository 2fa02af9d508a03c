#pragma once

#include <cstdint>

#include "geometry/placement.h"
#include "model/cood.h"

namespace packscan {

// No real contact between two molecules is shorter than this (in angstrom):
// a placement with a pair of atoms this close is not physical, and further in
// the exp-6 term collapses.
inline constexpr float kCloseContact = 1.5f;

// The closest pair of an atom of molecule A and an atom of a copy.
struct ClosestPair {
  int atomA = 0;     // 0: no pair at a comparable distance
  int atomCopy = 0;
  char copy = 'B';   // 'B' or 'C'
  float distance = 0;
};

// The closest pair of an atom of A and an atom of B or C, with B and C built
// from A at the step's accepted A, B and RXB. They are built into arrays of
// their own: the copies in cood, which the coordinate files show, stay as the
// search's last trial left them.
ClosestPair closestPairAt(const Cood& cood, std::int32_t NATOM, const StepState& accepted, float TX, float SGN);

}  // namespace packscan
