// Reads result.json with nlohmann/json's event parser: the search paths go
// straight into the result, value by value, and everything else into a small
// document that is then checked field by field.
#include "result/result_read.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>

#include "energy/type_table.h"
#include "model/diagnostics.h"
#include "recio/content_hash.h"
#include "result/result_file.h"
#include "search/pattern_search.h"

namespace packscan {
namespace {

using Json = nlohmann::json;

// What is wrong with a file, for the reader's problem.
struct Malformed {
  std::string what;
};

[[noreturn]] void malformed(std::string what) { throw Malformed{std::move(what)}; }

// The columns of a step's search path as the file gives them.
constexpr const char* kColumns[] = {"a", "b", "rx", "total", "flag_a", "flag_b", "flag_rx"};
constexpr std::size_t kColumnCount = std::size(kColumns);
// Anything but a search path is a few thousand values; more is no result file.
constexpr std::size_t kMaxValues = 1'000'000;

struct StepColumns {
  std::array<bool, kColumnCount> given{};
  SearchPath path;
  std::array<std::size_t, kColumnCount> filled{};
};

// Builds the document, except the values of steps[k].search.<column>, which
// go to `columns` at once.
struct Builder {
  Json root;
  std::vector<Json*> open;         // the containers being filled, innermost last
  std::vector<std::string> names;  // the member name each open container was given ("" in an array)
  std::string name;                // of the member whose value comes next
  std::size_t values = 0;
  std::vector<StepColumns> columns;
  int column = -1;  // the column being read, or -1
  std::string problem;

  bool add(Json value) {
    if (++values > kMaxValues) return fail("more values than any result holds");
    if (open.empty()) {
      root = std::move(value);
      return true;
    }
    Json& container = *open.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
    } else {
      container[name] = std::move(value);
    }
    return true;
  }
  Json* added() {
    Json& container = *open.back();
    return container.is_array() ? &container.back() : &container[name];
  }
  bool begin(Json value) {
    const bool top = open.empty();
    const std::string given = top || open.back()->is_array() ? "" : name;
    if (!add(std::move(value))) return false;
    open.push_back(top ? &root : added());
    names.push_back(given);
    return true;
  }
  bool fail(std::string what) {
    if (problem.empty()) problem = std::move(what);
    return false;
  }

  // steps[k].search.<column>: the root, the steps array, step k, its search.
  bool entersColumn() {
    if (open.size() != 4 || names[1] != "steps" || names[3] != "search" || !open[2]->is_object()) return false;
    for (std::size_t c = 0; c < kColumnCount; ++c) {
      if (name != kColumns[c]) continue;
      const std::size_t step = open[1]->size() - 1;
      if (columns.size() <= step) columns.resize(step + 1);
      if (columns[step].given[c]) return fail("steps[" + std::to_string(step) + "].search." + name + " twice");
      columns[step].given[c] = true;
      column = static_cast<int>(c);
      return true;
    }
    return false;
  }
  bool columnValue(float real, bool integral, long long integer) {
    StepColumns& step = columns.back();
    const auto c = static_cast<std::size_t>(column);
    std::size_t& k = step.filled[c];
    if (k == static_cast<std::size_t>(kTrialBound)) return fail("a search path longer than the trial bound");
    if (step.path.size() <= k) step.path.resize(k + 1);
    SearchTrial& t = step.path[k++];
    if (c >= 4) {
      if (!integral || integer < -1 || integer > 2) return fail(std::string("a search flag that is not -1, 0, 1 or 2"));
      (c == 4 ? t.FLAGA : c == 5 ? t.FLAGB : t.FLAGR) = static_cast<std::int8_t>(integer);
      return true;
    }
    (c == 0 ? t.A : c == 1 ? t.B : c == 2 ? t.RXB : t.total) = real;
    return true;
  }

