// Writes result.json by hand, field by field in a fixed order, so that its
// bytes depend on the scan alone.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string_view>

#include "model/diagnostics.h"
#include "recio/content_hash.h"
#include "result/result_file.h"

namespace packscan {
namespace {

template <typename Real>
void appendShortest(std::string& out, Real value) {
  if (std::isnan(value)) {
    out += std::signbit(value) ? "\"-nan\"" : "\"nan\"";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "\"-inf\"" : "\"inf\"";
    return;
  }
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  out.append(text, end);
  // "4" and "-0" would read as integers, and -0 lose its sign.
  if (std::string_view(text, static_cast<std::size_t>(end - text)).find_first_of(".e") == std::string_view::npos)
    out += ".0";
}

template <typename Real>
std::string shortest(Real value) {
  std::string text;
  appendShortest(text, value);
  return text;
}

// Where the text goes: a buffer, handed on whenever a part is done, so that
// a search path of 100,000 trials per step never sits in memory as text.
struct TextSink {
  std::string& out;
  std::function<void()> handOn;
};

// Each byte one character: printable ASCII as it is, the rest as \u00XX.
std::string quoted(std::string_view bytes) {
  std::string text = "\"";
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += c;
    } else if (byte >= 0x20 && byte < 0x7f) {
      text += c;
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
      text += escape;
    }
  }
  return text + "\"";
}

std::string labelString(const Label& label) { return quoted(std::string_view(label.data(), label.size())); }

std::string integer(long long value) { return std::to_string(value); }

// "name": value, for a line of an object.
std::string field(const char* name, const std::string& value) { return std::string("\"") + name + "\": " + value; }

// An object on one line from its fields.
std::string object(std::initializer_list<std::string> fields) {
  std::string text = "{";
  for (const std::string& f : fields) text += (text.size() > 1 ? ", " : "") + f;
  return text + "}";
}

std::string nameList(const std::vector<std::string>& names) {
  std::string text = "[";
  for (const std::string& name : names) text += (text.size() > 1 ? ", " : "") + quoted(name);
  return text + "]";
}

template <typename Value, typename Text>
std::string list(const std::vector<Value>& values, Text text) {
  std::string out = "[";
  for (std::size_t k = 0; k < values.size(); ++k) out += (k ? ", " : "") + text(values[k]);
  return out + "]";
}

std::string point(const ScanPoint& p) {
  return object({field("a", realText(p.A)), field("b", realText(p.B)), field("rx", realText(p.RXB)),
                 field("e_ab", realText(p.EAB)), field("e_ac", realText(p.EAC)), field("total", realText(p.total))});
}

// Atom indices from 0; null for none.
std::string atomIndex(int atom) { return atom == 0 ? "null" : integer(atom - 1); }

std::string contact(const Contact& c) {
  if (c.atomA == 0) return "null";
  return object({field("distance", realText(c.distance)), field("atom_a", atomIndex(c.atomA)),
                 field("atom_copy", atomIndex(c.atomCopy))});
}

std::string pairEnergy(const PairEnergy& e) {
  return object({field("evdw", realText(e.EVDW)), field("ecoul", realText(e.ECOUL)), field("total", realText(e.total))});
}

std::string moleculeText(const ScanResult& r) {
  std::vector<float> cell(r.molecule.P.begin() + 1, r.molecule.P.end());
  std::string text = "{\n    " + field("cell", list(cell, [](float v) { return realText(v); })) + ",\n    \"atoms\": [";
  const Cood& c = r.molecule;
  for (int j = 1; j <= r.run.NATOM && j < kAtomSlots; ++j) {
    text += std::string(j == 1 ? "\n" : ",\n") + "      " +
            object({field("label", labelString(c.NAME1[j])), field("element", labelString(c.NAME2[j])),
                    field("type", integer(c.ITYPE[j])), field("x", realText(c.X[j])), field("y", realText(c.Y[j])),
                    field("z", realText(c.Z[j])), field("q", realText(c.Q[j]))});
  }
  return text + (r.run.NATOM > 0 ? "\n    ]\n  }" : "]\n  }");
}

