#include "scan/run_trace.h"

#include <algorithm>
#include <memory>

namespace packscan {
namespace {

// Atoms 1..NATOM of one coordinate array, from index 0.
std::vector<float> atomsOf(const Coordinates& values, std::int32_t NATOM) {
  const auto count = static_cast<std::size_t>(std::clamp(NATOM, 0, kAtomSlots - 1));
  return std::vector<float>(values.begin() + 1, values.begin() + 1 + static_cast<std::ptrdiff_t>(count));
}

void putAtoms(Coordinates& values, const std::vector<float>& atoms) {
  std::copy(atoms.begin(), atoms.end(), values.begin() + 1);
}

struct Recorder {
  RunTrace& trace;
  std::size_t trialIndex;
  std::size_t warningIndex;

  void operator()(const CellRead& e) { trace.entries.push_back(TraceCell{e.cood->P}); }
  void operator()(const AtomRead& e) {
    const Cood& c = *e.cood;
    const int j = e.j;
    trace.entries.push_back(TraceAtom{j, {c.ITYPE[j], c.X[j], c.Y[j], c.Z[j], c.Q[j], c.NAME1[j], c.NAME2[j]}});
  }
  void operator()(const ExtentsFound& e) { trace.entries.push_back(e); }
  void operator()(const MoleculeRead& e) { trace.entries.push_back(TraceMolecule{e.NATOM, e.NTYPE}); }
  void operator()(const TypesAssigned& e) {
    TraceTypes types;
    types.NTYPE = e.NTYPE;
    for (std::int32_t t = 1; t <= e.NTYPE && t <= kMaxTypes; ++t) {
      types.EPS.push_back(e.types->EPS[static_cast<std::size_t>(t)]);
      types.RSTAR.push_back(e.types->RSTAR[static_cast<std::size_t>(t)]);
    }
    trace.entries.push_back(std::move(types));
  }
  void operator()(const PlacementMade& e) {
    const Cood& c = *e.cood;
    trace.entries.push_back(TracePlacement{*e.placement, e.NATOM, atomsOf(c.XC, e.NATOM), atomsOf(c.YC, e.NATOM),
                                           atomsOf(c.ZC, e.NATOM)});
  }
  void operator()(const StepStarted& e) { trace.entries.push_back(e); }
  void operator()(const TrialMade& e) {
    if (!trace.entries.empty()) {
      if (auto* trials = std::get_if<TraceTrials>(&trace.entries.back()); trials && trials->m == e.m) {
        ++trials->count;
        return;
      }
    }
    trace.entries.push_back(TraceTrials{e.m, trialIndex, 1});
  }
  void operator()(const StepFinished& e) {
    const Cood& c = *e.cood;
    TraceStepEnd end{e.m, e.row, e.NATOM, {}};
    const Coordinates* const arrays[9] = {&c.X, &c.Y, &c.Z, &c.XB, &c.YB, &c.ZB, &c.XC, &c.YC, &c.ZC};
    for (std::size_t k = 0; k < 9; ++k) end.molecules[k] = atomsOf(*arrays[k], e.NATOM);
    trace.entries.push_back(std::move(end));
  }
  void operator()(const ScanFinished& e) { trace.entries.push_back(TraceSummary{*e.rows}); }
  void operator()(const WarningRaised&) { trace.entries.push_back(TraceWarning{warningIndex}); }
};

// What the events of a replay point into: a store and a type table of its own.
struct ReplayState {
  Cood cood;
  TypeTable types;
};

struct Replayer {
  ReplayState& state;
  const std::vector<SearchPath>& paths;
  const std::vector<RunWarning>& warnings;
  const RunContext& context;

  void operator()(const TraceCell& e) {
    state.cood.P = e.P;
    report(context, CellRead{&state.cood});
  }
  void operator()(const TraceAtom& e) {
    Cood& c = state.cood;
    const auto j = static_cast<std::size_t>(e.j);
    c.ITYPE[j] = e.atom.ITYPE;
    c.X[j] = e.atom.X;
    c.Y[j] = e.atom.Y;
    c.Z[j] = e.atom.Z;
    c.Q[j] = e.atom.Q;
    c.NAME1[j] = e.atom.NAME1;
    c.NAME2[j] = e.atom.NAME2;
    report(context, AtomRead{&c, e.j});
  }
  void operator()(const ExtentsFound& e) { report(context, e); }
  void operator()(const TraceMolecule& e) { report(context, MoleculeRead{&state.cood, e.NATOM, e.NTYPE}); }
  void operator()(const TraceTypes& e) {
    for (std::size_t k = 0; k < e.EPS.size(); ++k) {
      state.types.EPS[k + 1] = e.EPS[k];
      state.types.RSTAR[k + 1] = e.RSTAR[k];
    }
    report(context, TypesAssigned{&state.types, e.NTYPE});
  }
  void operator()(const TracePlacement& e) {
    putAtoms(state.cood.XC, e.XC);
    putAtoms(state.cood.YC, e.YC);
    putAtoms(state.cood.ZC, e.ZC);
    report(context, PlacementMade{&e.placement, &state.cood, e.NATOM});
  }
  void operator()(const StepStarted& e) { report(context, e); }
  void operator()(const TraceTrials& e) {
    const SearchPath& path = paths.at(static_cast<std::size_t>(e.m - 1));
    for (std::size_t k = e.first; k < e.first + e.count; ++k) {
      const SearchTrial& t = path.at(k);
      report(context, TrialMade{e.m, t.A, t.B, t.RXB, t.total, t.FLAGA, t.FLAGB, t.FLAGR});
    }
  }
  void operator()(const TraceStepEnd& e) {
    Cood& c = state.cood;
    Coordinates* const arrays[9] = {&c.X, &c.Y, &c.Z, &c.XB, &c.YB, &c.ZB, &c.XC, &c.YC, &c.ZC};
    for (std::size_t k = 0; k < 9; ++k) putAtoms(*arrays[k], e.molecules[k]);
    report(context, StepFinished{e.m, e.row, &c, e.NATOM});
  }
  void operator()(const TraceSummary& e) { report(context, ScanFinished{&e.rows}); }
  void operator()(const TraceWarning& e) { report(context, WarningRaised{&warnings.at(e.index)}); }
};

}  // namespace

void traceEvent(RunTrace& trace, const RunEvent& event, std::size_t trialIndex, std::size_t warningIndex) {
  std::visit(Recorder{trace, trialIndex, warningIndex}, event);
}

void replayTrace(const RunTrace& trace, const std::vector<SearchPath>& paths, const std::vector<RunWarning>& warnings,
                 const RunContext& context) {
  const auto state = std::make_unique<ReplayState>();
  for (const TraceEntry& entry : trace.entries) std::visit(Replayer{*state, paths, warnings, context}, entry);
}

}  // namespace packscan
