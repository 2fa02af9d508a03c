#pragma once

#include <optional>
#include <string>
#include <vector>

#include "energy/energy_model.h"
#include "input/listing_reader.h"
#include "model/cood.h"
#include "model/diagnostics.h"
#include "model/elements.h"
#include "model/run_events.h"
#include "model/run_values.h"
#include "recio/record_file.h"
#include "scan/run_trace.h"

namespace packscan {

// How a scan runs. The energy path changes no result, the checks only what
// is warned about; what it keeps changes only what the result holds.
struct ScanOptions {
  EnergyPath energyPath = EnergyPath::Fast;
  EnergyKernel kernel = bestEnergyKernel();  // for the fast path; must be supported
  ResultChecks checks = ResultChecks::On;
  bool keepSearchPaths = true;  // every trial of every step (16 bytes each; 12 x 100,000 at most)
  bool keepTrace = false;       // the events, to write the run's files later (implies the search paths)
  ElementTable elements = ElementTable::Standard;  // the van der Waals parameters by element
  const ScanStop* stop = nullptr;  // none: the scan runs to its end
};

// What holds for the molecule, whatever the step.
struct MoleculeVerdict {
  std::string formula;   // Hill order of the element labels
  int atoms = 0;
  int heavyAtoms = 0;    // atoms other than hydrogen
  double netCharge = 0;  // e, the sum of the charges as read (netCharge of cood.h)
  double planeRms = 0;   // angstrom, of the atoms from their best plane, to two decimals
  unsigned flags = 0;    // MoleculeFlag bits
};

// Everything a scan found: the molecule as read, the initial placement, one
// result per orientation step, the verdict on the molecule and the warnings.
// A run that ended early holds what it got to and the failure that ended it.
struct ScanResult {
  InputBytes input;   // the listing as the run read it
  bool moleculeRead = false;  // the listing was read whole: the molecule, run, verdict and placement hold it
  Cood molecule;      // molecule A as read (X, Y, Z, Q, labels, types; no copies)
  RunParameters run;  // as read and placed (SGN, TX), FAI the first step's
  MoleculeVerdict moleculeVerdict;
  ElementTable elements = ElementTable::Standard;  // the table the run took its parameters from
  InitialPlacement placement;
  std::vector<StepResult> steps;
  std::vector<SearchPath> searchPaths;  // step m's at m - 1, each trial in order; empty unless kept
  std::vector<RunWarning> warnings;
  std::optional<RunFailure> failure;
  RunTrace trace;  // empty unless kept
};

// The verdict on atoms 1..NATOM of the store as read; everyTypeHasParameters
// as assignTypeParameters found it.
MoleculeVerdict judgeMolecule(const Cood& cood, std::int32_t NATOM, bool everyTypeHasParameters);

// Whether the molecule is flat enough for the model: flagged neither non-flat
// nor intramolecular-contact, and its distance from the best plane known (not NaN).
bool isFlat(const MoleculeVerdict& verdict);

// Whether a step's result is physical: the step has no flag, and the
// molecule none that makes every energy of its scan meaningless.
bool isPhysical(const StepResult& step, const MoleculeVerdict& molecule);

// One whole scan of a listing. Every observer of `context` receives the run's
// events as they happen (the files of a run are written by one); the result
// gathers the rest. A read failure ends the scan and is returned, not thrown;
// a failure thrown by an observer ends it the same way.
ScanResult runScan(RecordFile& listing, const ScanOptions& options, const RunContext& context = {});

// A scan of a listing held in memory, named atp.dat in its messages.
ScanResult scanListingText(std::string text, const ScanOptions& options = {}, const RunContext& context = {});

// The physical step with the lowest total (the first of equals); null when
// no step is physical.
const StepResult* bestStep(const ScanResult& result);

// The step with the lowest total of all, physical or not (the first of
// equals); null when no step's total is a finite number.
const StepResult* lowestStep(const ScanResult& result);

// "contact", "asterisks", "trial-bound", "unresolved" and "net-charge",
// "no-parameters", "non-flat", "no-atoms", "intramolecular-contact": the names of the flags that are set, in that
// order; and the flags a list of names gives (nullopt for a name that is none).
std::vector<std::string> stepFlagNames(unsigned flags);
std::vector<std::string> moleculeFlagNames(unsigned flags);
std::optional<unsigned> stepFlagsNamed(const std::vector<std::string>& names);
std::optional<unsigned> moleculeFlagsNamed(const std::vector<std::string>& names);

// Hands the events of a scan with a kept trace again to the observers of
// `context`, in their order: the file writer among them writes the very files
// of the run.
void replayScan(const ScanResult& result, const RunContext& context);

}  // namespace packscan
