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

namespace packscan {

// How a scan runs. The energy path changes no result, the checks only what
// is warned about.
struct ScanOptions {
  EnergyPath energyPath = EnergyPath::Fast;
  EnergyKernel kernel = bestEnergyKernel();  // for the fast path; must be supported
  ResultChecks checks = ResultChecks::On;
  ElementTable elements = ElementTable::Standard;  // the van der Waals parameters by element
};

// What holds for the molecule, whatever the step.
struct MoleculeVerdict {
  double netCharge = 0;  // e
  double planeRms = 0;   // angstrom, of the atoms from their best plane, to two decimals
  unsigned flags = 0;    // MoleculeFlag bits
};

// Everything a scan found: the molecule as read, the initial placement, one
// result per orientation step, the verdict on the molecule and the warnings.
// A run that ended early holds what it got to and the failure that ended it.
struct ScanResult {
  Cood molecule;      // molecule A as read (X, Y, Z, Q, labels; no copies)
  RunParameters run;  // as read and placed (SGN, TX), FAI the first step's
  MoleculeVerdict moleculeVerdict;
  ElementTable elements = ElementTable::Standard;  // the table the run took its parameters from
  InitialPlacement placement;
  std::vector<StepResult> steps;
  std::vector<RunWarning> warnings;
  std::optional<RunFailure> failure;
};

// The verdict on atoms 1..NATOM of the store as read; everyTypeHasParameters
// as assignTypeParameters found it.
MoleculeVerdict judgeMolecule(const Cood& cood, std::int32_t NATOM, bool everyTypeHasParameters);

// One whole scan of a listing. Every observer of `context` receives the run's
// events as they happen (the files of a run are written by one); the result
// gathers the rest. A read failure ends the scan and is returned, not thrown;
// a failure thrown by an observer ends it the same way.
ScanResult runScan(RecordFile& listing, const ScanOptions& options, const RunContext& context = {});

// A scan of a listing held in memory, named atp.dat in its messages.
ScanResult scanListingText(std::string text, const ScanOptions& options = {}, const RunContext& context = {});

// The step with the lowest total among those without flags (the first of
// equals); null when there is none, or when the molecule's own flags make
// every energy of its scan meaningless (a net charge, a type without
// parameters).
const StepResult* bestStep(const ScanResult& result);

// "contact", "asterisks", "trial-bound" and "net-charge", "no-parameters",
// "non-flat": the names of the flags that are set, in that order.
std::vector<std::string> stepFlagNames(unsigned flags);
std::vector<std::string> moleculeFlagNames(unsigned flags);

}  // namespace packscan
