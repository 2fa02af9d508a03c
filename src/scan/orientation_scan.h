#pragma once

#include <vector>

#include "energy/energy_model.h"
#include "model/cood.h"
#include "model/run_events.h"
#include "model/run_values.h"

namespace packscan {

// Turns A to twelve orientations about z and, at each, finds the placement of
// B and C with the lowest EAC + 2 EAB; reports every step and the summary and
// gives each step's result. With the checks on, it warns about each step
// whose result is not physical.
std::vector<StepResult> orientationScan(Cood& cood, RunParameters& run, const EnergyModel& energy,
                                        const RunContext& context);

}  // namespace packscan
