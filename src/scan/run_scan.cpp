#include "scan/run_scan.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "energy/type_table.h"
#include "geometry/initial_placement.h"
#include "molecule/molecule_checks.h"
#include "scan/orientation_scan.h"

namespace packscan {
namespace {

// Everything a run keeps from start to end: plain aggregates, whose zero bytes
// are their starting values (but for the run parameters).
struct RunState {
  Cood cood;
  RunParameters run;
  TypeTable types;
  EnergyTables tables;
};

struct FreeRunState {
  void operator()(RunState* state) const { std::free(state); }
};

// The tables come to about 190 KB, of which a small molecule uses a few pages.
// They live on the heap, from calloc: its pages read as zero until first
// written, where value-initialising the struct would write every one of them.
std::unique_ptr<RunState, FreeRunState> newRunState() {
  std::unique_ptr<RunState, FreeRunState> state(static_cast<RunState*>(std::calloc(1, sizeof(RunState))));
  if (!state) throw std::bad_alloc();
  state->run = RunParameters{};
  return state;
}

void gatherWarning(const RunEvent& event, void* result) {
  if (const auto* raised = std::get_if<WarningRaised>(&event))
    static_cast<ScanResult*>(result)->warnings.push_back(*raised->warning);
}


void scanPhases(RecordFile& listing, const ScanOptions& options, const RunContext& context, ScanResult& result) {
  const auto state = newRunState();
  auto& [cood, run, types, tables] = *state;
  readInputListing(listing, context, cood, run);
  const bool everyTypeHasParameters = assignTypeParameters(cood, run, types, context);
  report(context, TypesAssigned{&types, run.NTYPE});
  result.listingRead = true;
  result.molecule = cood;
  result.run = run;
  const MoleculeVerdict verdict = judgeMolecule(cood, run.NATOM, everyTypeHasParameters);
  result.netCharge = verdict.netCharge;
  result.planeRms = verdict.planeRms;
  result.moleculeFlags = verdict.flags;
  if (options.energyPath == EnergyPath::Fast) buildEnergyTables(cood, run.NATOM, types, tables);
  const EnergyModel energy{&cood, run.NATOM, &types, options.energyPath, &tables, options.kernel};
  result.placement = initialPlacement(cood, run, energy);
  result.placed = true;
  result.run = run;
  report(context, PlacementMade{&result.placement, &cood, run.NATOM, &cood.XC, &cood.YC, &cood.ZC});
  result.steps = orientationScan(cood, run, energy, context);
}

}  // namespace

MoleculeVerdict judgeMolecule(const Cood& cood, std::int32_t NATOM, bool everyTypeHasParameters) {
  MoleculeVerdict verdict;
  verdict.netCharge = netCharge(cood, NATOM);
  verdict.planeRms = planeRmsShown(moleculeOfStore(cood, NATOM));
  if (std::abs(verdict.netCharge) > kNetChargeLimit) verdict.flags |= kMoleculeNetCharge;
  if (!everyTypeHasParameters) verdict.flags |= kMoleculeNoParameters;
  if (verdict.planeRms > kFlatnessTolerance) verdict.flags |= kMoleculeNonFlat;
  return verdict;
}

ScanResult runScan(RecordFile& listing, const ScanOptions& options, const RunContext& context) {
  ScanResult result;
  RunContext ours = context;
  ours.checks = options.checks;
  addObserver(ours, {gatherWarning, &result});
  try {
    scanPhases(listing, options, ours, result);
  } catch (RunFailure& failure) {
    result.failure = std::move(failure);
  }
  return result;
}

ScanResult scanListingText(std::string text, const ScanOptions& options, const RunContext& context) {
  RecordFile listing = openInputMemory("atp.dat", std::move(text));
  return runScan(listing, options, context);
}

const StepResult* bestStep(const ScanResult& result) {
  if (result.moleculeFlags & kMoleculeDisqualifying) return nullptr;
  const StepResult* best = nullptr;
  for (const StepResult& step : result.steps)
    if (step.flags == 0 && (!best || step.best.total < best->best.total)) best = &step;
  return best;
}

std::vector<std::string> stepFlagNames(unsigned flags) {
  std::vector<std::string> names;
  if (flags & kStepContact) names.push_back("contact");
  if (flags & kStepAsterisks) names.push_back("asterisks");
  if (flags & kStepTrialBound) names.push_back("trial-bound");
  return names;
}

std::vector<std::string> moleculeFlagNames(unsigned flags) {
  std::vector<std::string> names;
  if (flags & kMoleculeNetCharge) names.push_back("net-charge");
  if (flags & kMoleculeNoParameters) names.push_back("no-parameters");
  if (flags & kMoleculeNonFlat) names.push_back("non-flat");
  return names;
}

}  // namespace packscan
