#pragma once

#include "model/single_math.h"

namespace packscan {

// exp(-(12 * RHO)), the exponential of the repulsion.
inline float repulsionExp(float RHO) { return expSingle(-(12.0f * RHO)); }

// The bracket of the van der Waals term, (E * 184000) - (2.25 / RHO^6), with
// E = repulsionExp(RHO). E is passed in so that the fast path can pass 0 where
// the repulsion cannot change a bit of the result.
inline float exp6Bracket(float RHO, float E) {
  const float repulsion = E * 184000.0f;
  const float s = RHO * RHO;
  const float q = s * s;
  const float dispersion = 2.25f / (s * q);
  return repulsion - dispersion;
}

}  // namespace packscan
