#pragma once

#include <string>

#include "scan/run_scan.h"

namespace packscan::summary {

// Molecules A, B and C of step m (1..12) at its best point as one extended
// XYZ text, built with the library's packingAt: per atom the element, the
// position (Å), the molecule (0 A, 1 B, 2 C) and the charge (e, read by ASE
// as the initial charges); the comment line holds the step, FAI, a, b, Rx,
// both energies and Total with their unit, the closest contacts, one
// boolean per step flag and whether it is physical. The step's best point
// must be known (not flagged unresolved).
std::string packingText(const ScanResult& result, int m);

}  // namespace packscan::summary
