#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "model/cood.h"
#include "model/diagnostics.h"
#include "model/run_values.h"

namespace packscan {

// What a warning is about. The message text says it for a person; the other
// fields of RunWarning say it for a program.
enum class WarningKind {
  ImpliedDecimals,  // a listing field read with implied decimals: line, value = the value read
  MissingMarker,    // a section marker of the listing not found: line = the line used instead
  AtomsLeftOut,     // the first atom table holds more than kMaxAtoms atoms
  UnitRecord,       // no unit record candidate is acceptable: line = the one used
  NetCharge,        // the charges do not sum to 0: value = the net charge (e)
  NoParameters,     // a type without van der Waals parameters: value = the type number
  TrialBound,       // a step's search stopped at its bound: step, value = the trials made
  CloseContact,     // atoms too close at a step's best point: step, atoms, copy, value = distance (angstrom)
  Asterisks,        // a step's rows print asterisks: step
  UnitSlip,         // the coordinates look like another unit than Å: atoms, copy 'A', value = closest distance
  AtomsTooClose,    // two atoms of A closer than any two of a molecule: atoms, copy 'A', value = their distance
  Fragments,        // A's atoms form several fragments: value = how many
  NoAtoms,          // the first atom table holds no atom: line = the line that ends it
  IntramolecularContact,  // two atoms of A clash across a torsion: atoms, copy 'A', value = their distance
};

// "implied-decimals", "missing-marker", "atoms-left-out", "unit-record",
// "net-charge", "no-parameters", "trial-bound", "contact", "asterisks",
// "unit-slip", "atoms-too-close", "fragments", "no-atoms", "intramolecular-contact"; and
// the kind a name gives (nullopt for a name that is none).
const char* warningKindName(WarningKind kind);
std::optional<WarningKind> warningKindNamed(std::string_view name);

struct RunWarning {
  WarningKind kind;
  int step = 0;       // orientation step 1..12; 0 for the whole run
  int line = 0;       // line of atp.dat; 0 when none
  int atomA = 0;      // atom of A (close contacts)
  int atomCopy = 0;   // atom of the copy (close contacts)
  char copy = ' ';    // 'B' or 'C' (close contacts); 'A' when both atoms are of A
  double value = 0;   // see WarningKind
  std::string text;   // the message, without the "packscan: warning: " of the program's line
};

// What a run reports while it computes, in the order it happens. The
// calculation writes no file: the report and coordinate files are written by
// one observer of these events, the in-memory result is gathered by another.
// The pointers stay valid only during the call.
struct CellRead { const Cood* cood; };                   // cood->P(1..6)
struct AtomRead { const Cood* cood; int j; };            // atom j of the coordinate block
struct ExtentsFound { float VV, VL, THETA; };            // the coordinate block is read
struct MoleculeRead { const Cood* cood; std::int32_t NATOM, NTYPE; };  // molecule A as read, its type count
struct TypesAssigned { const TypeTable* types; std::int32_t NTYPE; };
// The first placement, with the translated copy in cood->XC, YC, ZC.
struct PlacementMade { const InitialPlacement* placement; const Cood* cood; std::int32_t NATOM; };
struct StepStarted { int m; float FAI, Y00, X00; TableRow start; };
struct TrialMade { int m; float A, B, RXB, ENEW; std::int32_t FLAGA, FLAGB, FLAGR; };
// The end of step m: its result row and the molecules A, B and C as the
// search's last trial left them (cood->X.., XB.., XC..).
struct StepFinished { int m; TableRow row; const Cood* cood; std::int32_t NATOM; };
// The summary rows: rows[m] that of step m = 1..12, rows[0] the closing row.
struct ScanFinished { const std::array<TableRow, kOrientationSteps + 1>* rows; };
struct WarningRaised { const RunWarning* warning; };

using RunEvent = std::variant<CellRead, AtomRead, ExtentsFound, MoleculeRead, TypesAssigned, PlacementMade,
                              StepStarted, TrialMade, StepFinished, ScanFinished, WarningRaised>;

// One receiver of a run's events.
struct RunObserver {
  void (*notify)(const RunEvent& event, void* context) = nullptr;
  void* context = nullptr;
};

// How a caller ends a scan early: another thread sets `requested`, or `poll`
// (called on the scan's own thread at the same checks) returns true. The scan
// looks every kStopCheckTrials search trials, about every 10 ms for a
// 100-atom molecule, and then ends with a failure of kind Stopped.
struct ScanStop {
  const std::atomic<bool>* requested = nullptr;
  bool (*poll)(void* context) = nullptr;
  void* context = nullptr;
};
inline constexpr std::int64_t kStopCheckTrials = 256;

// What every phase of a run is handed: where its events go, whether it
// checks its results and how it may be stopped. It belongs to one run, so
// runs never share it.
struct RunContext {
  static constexpr int kMaxObservers = 4;
  std::array<RunObserver, kMaxObservers> observers{};
  int observerCount = 0;
  ResultChecks checks = ResultChecks::On;
  const ScanStop* stop = nullptr;
};

// Adds an observer; at most kMaxObservers.
void addObserver(RunContext& context, RunObserver observer);

// Hands the event to every observer, in the order they were added.
void report(const RunContext& context, const RunEvent& event);

// Throws RunFailure of kind Stopped when the context's stop asks for it.
void checkStop(const RunContext& context);

// Reports a warning (a WarningRaised event).
void warn(const RunContext& context, const RunWarning& warning);

// An observer that prints each warning to the sink, as a program's line.
// The sink must outlive the run.
RunObserver warningPrinter(const MessageSink& sink);

}  // namespace packscan
