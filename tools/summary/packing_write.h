#pragma once

#include <string>

#include "report_read.h"
#include "verdicts.h"

namespace packscan::summary {

// Molecules A, B and C of step m (1..12) at its best point as one extended
// XYZ text: per atom the element, the position (Å), the molecule (0 A, 1 B,
// 2 C) and the charge (e, read by ASE as the initial charges); the comment
// line holds the step, FAI, a, b, Rx, both energies and Total with their unit,
// the closest contacts, one boolean per step flag and whether it is physical.
// The step must have its geometry.
std::string packingText(const ReportEcho& echo, int m, const StepVerdict& step);

}  // namespace packscan::summary