  bool null() { return column >= 0 ? fail("null in a search path") : add(nullptr); }
  bool boolean(bool value) { return column >= 0 ? fail("a boolean in a search path") : add(value); }
  bool number_integer(Json::number_integer_t value) {
    return column >= 0 ? columnValue(static_cast<float>(value), true, value) : add(value);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    const long long integer = value > 2 ? 3 : static_cast<long long>(value);
    return column >= 0 ? columnValue(static_cast<float>(value), true, integer) : add(value);
  }
  bool number_float(Json::number_float_t value, const std::string& text) {
    if (column < 0) return add(value);
    float real = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), real);
    if (error != std::errc() || end != text.data() + text.size()) return fail("a real beyond the 32-bit range in a search path");
    return columnValue(real, false, 0);
  }
  bool string(std::string& value) {
    if (column < 0) return add(value);
    if (value == "inf") return columnValue(std::numeric_limits<float>::infinity(), false, 0);
    if (value == "-inf") return columnValue(-std::numeric_limits<float>::infinity(), false, 0);
    if (value == "nan") return columnValue(std::numeric_limits<float>::quiet_NaN(), false, 0);
    if (value == "-nan") return columnValue(-std::numeric_limits<float>::quiet_NaN(), false, 0);
    return fail("a text in a search path");
  }
  bool binary(Json::binary_t&) { return fail("binary data"); }
  bool start_object(std::size_t) { return column >= 0 ? fail("an object in a search path") : begin(Json::object()); }
  bool key(std::string& member) {
    name = member;
    return true;
  }
  bool end_object() {
    open.pop_back();
    names.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    if (column >= 0) return fail("an array in a search path");
    if (entersColumn()) return true;
    if (!problem.empty()) return false;
    return begin(Json::array());
  }
  bool end_array() {
    if (column >= 0) {
      column = -1;
      return true;
    }
    open.pop_back();
    names.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) {
    const std::string what = error.what();
    return fail("not JSON at byte " + std::to_string(position) + " (" + what.substr(what.find(' ') + 1) + ")");
  }
};

const Json& member(const Json& object, const char* name, const std::string& where) {
  if (!object.is_object()) malformed(where + " is not an object");
  const auto found = object.find(name);
  if (found == object.end()) malformed(where.empty() ? "\"" + std::string(name) + "\" is missing"
                                                     : where + " has no \"" + name + "\"");
  return *found;
}

std::string child(const std::string& where, const char* name) { return where.empty() ? name : where + "." + name; }

double realOf(const Json& value, const std::string& where) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (text == "inf") return std::numeric_limits<double>::infinity();
    if (text == "-inf") return -std::numeric_limits<double>::infinity();
    if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (text == "-nan") return -std::numeric_limits<double>::quiet_NaN();
  }
  malformed(where + " is not a real");
}

double realAt(const Json& object, const char* name, const std::string& where) {
  return realOf(member(object, name, where), child(where, name));
}

float floatAt(const Json& object, const char* name, const std::string& where) {
  const double value = realAt(object, name, where);
  // A finite double beyond the float range is no float this program wrote.
  if (std::isfinite(value) && std::abs(value) > std::numeric_limits<float>::max()) malformed(child(where, name) + " is beyond the 32-bit range");
  return static_cast<float>(value);
}

long long integerAt(const Json& object, const char* name, const std::string& where, long long least, long long most) {
  const Json& value = member(object, name, where);
  if (!value.is_number_integer()) malformed(child(where, name) + " is not an integer");
  const long long number = value.is_number_unsigned() && value.get<unsigned long long>() > static_cast<unsigned long long>(most)
                               ? most + 1
                               : value.get<long long>();
  if (number < least || number > most)
    malformed(child(where, name) + " is outside " + std::to_string(least) + ".." + std::to_string(most));
  return number;
}

