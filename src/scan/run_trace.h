#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "model/cood.h"
#include "model/run_events.h"
#include "model/run_values.h"

namespace packscan {

// The events of a run kept as plain values, in the order they came, so that
// any observer (the file writer above all) can receive them again later,
// exactly as it would have during the run. Each entry holds what its event
// showed of the store at that moment and nothing more; the trials of a step
// stay in the scan's search path and are referred to by range.
struct TracedAtom {
  std::int32_t ITYPE = 0;
  float X = 0, Y = 0, Z = 0, Q = 0;
  Label NAME1{}, NAME2{};
};
struct TraceCell { std::array<float, 7> P{}; };
struct TraceAtom { int j = 0; TracedAtom atom; };
// The atoms are those of the TraceAtom entries before it.
struct TraceMolecule { std::int32_t NATOM = 0, NTYPE = 0; };
struct TraceTypes { std::int32_t NTYPE = 0; std::vector<float> EPS, RSTAR; };  // types 1..NTYPE (at most kMaxTypes)
struct TracePlacement {
  InitialPlacement placement;
  std::int32_t NATOM = 0;
  std::vector<float> XC, YC, ZC;  // the translated copy, atoms 1..NATOM from index 0
};
// Trials first .. first + count - 1 (from 0) of step m's search path.
struct TraceTrials { int m = 0; std::size_t first = 0, count = 0; };
struct TraceStepEnd {
  int m = 0;
  TableRow row;
  std::int32_t NATOM = 0;
  std::array<std::vector<float>, 9> molecules;  // X, Y, Z, XB, YB, ZB, XC, YC, ZC of atoms 1..NATOM
};
struct TraceSummary { std::array<TableRow, kOrientationSteps + 1> rows{}; };
struct TraceWarning { std::size_t index = 0; };  // into the scan's warnings

using TraceEntry = std::variant<TraceCell, TraceAtom, ExtentsFound, TraceMolecule, TraceTypes, TracePlacement,
                                StepStarted, TraceTrials, TraceStepEnd, TraceSummary, TraceWarning>;

struct RunTrace {
  bool kept = false;  // the scan was asked to keep it
  std::vector<TraceEntry> entries;
};

// Adds an event to the trace; a trial only extends the range of its step
// (its values go to that step's search path, which the caller keeps), a
// warning only its index.
void traceEvent(RunTrace& trace, const RunEvent& event, std::size_t trialIndex, std::size_t warningIndex);

// Hands the traced events to the observers of `context`, in their order.
// `paths` are the scan's search paths (step m at m - 1), `warnings` its warnings.
void replayTrace(const RunTrace& trace, const std::vector<SearchPath>& paths, const std::vector<RunWarning>& warnings,
                 const RunContext& context);

}  // namespace packscan
