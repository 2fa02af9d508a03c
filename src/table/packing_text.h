#pragma once

#include <string>

#include "scan/run_scan.h"

namespace packscan {

// Molecules A, B and C of step m (1..12) at its best point as one extended
// XYZ text, packscan-packing's file and the module's Result.packing_text,
// built with the library's packingAt: per atom the element, the position
// (Å), the molecule (0 A, 1 B, 2 C) and the charge (e, read by ASE as the
// initial charges); the comment line holds the step, FAI, a, b, Rx, both
// energies and Total with their unit, the closest contacts, one boolean per
// step flag (unresolved, a reserved name, always F) and whether it is
// physical.
std::string packingText(const ScanResult& result, int m);

}  // namespace packscan
