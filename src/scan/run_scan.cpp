#include "scan/run_scan.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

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

// The names of the flags that are set, in the table's order.
template <std::size_t N>
std::vector<std::string> namesOf(unsigned flags, const std::pair<unsigned, const char*> (&table)[N]) {
  std::vector<std::string> names;
  for (const auto& [flag, name] : table)
    if (flags & flag) names.push_back(name);
  return names;
}

void scanPhases(RecordFile& listing, const ScanOptions& options, const RunContext& context, ScanResult& result) {
  const auto state = newRunState();
  auto& [cood, run, types, tables] = *state;
  readInputListing(listing, context, cood, run);
  result.elements = options.elements;
  const bool everyTypeHasParameters = assignTypeParameters(cood, run, types, context, options.elements);
  report(context, TypesAssigned{&types, run.NTYPE});
  result.molecule = cood;
  result.moleculeVerdict = judgeMolecule(cood, run.NATOM, everyTypeHasParameters);
  if (options.energyPath == EnergyPath::Fast) buildEnergyTables(cood, run.NATOM, types, tables);
  const EnergyModel energy{&cood, run.NATOM, &types, options.energyPath, &tables, options.kernel};
  result.placement = initialPlacement(cood, run, energy);
  result.run = run;
  report(context, PlacementMade{&result.placement, &cood, run.NATOM});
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
  if (result.moleculeVerdict.flags & kMoleculeDisqualifying) return nullptr;
  const StepResult* best = nullptr;
  for (const StepResult& step : result.steps)
    if (step.flags == 0 && (!best || step.best.total < best->best.total)) best = &step;
  return best;
}

std::vector<std::string> stepFlagNames(unsigned flags) {
  static constexpr std::pair<unsigned, const char*> kNames[] = {
      {kStepContact, "contact"}, {kStepAsterisks, "asterisks"}, {kStepTrialBound, "trial-bound"}};
  return namesOf(flags, kNames);
}

std::vector<std::string> moleculeFlagNames(unsigned flags) {
  static constexpr std::pair<unsigned, const char*> kNames[] = {
      {kMoleculeNetCharge, "net-charge"}, {kMoleculeNoParameters, "no-parameters"}, {kMoleculeNonFlat, "non-flat"}};
  return namesOf(flags, kNames);
}

}  // namespace packscan