std::string runText(const RunParameters& run) {
  return object({field("natom", integer(run.NATOM)), field("ntype", integer(run.NTYPE)), field("fai", realText(run.FAI)),
                 field("dfai", realText(run.DFAI)), field("theta", realText(run.THETA)), field("b0", realText(run.B0)),
                 field("vv", realText(run.VV)), field("vl", realText(run.VL)), field("vvp2", realText(run.VVP2)),
                 field("vlp2", realText(run.VLP2)), field("rx", realText(run.RX)), field("ry", realText(run.RY)),
                 field("rz", realText(run.RZ)), field("thetau", realText(run.THETAU)),
                 field("sgnin", realText(run.SGNIN)), field("sgn", realText(run.SGN)), field("tx", realText(run.TX))});
}

std::string placementText(const InitialPlacement& p) {
  return object({field("rx", realText(p.RX)), field("ry", realText(p.RY)), field("rz", realText(p.RZ)),
                 field("thetau", realText(p.THETAU)), field("edges_exchanged", p.edgesExchanged ? "true" : "false"),
                 field("sgn", realText(p.SGN)), field("ch", realText(p.CH)), field("sh", realText(p.SH)),
                 field("ry0", realText(p.RY0)), field("rz0", realText(p.RZ0)), field("delta", realText(p.DELTA)),
                 field("p1", realText(p.P1)), field("ai", realText(p.AI)), field("bmin", realText(p.BMIN)),
                 field("bi", realText(p.BI)), field("e_ab", pairEnergy(p.EAB)), field("e_ac", pairEnergy(p.EAC)),
                 field("tx", realText(p.TX)), field("ty", realText(p.TY)), field("tz", realText(p.TZ))});
}

std::string verdictText(const MoleculeVerdict& v) {
  return object({field("formula", quoted(v.formula)), field("atoms", integer(v.atoms)),
                 field("heavy_atoms", integer(v.heavyAtoms)), field("net_charge", realText(v.netCharge)),
                 field("plane_rms", realText(v.planeRms)), field("flags", nameList(moleculeFlagNames(v.flags))),
                 field("flat", isFlat(v) ? "true" : "false")});
}

// The columns of a search path, value by value.
void appendSearch(TextSink& sink, const SearchPath& path) {
  std::string& out = sink.out;
  const char* const names[] = {"a", "b", "rx", "total", "flag_a", "flag_b", "flag_rx"};
  out += "{";
  for (int c = 0; c < 7; ++c) {
    out += std::string(c ? ",\n      \"" : "\"") + names[c] + "\": [";
    for (std::size_t k = 0; k < path.size(); ++k) {
      if (k) out += ", ";
      const SearchTrial& t = path[k];
      switch (c) {
        case 0: appendShortest(out, t.A); break;
        case 1: appendShortest(out, t.B); break;
        case 2: appendShortest(out, t.RXB); break;
        case 3: appendShortest(out, t.total); break;
        case 4: out += std::to_string(t.FLAGA); break;
        case 5: out += std::to_string(t.FLAGB); break;
        default: out += std::to_string(t.FLAGR); break;
      }
      if ((k & 4095) == 4095) sink.handOn();
    }
    out += "]";
  }
  out += "}";
}

