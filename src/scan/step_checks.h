#pragma once

#include "geometry/placement.h"
#include "model/cood.h"
#include "output/report_writer.h"

namespace packscan {

// Warns when orientation step m's result is not physical: an atom of A
// closer than kCloseContact to an atom of B or C at the accepted point, or
// rows that print asterisks. `accepted` holds the step's accepted A, B and RXB;
// `endRow` and `summaryRow` are the step's R20 and R21 rows. Changes nothing.
void checkStepResult(int m, float FAI, const Cood& cood, const RunParameters& run, const StepState& accepted,
                     const TableRow& endRow, const TableRow& summaryRow);

}  // namespace packscan
