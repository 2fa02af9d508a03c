#pragma once

#include "energy/energy_model.h"
#include "model/cood.h"
#include "model/run_values.h"

namespace packscan {

// Places B and C once from the unit record (into cood's XB.. and XC..), takes
// the energy of A with each, and gives every quantity derived on the way.
// Fixes SGN and TX for the rest of the run.
InitialPlacement initialPlacement(Cood& cood, RunParameters& run, const EnergyModel& energy);

}  // namespace packscan