// A string of the file: one byte per character, U+0000..U+00FF.
std::string bytesOf(const Json& value, const std::string& where) {
  if (!value.is_string()) malformed(where + " is not a text");
  const std::string& utf8 = value.get_ref<const std::string&>();
  std::string bytes;
  for (std::size_t k = 0; k < utf8.size(); ++k) {
    const auto lead = static_cast<unsigned char>(utf8[k]);
    if (lead < 0x80) {
      bytes += static_cast<char>(lead);
    } else if ((lead == 0xc2 || lead == 0xc3) && k + 1 < utf8.size()) {
      bytes += static_cast<char>(((lead & 0x03u) << 6) | (static_cast<unsigned char>(utf8[++k]) & 0x3fu));
    } else {
      malformed(where + " holds a character beyond U+00FF");
    }
  }
  return bytes;
}

std::string textAt(const Json& object, const char* name, const std::string& where) {
  return bytesOf(member(object, name, where), child(where, name));
}

Label labelAt(const Json& object, const char* name, const std::string& where) {
  const std::string text = textAt(object, name, where);
  if (text.size() != 4) malformed(child(where, name) + " is not a label of 4 characters");
  return makeLabel(text);
}

bool booleanAt(const Json& object, const char* name, const std::string& where) {
  const Json& value = member(object, name, where);
  if (!value.is_boolean()) malformed(child(where, name) + " is not true or false");
  return value.get<bool>();
}

const Json& arrayAt(const Json& object, const char* name, const std::string& where) {
  const Json& value = member(object, name, where);
  if (!value.is_array()) malformed(child(where, name) + " is not an array");
  return value;
}

std::vector<std::string> namesAt(const Json& object, const char* name, const std::string& where) {
  std::vector<std::string> names;
  for (const Json& item : arrayAt(object, name, where)) names.push_back(bytesOf(item, child(where, name)));
  return names;
}

std::string indexed(const std::string& where, std::size_t k) { return where + "[" + std::to_string(k) + "]"; }

ScanPoint pointAt(const Json& object, const char* name, const std::string& where) {
  const Json& p = member(object, name, where);
  const std::string at = child(where, name);
  return {floatAt(p, "a", at), floatAt(p, "b", at), floatAt(p, "rx", at),
          floatAt(p, "e_ab", at), floatAt(p, "e_ac", at), floatAt(p, "total", at)};
}

// An atom index of the file (from 0, or null) as the library counts (from 1, 0 for none).
int atomAt(const Json& object, const char* name, const std::string& where, int atoms) {
  if (member(object, name, where).is_null()) return 0;
  return static_cast<int>(integerAt(object, name, where, 0, atoms - 1)) + 1;
}

Contact contactAt(const Json& object, const char* name, const std::string& where, int atoms) {
  const Json& c = member(object, name, where);
  if (c.is_null()) return {};
  const std::string at = child(where, name);
  Contact contact{atomAt(c, "atom_a", at, atoms), atomAt(c, "atom_copy", at, atoms), floatAt(c, "distance", at)};
  if (contact.atomA == 0 || contact.atomCopy == 0) malformed(at + " names no pair of atoms");
  return contact;
}

PairEnergy pairAt(const Json& object, const char* name, const std::string& where) {
  const Json& e = member(object, name, where);
  const std::string at = child(where, name);
  return {floatAt(e, "evdw", at), floatAt(e, "ecoul", at), floatAt(e, "total", at)};
}

