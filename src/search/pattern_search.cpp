#include "search/pattern_search.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "geometry/copies.h"
#include "geometry/placement.h"
#include "model/diagnostics.h"
#include "model/run_events.h"

namespace packscan {
namespace {

// Molecule C is A shifted by (TX, TY, TZ), and within one search A and TX stay
// fixed while TY and TZ follow B alone. A trial that moves A or RXB therefore
// rebuilds the very molecule C of the trial before, and the fast path takes
// EAC from the last trial that evaluated it instead of summing it again.
struct TranslatedEnergyMemo {
  bool valid = false;
  std::uint32_t TY = 0, TZ = 0;  // bit patterns, so -0 and +0 stay apart
  float EAC = 0;
};

std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// EAB and EAC of the molecules B and C just built.
void evaluateEnergies(StepState& step, Cood& cood, const EnergyModel& energy, TranslatedEnergyMemo& memo) {
  if (energy.path == EnergyPath::Reference) {
    step.EAB = copyEnergy(energy, cood.XB, cood.YB, cood.ZB).total;
    step.EAC = copyEnergy(energy, cood.XC, cood.YC, cood.ZC).total;
    return;
  }
  if (memo.valid && memo.TY == bitsOf(step.TY) && memo.TZ == bitsOf(step.TZ)) {
    step.EAB = copyEnergy(energy, cood.XB, cood.YB, cood.ZB).total;
    step.EAC = memo.EAC;
    return;
  }
  const auto [EB, EC] = copyEnergies(energy, cood.XB, cood.YB, cood.ZB, cood.XC, cood.YC, cood.ZC);
  step.EAB = EB.total;
  step.EAC = EC.total;
  memo = {true, bitsOf(step.TY), bitsOf(step.TZ), step.EAC};
}

// Builds B and C for the parameters as the move left them, evaluates both
// energies and reports the trial with the flags as they stand before judging.
float evaluateTrial(StepState& step, int m, const SearchFlags& flags, Cood& cood, const RunParameters& run,
                    const EnergyModel& energy, TranslatedEnergyMemo& memo, const RunContext& context) {
  derivePlacement(step);
  buildCopies(cood, run.NATOM, copyPlacement(step, run.SGN, run.TX));
  evaluateEnergies(step, cood, energy, memo);
  const float ENEW = step.EAC + (step.EAB + step.EAB);
  report(context, TrialMade{m, step.A, step.B, step.RXB, ENEW, flags.FLAGA, flags.FLAGB, flags.FLAGR});
  return ENEW;
}

}  // namespace

SearchResult patternSearch(StepState& step, int m, Cood& cood, const RunParameters& run, const EnergyModel& energy,
                           const RunContext& context) {
  SearchPoint point{step.A, step.B, step.RXB, step.EBEST};
  SearchResult result;
  result.best = {step.A, step.B, step.RXB, step.EAB, step.EAC, step.EBEST};
  TranslatedEnergyMemo memo;
  std::int64_t trial = 0;
  const SearchOutcome outcome = searchParameters(point, [&](const SearchPoint& at, const SearchFlags& flags) {
    if (trial % kStopCheckTrials == 0) checkStop(context);
    step.A = at.A;
    step.B = at.B;
    step.RXB = at.RXB;
    const float ENEW = evaluateTrial(step, m, flags, cood, run, energy, memo, context);
    ++trial;
    // The search accepts exactly the trials that are lower than its best so far.
    if (ENEW < at.EBEST) {
      result.best = {step.A, step.B, step.RXB, step.EAB, step.EAC, ENEW};
      result.bestTrial = trial;
    }
    return ENEW;
  });
  step.A = point.A;
  step.B = point.B;
  step.RXB = point.RXB;
  step.EBEST = point.EBEST;
  result.trials = outcome.trials;
  result.boundReached = outcome.boundReached;
  if (!outcome.boundReached) return result;
  std::string cause;
  const double charge = netCharge(cood, run.NATOM);
  if (std::abs(charge) > kNetChargeLimit) {
    cause = "; the likely cause is the molecule's net charge of " + fixedText(charge, 5) +
            " e, which makes the copies repel each other at every distance";
  }
  warn(context, {WarningKind::TrialBound, m, 0, 0, 0, ' ', static_cast<double>(outcome.trials),
                 "the search of orientation step " + std::to_string(m) + " stopped after " +
                     std::to_string(outcome.trials) +
                     " trials without finishing; its result is the best point found so far" + cause});
  return result;
}

}  // namespace packscan
