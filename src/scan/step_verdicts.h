#pragma once

#include <vector>

#include "model/cood.h"
#include "model/run_events.h"
#include "model/run_values.h"

namespace packscan {

// A value of a table row too wide for its field.
struct OverflowingValue {
  const char* column;  // as the table header names it; the P.E. columns as E(A, B) and E(A, C)
  float value;
};

// The values of an end row or a summary row that print as asterisks, in
// column order; firstColumn names the first column (Theta in an end row, FAI
// in a summary row).
std::vector<OverflowingValue> overflowingValues(const TableRow& row, const char* firstColumn);

// Where the search of the step at orientation FAI starts: the cosine and sine
// of FAI, the heading's Y00 and X00, the half screw angle, and a, b and Rx.
struct StepStart {
  float COSF = 0, SINF = 0, Y00 = 0, X00 = 0;
  float CH = 0, SH = 0;
  float A = 0, B = 0, RXB = 0;
};
StepStart stepStart(const RunParameters& run, float FAI);

// Molecule A of `cood` (its unturned coordinates in XS, YS, and Z) turned to
// the orientation FAI, and the copies B and C at the point, built into cood's
// X, Y and XB.., XC.. exactly as the scan builds them.
void packingAt(Cood& cood, const RunParameters& run, float FAI, const ScanPoint& at);

// The closest A-B and A-C pairs with A as cood holds it (turned to the step)
// and the copies at the point, built apart from cood's own copies.
void contactsAt(const Cood& cood, const RunParameters& run, const ScanPoint& at, Contact& closestAB,
                Contact& closestAC);

// Fills the step's contacts at its best point and its flags, and warns about
// what makes it not physical. `endRow` and `summaryRow` are the step's rows.
void judgeStep(StepResult& step, const Cood& cood, const RunParameters& run, bool boundReached,
               const TableRow& endRow, const TableRow& summaryRow, const RunContext& context);

}  // namespace packscan
