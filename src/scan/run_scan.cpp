#include "scan/run_scan.h"

#include <algorithm>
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

// What the scan keeps of its own events besides what the phases return:
// the warnings, and on request the search paths and the trace.
struct Gatherer {
  ScanResult* result;
  bool searchPaths;
  bool trace;
};

void gather(const RunEvent& event, void* context) {
  const Gatherer& g = *static_cast<const Gatherer*>(context);
  ScanResult& result = *g.result;
  std::size_t trialIndex = 0;
  if (const auto* started = std::get_if<StepStarted>(&event); started && g.searchPaths)
    result.searchPaths.resize(static_cast<std::size_t>(started->m));
  if (const auto* trial = std::get_if<TrialMade>(&event); trial && g.searchPaths) {
    SearchPath& path = result.searchPaths.at(static_cast<std::size_t>(trial->m - 1));
    trialIndex = path.size();
    path.push_back({trial->A, trial->B, trial->RXB, trial->ENEW, static_cast<std::int8_t>(trial->FLAGA),
                    static_cast<std::int8_t>(trial->FLAGB), static_cast<std::int8_t>(trial->FLAGR)});
  }
  if (g.trace) traceEvent(result.trace, event, trialIndex, result.warnings.size());
  if (const auto* raised = std::get_if<WarningRaised>(&event)) result.warnings.push_back(*raised->warning);
}

constexpr std::pair<unsigned, const char*> kStepFlagNames[] = {{kStepContact, "contact"},
                                                                 {kStepAsterisks, "asterisks"},
                                                                 {kStepTrialBound, "trial-bound"},
                                                                 {kStepUnresolved, "unresolved"}};
constexpr std::pair<unsigned, const char*> kMoleculeFlagNames[] = {{kMoleculeNetCharge, "net-charge"},
                                                                     {kMoleculeNoParameters, "no-parameters"},
                                                                     {kMoleculeNonFlat, "non-flat"},
                                                                     {kMoleculeNoAtoms, "no-atoms"},
                                                                     {kMoleculeIntramolecularContact, "intramolecular-contact"}};

// The names of the flags that are set, in the table's order.
template <std::size_t N>
std::vector<std::string> namesOf(unsigned flags, const std::pair<unsigned, const char*> (&table)[N]) {
  std::vector<std::string> names;
  for (const auto& [flag, name] : table)
    if (flags & flag) names.push_back(name);
  return names;
}

// A listing written by hand is scanned as it is, but a geometry that cannot
// be what it means is warned about, as packscan-listing would refuse it.
void warnAboutGeometry(const RunContext& context, const RecordFile& listing, const Cood& cood, std::int32_t NATOM) {
  const GeometryFinding found = checkGeometry(moleculeOfStore(cood, NATOM), listing.name, 1);
  RunWarning warning{WarningKind::UnitSlip, 0, 0, found.atomA + 1, found.atomB + 1, 'A', found.distance, ""};
  switch (found.problem) {
    case GeometryProblem::None: return;
    case GeometryProblem::UnitSlip:
    case GeometryProblem::TooClose:
      warning.kind = found.problem == GeometryProblem::UnitSlip ? WarningKind::UnitSlip : WarningKind::AtomsTooClose;
      warning.text = found.text + "; the scan goes on, but its energies are not physical: " + geometryRemedy(found, "");
      break;
    case GeometryProblem::Fragments:
      warning = {WarningKind::Fragments, 0, 0, 0, 0, ' ', static_cast<double>(found.fragments),
                 found.text + "; if they are not meant to pack as one, give one molecule"};
      break;
  }
  warn(context, warning);
}

// "15 (H7)": an atom's number from 1 and its label, as the scan's other warnings name atoms.
std::string atomOfStore(const Cood& cood, int j) {
  const std::string label = labelText(cood.NAME1[j]);
  return std::to_string(j) + (label.empty() ? "" : " (" + label + ")");
}

// Names the clash that flags the molecule intramolecular-contact.
void warnAboutIntramolecularContact(const RunContext& context, const Cood& cood, std::int32_t NATOM) {
  const Molecule molecule = moleculeOfStore(cood, NATOM);
  const IntramolecularContact found = findIntramolecularContact(molecule);
  if (found.atomA < 0) return;
  const int a = found.atomA + 1, b = found.atomB + 1;
  const std::string& elementA = molecule.atoms[static_cast<std::size_t>(found.atomA)].element;
  const std::string& elementB = molecule.atoms[static_cast<std::size_t>(found.atomB)].element;
  const std::string more = found.pairs > 1 ? "; " + std::to_string(found.pairs) + " pairs are that close" : "";
  warn(context, {WarningKind::IntramolecularContact, 0, 0, a, b, 'A', found.distance,
                 "atoms " + atomOfStore(cood, a) + " and " + atomOfStore(cood, b) + " are " +
                     fixedText(found.distance, 2) + " angstrom apart, closer than their van der Waals radii allow (" +
                     fixedText(found.bound, 2) + " angstrom for " + elementA + " and " + elementB +
                     ") with a rotatable bond between them" + more +
                     ": the conformer holds a torsion where its atoms clash, and the molecule would twist out of it; "
                     "it is flagged intramolecular-contact and does not count as flat"});
}