void readMolecule(const Json& root, ScanResult& r) {
  const Json& molecule = member(root, "molecule", "");
  if (molecule.is_null()) return;
  r.moleculeRead = true;
  const Json& cell = arrayAt(molecule, "cell", "molecule");
  if (cell.size() != 6) malformed("molecule.cell does not hold 6 values");
  for (std::size_t k = 0; k < 6; ++k) r.molecule.P[k + 1] = static_cast<float>(realOf(cell[k], indexed("molecule.cell", k)));
  const Json& atoms = arrayAt(molecule, "atoms", "molecule");
  if (atoms.size() > static_cast<std::size_t>(kMaxAtoms)) malformed("molecule.atoms holds more than 100 atoms");
  Cood& c = r.molecule;
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    const std::string at = indexed("molecule.atoms", k);
    const std::size_t j = k + 1;
    c.NAME1[j] = labelAt(atoms[k], "label", at);
    c.NAME2[j] = labelAt(atoms[k], "element", at);
    c.ITYPE[j] = static_cast<std::int32_t>(integerAt(atoms[k], "type", at, -999, 9999));
    c.X[j] = floatAt(atoms[k], "x", at);
    c.Y[j] = floatAt(atoms[k], "y", at);
    c.Z[j] = floatAt(atoms[k], "z", at);
    c.Q[j] = floatAt(atoms[k], "q", at);
  }
  const Json& run = member(root, "run", "");
  RunParameters& p = r.run;
  p.NATOM = static_cast<std::int32_t>(integerAt(run, "natom", "run", 0, kMaxAtoms));
  if (static_cast<std::size_t>(p.NATOM) != atoms.size()) malformed("run.natom is not the number of atoms");
  p.NTYPE = static_cast<std::int32_t>(integerAt(run, "ntype", "run", 1, 9999));
  float* const reals[] = {&p.FAI, &p.DFAI, &p.THETA, &p.B0, &p.VV, &p.VL, &p.VVP2, &p.VLP2,
                          &p.RX, &p.RY, &p.RZ, &p.THETAU, &p.SGNIN, &p.SGN, &p.TX};
  const char* const names[] = {"fai", "dfai", "theta", "b0", "vv", "vl", "vvp2", "vlp2",
                               "rx", "ry", "rz", "thetau", "sgnin", "sgn", "tx"};
  for (std::size_t k = 0; k < std::size(reals); ++k) *reals[k] = floatAt(run, names[k], "run");

  const Json& placement = member(root, "placement", "");
  InitialPlacement& i = r.placement;
  float* const placed[] = {&i.RX, &i.RY, &i.RZ, &i.THETAU, &i.SGN, &i.CH, &i.SH, &i.RY0, &i.RZ0,
                           &i.DELTA, &i.P1, &i.AI, &i.BMIN, &i.BI, &i.TX, &i.TY, &i.TZ};
  const char* const placedNames[] = {"rx", "ry", "rz", "thetau", "sgn", "ch", "sh", "ry0", "rz0",
                                     "delta", "p1", "ai", "bmin", "bi", "tx", "ty", "tz"};
  for (std::size_t k = 0; k < std::size(placed); ++k) *placed[k] = floatAt(placement, placedNames[k], "placement");
  i.edgesExchanged = booleanAt(placement, "edges_exchanged", "placement");
  i.EAB = pairAt(placement, "e_ab", "placement");
  i.EAC = pairAt(placement, "e_ac", "placement");

  const Json& verdict = member(root, "verdict", "");
  MoleculeVerdict& v = r.moleculeVerdict;
  v.formula = textAt(verdict, "formula", "verdict");
  v.atoms = static_cast<int>(integerAt(verdict, "atoms", "verdict", 0, kMaxAtoms));
  v.heavyAtoms = static_cast<int>(integerAt(verdict, "heavy_atoms", "verdict", 0, kMaxAtoms));
  v.netCharge = realAt(verdict, "net_charge", "verdict");
  v.planeRms = realAt(verdict, "plane_rms", "verdict");
  const std::optional<unsigned> flags = moleculeFlagsNamed(namesAt(verdict, "flags", "verdict"));
  if (!flags) malformed("verdict.flags names a flag that is none");
  v.flags = *flags;
}

