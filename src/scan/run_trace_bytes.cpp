#include "scan/run_trace_bytes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace packscan {
namespace {

// The version and the sizes of the values copied as they lie in memory: bytes
// of another build with another layout are refused, never misread.
std::string header() {
  return "packscan-trace/1/" + std::to_string(sizeof(TraceAtom)) + "/" + std::to_string(sizeof(InitialPlacement)) +
         "/" + std::to_string(sizeof(StepStarted)) + "/" + std::to_string(sizeof(TraceTrials)) + "/" +
         std::to_string(sizeof(TraceSummary)) + "\n";
}

template <typename T>
void put(std::string& out, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putFloats(std::string& out, const std::vector<float>& values) {
  put(out, static_cast<std::uint32_t>(values.size()));
  if (!values.empty()) out.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

struct Writer {
  std::string& out;

  template <typename T>
  void operator()(const T& entry) { put(out, entry); }
  void operator()(const TraceTypes& e) {
    put(out, e.NTYPE);
    putFloats(out, e.EPS);
    putFloats(out, e.RSTAR);
  }
  void operator()(const TracePlacement& e) {
    put(out, e.placement);
    put(out, e.NATOM);
    for (const auto* atoms : {&e.XC, &e.YC, &e.ZC}) putFloats(out, *atoms);
  }
  void operator()(const TraceStepEnd& e) {
    put(out, e.m);
    put(out, e.row);
    put(out, e.NATOM);
    for (const std::vector<float>& atoms : e.molecules) putFloats(out, atoms);
  }
};

struct Reader {
  std::string_view bytes;

  template <typename T>
  T take() {
    static_assert(std::is_trivially_copyable_v<T>);
    if (bytes.size() < sizeof(T)) throw TraceBytesError("the trace ends inside a value");
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    bytes.remove_prefix(sizeof value);
    return value;
  }
  std::vector<float> floats(std::size_t most) {
    const auto count = take<std::uint32_t>();
    if (count > most) throw TraceBytesError("the trace holds more values than the store has places");
    if (bytes.size() / sizeof(float) < count) throw TraceBytesError("the trace ends inside a list of values");
    std::vector<float> values(count);
    if (count > 0) std::memcpy(values.data(), bytes.data(), count * sizeof(float));
    bytes.remove_prefix(count * sizeof(float));
    return values;
  }
};

constexpr std::size_t kAtoms = static_cast<std::size_t>(kAtomSlots - 1);

void check(bool holds, const char* what) {
  if (!holds) throw TraceBytesError(std::string("the trace holds ") + what);
}
bool isAtomCount(std::int32_t NATOM) { return NATOM >= 0 && NATOM <= kAtomSlots - 1; }
bool isStep(int m) { return m >= 1 && m <= kOrientationSteps; }
// The atoms of one coordinate array: exactly NATOM of them.
std::vector<float> atomsOf(Reader& in, std::int32_t NATOM) {
  std::vector<float> atoms = in.floats(kAtoms);
  check(atoms.size() == static_cast<std::size_t>(NATOM), "a list of atoms that is not the molecule's");
  return atoms;
}

// Each entry is checked so that a replay stays within the store, its type
// table and the twelve steps.
template <typename T>
TraceEntry readPlain(Reader& in) {
  const T entry = in.take<T>();
  if constexpr (std::is_same_v<T, TraceAtom>) check(entry.j >= 1 && entry.j <= kAtomSlots - 1, "an atom outside the store");
  if constexpr (std::is_same_v<T, TraceMolecule>)
    check(isAtomCount(entry.NATOM) && entry.NTYPE >= 0 && entry.NTYPE <= kMaxTypes, "a molecule larger than the store");
  if constexpr (std::is_same_v<T, StepStarted>) check(isStep(entry.m), "a step outside the twelve");
  if constexpr (std::is_same_v<T, TraceTrials>) check(isStep(entry.m), "a step outside the twelve");
  return entry;
}

TraceEntry readOne(Reader& in) {
  const auto kind = in.take<std::uint8_t>();
  switch (kind) {
    case 0: return readPlain<TraceCell>(in);
    case 1: return readPlain<TraceAtom>(in);
    case 2: return readPlain<ExtentsFound>(in);
    case 3: return readPlain<TraceMolecule>(in);
    case 4: {
      TraceTypes types;
      types.NTYPE = in.take<std::int32_t>();
      check(types.NTYPE >= 0 && types.NTYPE <= kMaxTypes, "more types than the table has");
      types.EPS = in.floats(static_cast<std::size_t>(kMaxTypes));
      types.RSTAR = in.floats(static_cast<std::size_t>(kMaxTypes));
      check(types.EPS.size() == types.RSTAR.size(), "types with one parameter and not the other");
      return types;
    }
    case 5: {
      TracePlacement placement;
      // The one truth value among the copied values: a byte other than 0 or 1
      // would be no bool at all.
      const std::size_t flag = offsetof(InitialPlacement, edgesExchanged);
      check(in.bytes.size() <= flag || static_cast<unsigned char>(in.bytes[flag]) <= 1, "a truth value that is neither");
      placement.placement = in.take<InitialPlacement>();
      placement.NATOM = in.take<std::int32_t>();
      check(isAtomCount(placement.NATOM), "a molecule larger than the store");
      placement.XC = atomsOf(in, placement.NATOM);
      placement.YC = atomsOf(in, placement.NATOM);
      placement.ZC = atomsOf(in, placement.NATOM);
      return placement;
    }
    case 6: return readPlain<StepStarted>(in);
    case 7: return readPlain<TraceTrials>(in);
    case 8: {
      TraceStepEnd end;
      end.m = in.take<int>();
      check(isStep(end.m), "a step outside the twelve");
      end.row = in.take<TableRow>();
      end.NATOM = in.take<std::int32_t>();
      check(isAtomCount(end.NATOM), "a molecule larger than the store");
      for (std::vector<float>& atoms : end.molecules) atoms = atomsOf(in, end.NATOM);
      return end;
    }
    case 9: return readPlain<TraceSummary>(in);
    case 10: return readPlain<TraceWarning>(in);
    default: throw TraceBytesError("the trace holds an entry of an unknown kind");
  }
}

}  // namespace

std::string traceBytes(const RunTrace& trace) {
  static_assert(std::variant_size_v<TraceEntry> == 11, "a new kind of entry needs its bytes");
  std::string out = header();
  for (const TraceEntry& entry : trace.entries) {
    out.push_back(static_cast<char>(entry.index()));
    std::visit(Writer{out}, entry);
  }
  return out;
}

RunTrace traceFromBytes(std::string_view bytes) {
  const std::string expected = header();
  if (!bytes.starts_with(expected)) throw TraceBytesError("not a trace of this build of packscan");
  Reader in{bytes.substr(expected.size())};
  RunTrace trace;
  trace.kept = true;
  while (!in.bytes.empty()) trace.entries.push_back(readOne(in));
  return trace;
}

}  // namespace packscan