template <std::size_t N>
std::optional<unsigned> flagsOf(const std::vector<std::string>& names,
                                const std::pair<unsigned, const char*> (&table)[N]) {
  unsigned flags = 0;
  for (const std::string& name : names) {
    const auto found = std::find_if(std::begin(table), std::end(table), [&](const auto& row) { return name == row.second; });
    if (found == std::end(table)) return std::nullopt;
    flags |= found->first;
  }
  return flags;
}

void scanPhases(RecordFile& listing, const ScanOptions& options, const RunContext& context, ScanResult& result) {
  const auto state = newRunState();
  auto& [cood, run, types, tables] = *state;
  result.input = listing.read;
  readInputListing(listing, context, cood, run);
  result.elements = options.elements;
  const bool everyTypeHasParameters = assignTypeParameters(cood, run, types, context, options.elements);
  report(context, TypesAssigned{&types, run.NTYPE});
  result.molecule = cood;
  result.moleculeVerdict = judgeMolecule(cood, run.NATOM, everyTypeHasParameters);
  if (context.checks == ResultChecks::On) {
    warnAboutGeometry(context, listing, cood, run.NATOM);
    if (result.moleculeVerdict.flags & kMoleculeIntramolecularContact)
      warnAboutIntramolecularContact(context, cood, run.NATOM);
  }
  if (options.energyPath == EnergyPath::Fast) buildEnergyTables(cood, run.NATOM, types, tables);
  const EnergyModel energy{&cood, run.NATOM, &types, options.energyPath, &tables, options.kernel};
  result.placement = initialPlacement(cood, run, energy);
  result.run = run;
  result.moleculeRead = true;
  report(context, PlacementMade{&result.placement, &cood, run.NATOM});
  result.steps = orientationScan(cood, run, energy, context);
}

}  // namespace

MoleculeVerdict judgeMolecule(const Cood& cood, std::int32_t NATOM, bool everyTypeHasParameters) {
  MoleculeVerdict verdict;
  const Molecule molecule = moleculeOfStore(cood, NATOM);
  verdict.formula = hillFormula(molecule);
  verdict.atoms = NATOM;
  verdict.heavyAtoms = heavyAtomCount(molecule);
  verdict.netCharge = netCharge(cood, NATOM);
  verdict.planeRms = planeRmsShown(molecule);
  if (std::abs(verdict.netCharge) > kNetChargeLimit) verdict.flags |= kMoleculeNetCharge;
  if (!everyTypeHasParameters) verdict.flags |= kMoleculeNoParameters;
  if (verdict.planeRms > kFlatnessTolerance) verdict.flags |= kMoleculeNonFlat;
  if (NATOM == 0) verdict.flags |= kMoleculeNoAtoms;
  if (findIntramolecularContact(molecule).atomA >= 0) verdict.flags |= kMoleculeIntramolecularContact;
  return verdict;
}

bool isFlat(const MoleculeVerdict& verdict) {
  return (verdict.flags & (kMoleculeNonFlat | kMoleculeIntramolecularContact)) == 0 && !std::isnan(verdict.planeRms);
}

bool isPhysical(const StepResult& step, const MoleculeVerdict& molecule) {
  return step.flags == 0 && (molecule.flags & kMoleculeDisqualifying) == 0;
}

ScanResult runScan(RecordFile& listing, const ScanOptions& options, const RunContext& context) {
  ScanResult result;
  result.trace.kept = options.keepTrace;
  Gatherer gatherer{&result, options.keepSearchPaths || options.keepTrace, options.keepTrace};
  RunContext ours = context;
  ours.checks = options.checks;
  ours.stop = options.stop;
  addObserver(ours, {gather, &gatherer});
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
  const StepResult* best = nullptr;
  for (const StepResult& step : result.steps)
    if (isPhysical(step, result.moleculeVerdict) && (!best || step.best.total < best->best.total)) best = &step;
  return best;
}

const StepResult* lowestStep(const ScanResult& result) {
  const StepResult* lowest = nullptr;
  for (const StepResult& step : result.steps)
    if (std::isfinite(step.best.total) && (!lowest || step.best.total < lowest->best.total)) lowest = &step;
  return lowest;
}

std::vector<std::string> stepFlagNames(unsigned flags) { return namesOf(flags, kStepFlagNames); }
std::vector<std::string> moleculeFlagNames(unsigned flags) { return namesOf(flags, kMoleculeFlagNames); }
std::optional<unsigned> stepFlagsNamed(const std::vector<std::string>& names) { return flagsOf(names, kStepFlagNames); }
std::optional<unsigned> moleculeFlagsNamed(const std::vector<std::string>& names) {
  return flagsOf(names, kMoleculeFlagNames);
}

void replayScan(const ScanResult& result, const RunContext& context) {
  replayTrace(result.trace, result.searchPaths, result.warnings, context);
}

}  // namespace packscan
