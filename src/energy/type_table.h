#pragma once

#include "model/cood.h"
#include "model/elements.h"
#include "model/run_events.h"
#include "model/run_values.h"

namespace packscan {

// Fills the table from the element labels of the atoms: type t takes the
// parameters of the first atom of that type whose label names an element of
// the element table. A type among the atoms that gets no parameters draws a
// warning. Gives false when there is such a type.
bool assignTypeParameters(const Cood& cood, const RunParameters& run, TypeTable& types, const RunContext& context,
                          ElementTable elements = ElementTable::Standard);

}  // namespace packscan