void readSteps(const Json& root, std::vector<StepColumns>& columns, ScanResult& r) {
  const Json& steps = arrayAt(root, "steps", "");
  if (steps.size() > static_cast<std::size_t>(kOrientationSteps)) malformed("steps holds more than 12 steps");
  if (!steps.empty() && !r.moleculeRead) malformed("steps without a molecule");
  std::size_t withPaths = 0;
  for (std::size_t k = 0; k < steps.size(); ++k) {
    const std::string at = indexed("steps", k);
    const Json& s = steps[k];
    StepResult step;
    step.step = static_cast<int>(integerAt(s, "step", at, static_cast<long long>(k) + 1, static_cast<long long>(k) + 1));
    step.FAI = floatAt(s, "fai", at);
    step.start = pointAt(s, "start", at);
    step.best = pointAt(s, "best", at);
    step.trials = integerAt(s, "trials", at, 0, kTrialBound);
    step.bestTrial = integerAt(s, "best_trial", at, -1, step.trials);
    step.closestAB = contactAt(s, "closest_ab", at, r.run.NATOM);
    step.closestAC = contactAt(s, "closest_ac", at, r.run.NATOM);
    const std::optional<unsigned> flags = stepFlagsNamed(namesAt(s, "flags", at));
    if (!flags) malformed(at + ".flags names a flag that is none");
    step.flags = *flags;
    r.steps.push_back(step);
    if (k >= columns.size()) continue;
    const StepColumns& path = columns[k];
    const bool any = std::find(path.given.begin(), path.given.end(), true) != path.given.end();
    if (!any) continue;
    for (std::size_t c = 0; c < kColumnCount; ++c)
      if (!path.given[c] || path.filled[c] != static_cast<std::size_t>(step.trials))
        malformed(at + ".search." + kColumns[c] + " does not hold one value per trial");
    ++withPaths;
  }
  if (withPaths == 0) return;
  if (withPaths != steps.size()) malformed("some steps have a search path and some do not");
  for (std::size_t k = 0; k < steps.size(); ++k) r.searchPaths.push_back(std::move(columns[k].path));
}

void readWarnings(const Json& root, ScanResult& r) {
  const Json& warnings = arrayAt(root, "warnings", "");
  const int atoms = r.moleculeRead ? r.run.NATOM : kMaxAtoms;
  for (std::size_t k = 0; k < warnings.size(); ++k) {
    const std::string at = indexed("warnings", k);
    const Json& w = warnings[k];
    RunWarning warning{};
    const std::optional<WarningKind> kind = warningKindNamed(textAt(w, "kind", at));
    if (!kind) malformed(at + ".kind is no kind of warning");
    warning.kind = *kind;
    warning.step = member(w, "step", at).is_null() ? 0 : static_cast<int>(integerAt(w, "step", at, 1, kOrientationSteps));
    warning.line = member(w, "line", at).is_null() ? 0 : static_cast<int>(integerAt(w, "line", at, 1, 1 << 30));
    warning.atomA = atomAt(w, "atom_a", at, atoms);
    warning.atomCopy = atomAt(w, "atom_copy", at, atoms);
    if (member(w, "copy", at).is_null()) {
      warning.copy = ' ';
    } else {
      const std::string copy = textAt(w, "copy", at);
      if (copy != "A" && copy != "B" && copy != "C") malformed(at + ".copy is none of A, B and C");
      warning.copy = copy[0];
    }
    warning.value = realAt(w, "value", at);
    warning.text = textAt(w, "text", at);
    r.warnings.push_back(std::move(warning));
  }
}

ResultFileRead readDocument(Builder& events) {
  ResultFileRead read;
  ScanResult r;
  const Json& root = events.root;
  if (!root.is_object()) malformed("not a JSON object");
  const auto format = root.find("format");
  if (format == root.end() || !format->is_string() || format->get<std::string>() != kResultFormat)
    malformed(std::string("not a result file of packscan (no \"format\": \"") + kResultFormat + "\")");
  const Json& version = member(root, "version", "");
  if (!version.is_number_integer() || version.get<long long>() != kResultVersion)
    malformed("a result file of version " + version.dump() + "; this packscan reads version " +
              std::to_string(kResultVersion));
  const Json& input = member(root, "input", "");
  r.input.name = textAt(input, "name", "input");
  r.input.size = integerAt(input, "size", "input", 0, std::numeric_limits<long long>::max());
  const std::string digest = textAt(input, "digest", "input");
  const auto [end, error] = std::from_chars(digest.data(), digest.data() + digest.size(), r.input.digest, 16);
  if (digest.size() != 16 || error != std::errc() || end != digest.data() + digest.size())
    malformed("input.digest is not 16 hexadecimal digits");
  r.input.known = true;
  const std::optional<ElementTable> elements = elementTableNamed(textAt(root, "elements", ""));
  if (!elements) malformed("elements names no element table");
  r.elements = *elements;
  readMolecule(root, r);
  readSteps(root, events.columns, r);
  readWarnings(root, r);
  const Json& failure = member(root, "failure", "");
  if (!failure.is_null()) {
    const std::optional<FailureKind> kind = failureKindNamed(textAt(failure, "kind", "failure"));
    if (!kind) malformed("failure.kind is no kind of failure");
    r.failure = RunFailure{*kind, textAt(failure, "message", "failure")};
    read.exitStatus = static_cast<int>(integerAt(failure, "exit_status", "failure", 0, 255));
  }
  read.result = std::move(r);
  return read;
}

