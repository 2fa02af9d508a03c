#include "packing_write.h"

#include <cmath>
#include <memory>
#include <utility>

#include "model/diagnostics.h"
#include "model/elements.h"
#include "scan/step_verdicts.h"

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

std::string packingText(const ScanResult& result, int m) {
  const StepResult& step = result.steps.at(static_cast<std::size_t>(m - 1));
  const ScanPoint& best = step.best;
  const int NATOM = result.run.NATOM;
  auto molecules = std::make_unique<Cood>(result.molecule);
  Cood& c = *molecules;
  c.XS = c.X;
  c.YS = c.Y;
  packingAt(c, result.run, step.FAI, best);

  std::string text = std::to_string(3 * NATOM) + "\n";
  text += "Properties=species:S:1:pos:R:3:molecule:I:1:initial_charges:R:1";
  text += " step=" + std::to_string(m);
  text += " fai=" + number(step.FAI, 5);
  text += " a=" + number(best.A, 5) + " b=" + number(best.B, 5) + " rx=" + number(best.RXB, 5);
  text += " e_ab=" + number(best.EAB, 4) + " e_ac=" + number(best.EAC, 4);
  text += " total=" + number(best.total, 4);
  text += " energy_unit=kJ/mol";
  text += " closest_ab=" + number(step.closestAB.distance, 3) + " closest_ac=" + number(step.closestAC.distance, 3);
  // One boolean per flag: ASE reads T and F as booleans.
  const std::pair<const char*, unsigned> flags[] = {{"contact", kStepContact},
                                                    {"asterisks", kStepAsterisks},
                                                    {"trial_bound", kStepTrialBound},
                                                    {"unresolved", kStepUnresolved}};
  for (const auto& [key, flag] : flags) text += std::string(" ") + key + "=" + ((step.flags & flag) ? "T" : "F");
  text += std::string(" physical=") + (isPhysical(step, result.moleculeVerdict) ? "T" : "F");
  text += " pbc=\"F F F\"\n";
  const Coordinates* const arrays[3][3] = {{&c.X, &c.Y, &c.Z}, {&c.XB, &c.YB, &c.ZB}, {&c.XC, &c.YC, &c.ZC}};
  for (int molecule = 0; molecule < 3; ++molecule) {
    const auto& [X, Y, Z] = arrays[molecule];
    for (int j = 1; j <= NATOM; ++j) {
      text += speciesOf(c.NAME2[j]) + " " + number((*X)[j], 5) + " " + number((*Y)[j], 5) + " " + number((*Z)[j], 5) +
              " " + std::to_string(molecule) + " " + number(c.Q[j], 5) + "\n";
    }
  }
  return text;
}

}  // namespace packscan::summary