void appendStep(TextSink& sink, const ScanResult& r, std::size_t k) {
  const StepResult& s = r.steps[k];
  sink.out += "    {" + field("step", integer(s.step)) + ", " + field("fai", realText(s.FAI)) + ",\n     " +
              field("start", point(s.start)) + ",\n     " + field("best", point(s.best)) + ",\n     " +
              field("trials", integer(s.trials)) + ", " + field("best_trial", integer(s.bestTrial)) + ",\n     " +
              field("closest_ab", contact(s.closestAB)) + ",\n     " +
              field("closest_ac", contact(s.closestAC)) + ",\n     " +
              field("flags", nameList(stepFlagNames(s.flags))) + ", " +
              field("physical", isPhysical(s, r.moleculeVerdict) ? "true" : "false");
  if (k < r.searchPaths.size()) {
    sink.out += ",\n     \"search\": ";
    appendSearch(sink, r.searchPaths[k]);
  }
  sink.out += "}";
  sink.handOn();
}

std::string warningText(const RunWarning& w) {
  return object({field("kind", quoted(warningKindName(w.kind))), field("step", w.step == 0 ? "null" : integer(w.step)),
                 field("line", w.line == 0 ? "null" : integer(w.line)), field("atom_a", atomIndex(w.atomA)),
                 field("atom_copy", atomIndex(w.atomCopy)),
                 field("copy", w.copy == 'A' || w.copy == 'B' || w.copy == 'C' ? quoted(std::string(1, w.copy)) : "null"),
                 field("value", realText(w.value)), field("text", quoted(w.text))});
}

void writeResult(TextSink& sink, const ScanResult& r, int exitStatus) {
  std::string& text = sink.out;
  text += "{\n";
  text += "  " + field("format", quoted(kResultFormat)) + ",\n";
  text += "  " + field("version", integer(kResultVersion)) + ",\n";
  text += "  " + field("input", object({field("name", quoted(r.input.name)), field("size", integer(r.input.size)),
                                        field("digest", quoted(digestText(r.input.digest)))})) + ",\n";
  text += "  " + field("elements", quoted(elementTableName(r.elements))) + ",\n";
  // A listing that could not be read leaves no molecule to speak of.
  const bool read = r.moleculeRead;
  text += "  " + field("molecule", read ? moleculeText(r) : "null") + ",\n";
  text += "  " + field("run", read ? runText(r.run) : "null") + ",\n";
  text += "  " + field("placement", read ? placementText(r.placement) : "null") + ",\n";
  text += "  " + field("verdict", read ? verdictText(r.moleculeVerdict) : "null") + ",\n";
  text += "  \"steps\": [";
  for (std::size_t k = 0; k < r.steps.size(); ++k) {
    text += k ? ",\n" : "\n";
    appendStep(sink, r, k);
  }
  text += r.steps.empty() ? "],\n" : "\n  ],\n";
  const StepResult* best = bestStep(r);
  text += "  " + field("best_step", best ? integer(best->step) : "null") + ",\n";
  text += "  \"warnings\": [";
  for (std::size_t k = 0; k < r.warnings.size(); ++k)
    text += std::string(k ? ",\n    " : "\n    ") + warningText(r.warnings[k]);
  text += r.warnings.empty() ? "],\n" : "\n  ],\n";
  text += "  " + field("failure", r.failure ? object({field("kind", quoted(failureKindName(r.failure->kind))),
                                                      field("message", quoted(r.failure->message)),
                                                      field("exit_status", integer(exitStatus))})
                                            : "null");
  text += "\n}\n";
  sink.handOn();
}

}  // namespace

std::string resultFileText(const ScanResult& result, int exitStatus) {
  std::string text;
  TextSink sink{text, [] {}};
  writeResult(sink, result, exitStatus);
  return text;
}

void forEachResultPiece(const ScanResult& result, int exitStatus, const std::function<void(std::string_view)>& piece) {
  std::string text;
  TextSink sink{text, [&] {
                  piece(text);
                  text.clear();
                }};
  writeResult(sink, result, exitStatus);
}

void writeResultFile(RecordFile& file, const ScanResult& result, int exitStatus) {
  TextSink sink{beginRecords(file), [&file] { endRecords(file); }};
  writeResult(sink, result, exitStatus);
}

std::string realText(float value) { return shortest(value); }
std::string realText(double value) { return shortest(value); }

}  // namespace packscan
