#pragma once

#include "energy/energy_model.h"
#include "model/cood.h"
#include "model/diagnostics.h"
#include "output/report_writer.h"
#include "output/xyz_writer.h"

namespace packscan {

// Turns A to twelve orientations about z and, at each, finds the placement of
// B and C with the lowest EAC + 2 EAB; reports every step and the summary.
// With the checks on, it warns about each step whose result is not physical.
void orientationScan(Cood& cood, RunParameters& run, const EnergyModel& energy, ReportWriter& report,
                     XyzWriter& xyz, ResultChecks checks = ResultChecks::On);

}  // namespace packscan
