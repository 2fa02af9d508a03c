#include "packing_write.h"

#include <cmath>
#include <utility>

#include "model/elements.h"
#include "model/diagnostics.h"

namespace packscan::summary {
namespace {

// The element symbol of a label; X (ASE's dummy atom) for one that names none.
std::string speciesOf(const Label& label) {
  const std::string symbol = elementSymbol(labelText(label));
  return symbol.empty() ? "X" : symbol;
}

// A number for the comment line; NaN for one that is not finite, which ASE reads as a float too.
std::string number(double value, int decimals) { return std::isfinite(value) ? fixedText(value, decimals) : "nan"; }

}  // namespace

std::string packingText(const ReportEcho& echo, int m, const StepVerdict& step) {
  const StepGeometry& geometry = *step.geometry;
  const int NATOM = echo.run.NATOM;
  std::string text = std::to_string(3 * NATOM) + "\n";
  text += "Properties=species:S:1:pos:R:3:molecule:I:1:initial_charges:R:1";
  text += " step=" + std::to_string(m);
  text += " fai=" + number(step.report->fai.number, 5);
  text += " a=" + number(geometry.point.A, 5) + " b=" + number(geometry.point.B, 5) +
          " rx=" + number(geometry.point.RXB, 5);
  text += " e_ab=" + number(geometry.EAB.total, 4) + " e_ac=" + number(geometry.EAC.total, 4);
  text += " total=" + (step.total ? step.totalText : std::string("nan"));
  text += " energy_unit=kJ/mol";
  text += " closest_ab=" + number(geometry.closestAB.distance, 3) +
          " closest_ac=" + number(geometry.closestAC.distance, 3);
  // One boolean per flag: ASE reads T and F as booleans.
  const std::pair<const char*, unsigned> flags[] = {{"contact", kStepContact},
                                                    {"asterisks", kStepAsterisks},
                                                    {"trial_bound", kStepTrialBound},
                                                    {"unresolved", kStepUnresolved}};
  for (const auto& [key, flag] : flags) text += std::string(" ") + key + "=" + ((step.flags & flag) ? "T" : "F");
  text += std::string(" physical=") + (step.physical ? "T" : "F");
  text += " pbc=\"F F F\"\n";
  const Cood& c = geometry.molecules;
  const Coordinates* const molecules[3][3] = {{&c.X, &c.Y, &c.Z}, {&c.XB, &c.YB, &c.ZB}, {&c.XC, &c.YC, &c.ZC}};
  for (int molecule = 0; molecule < 3; ++molecule) {
    const auto& [X, Y, Z] = molecules[molecule];
    for (int j = 1; j <= NATOM; ++j) {
      text += speciesOf(echo.cood.NAME2[j]) + " " + number((*X)[j], 5) + " " + number((*Y)[j], 5) + " " +
              number((*Z)[j], 5) + " " + std::to_string(molecule) + " " + number(echo.cood.Q[j], 5) + "\n";
    }
  }
  return text;
}

}  // namespace packscan::summary