bool sameReal(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  return a == b && std::signbit(a) == std::signbit(b);
}

std::string flagList(unsigned flags) {
  std::string text;
  for (const std::string& name : moleculeFlagNames(flags)) text += (text.empty() ? "" : ", ") + name;
  return "[" + text + "]";
}

// What a run's result holds together: a run that did not fail read its
// molecule and made twelve steps; a failure ends a run before its molecule
// is placed; the verdict is the one its atoms make.
void checkWhole(const ResultFileRead& read) {
  const ScanResult& r = *read.result;
  if (!r.failure) {
    if (r.steps.size() != static_cast<std::size_t>(kOrientationSteps))
      malformed("holds " + std::to_string(r.steps.size()) + " steps, and a run that did not fail has " +
                std::to_string(kOrientationSteps));
    if (!r.moleculeRead) malformed("\"molecule\" is null, and a run that did not fail read one");
  } else {
    if (r.failure->kind != FailureKind::Input && r.failure->kind != FailureKind::UnitRecord)
      malformed("failure.kind is no kind of failure a result holds");
    if (!r.steps.empty() || r.moleculeRead)
      malformed("holds a molecule or steps beside a failure, which ends a run before it places the molecule");
  }
  if (!r.moleculeRead) return;
  const auto types = std::make_unique<TypeTable>();
  const bool everyTypeHasParameters = assignTypeParameters(r.molecule, r.run, *types, RunContext{}, r.elements);
  const MoleculeVerdict made = judgeMolecule(r.molecule, r.run.NATOM, everyTypeHasParameters);
  const MoleculeVerdict& v = r.moleculeVerdict;
  const std::string but = ", but the atoms make ";
  if (v.formula != made.formula)
    malformed("verdict.formula is \"" + escapeUnprintable(v.formula) + "\"" + but + "\"" +
              escapeUnprintable(made.formula) + "\"");
  if (v.atoms != made.atoms) malformed("verdict.atoms is " + std::to_string(v.atoms) + but + std::to_string(made.atoms));
  if (v.heavyAtoms != made.heavyAtoms)
    malformed("verdict.heavy_atoms is " + std::to_string(v.heavyAtoms) + but + std::to_string(made.heavyAtoms));
  if (!sameReal(v.netCharge, made.netCharge))
    malformed("verdict.net_charge is " + realText(v.netCharge) + but + realText(made.netCharge));
  if (!sameReal(v.planeRms, made.planeRms))
    malformed("verdict.plane_rms is " + realText(v.planeRms) + but + realText(made.planeRms));
  if (v.flags != made.flags) malformed("verdict.flags are " + flagList(v.flags) + but + flagList(made.flags));
}

// Reads up to `size` more bytes of the text into `into`; 0 at its end.
using TextReader = std::function<std::size_t(char* into, std::size_t size)>;

// Where the text first differs from what packscan writes for the result it
// reads as, or "" where it is that text to the byte. The writer is
// deterministic, so any other spelling of the same values (blanks, line
// ends, the order of members, a member twice, a real written otherwise, a
// byte order mark) is a file no run wrote.
std::string differenceFromWriter(const ResultFileRead& read, const TextReader& more) {
  std::string problem;
  std::size_t line = 1, column = 1;
  std::string given;
  forEachResultPiece(*read.result, read.exitStatus, [&](std::string_view written) {
    if (!problem.empty()) return;
    given.resize(written.size());
    std::size_t got = 0;
    while (got < written.size()) {
      const std::size_t n = more(given.data() + got, written.size() - got);
      if (n == 0) break;
      got += n;
    }
    for (std::size_t k = 0; k < written.size(); ++k) {
      if (k < got && given[k] == written[k]) {
        column = written[k] == '\n' ? 1 : column + 1;
        line += written[k] == '\n';
        continue;
      }
      auto shown = [](std::string_view text) {
        if (text.empty() || text[0] == '\n') return std::string("the line's end");
        return "\"" + escapeUnprintable(text.substr(0, std::min<std::size_t>({text.size(), 24, text.find('\n')}))) + "\"";
      };
      problem = "line " + std::to_string(line) + " is not as packscan writes it: at column " + std::to_string(column) +
                (k < got ? " it holds " + shown(std::string_view(given).substr(k, got - k)) : std::string(" it ends")) +
                " where a run writes " + shown(written.substr(k));
      return;
    }
  });
  char extra = 0;
  if (problem.empty() && more(&extra, 1) != 0)
    problem = "line " + std::to_string(line) + " is not as packscan writes it: the file goes on after the result";
  return problem;
}

constexpr std::string_view kByteOrderMark = "\xef\xbb\xbf";

// The result of a text the parser went through, checked whole and against
// the writer's text; `problem` without the name.
ResultFileRead readParsed(bool parsed, Builder& events, const TextReader& again) {
  if (!parsed || !events.problem.empty()) return {std::nullopt, 0, events.problem.empty() ? "not JSON" : events.problem};
  try {
    ResultFileRead read = readDocument(events);
    checkWhole(read);
    const std::string different = differenceFromWriter(read, again);
    if (!different.empty()) malformed(different);
    return read;
  } catch (const Malformed& m) {
    return {std::nullopt, 0, m.what};
  } catch (const nlohmann::json::exception& e) {
    return {std::nullopt, 0, e.what()};
  }
}

}  // namespace

ResultFileRead readResultText(std::string_view text, const std::string& name) {
  ResultFileRead read;
  if (text.starts_with(kByteOrderMark)) {
    read.problem = "starts with a byte order mark, which packscan never writes";
  } else {
    Builder events;
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &events);
    std::size_t at = 0;
    read = readParsed(parsed, events, [&](char* into, std::size_t size) {
      const std::size_t n = std::min(size, text.size() - at);
      std::memcpy(into, text.data() + at, n);
      at += n;
      return n;
    });
  }
  if (!read.result) read.problem = name + ": " + read.problem;
  return read;
}

ResultFileRead readResultFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {std::nullopt, 0, path + ": cannot read: " + std::strerror(errno), true};
  char head[3] = {};
  in.read(head, 3);
  if (in.gcount() == 3 && std::string_view(head, 3) == kByteOrderMark)
    return {std::nullopt, 0, path + ": starts with a byte order mark, which packscan never writes"};
  in.clear();
  in.seekg(0);
  Builder events;
  const bool parsed = Json::sax_parse(in, &events);
  if (in.bad()) return {std::nullopt, 0, path + ": cannot read: " + std::strerror(errno), true};
  // The text is read a second time to compare it with the writer's, piece by
  // piece, so that a large result is never held whole as text.
  std::ifstream again(path, std::ios::binary);
  ResultFileRead read = readParsed(parsed, events, [&](char* into, std::size_t size) {
    again.read(into, static_cast<std::streamsize>(size));
    return static_cast<std::size_t>(again.gcount());
  });
  if (again.bad()) return {std::nullopt, 0, path + ": cannot read: " + std::strerror(errno), true};
  if (!read.result) read.problem = path + ": " + read.problem;
  return read;
}

}  // namespace packscan
