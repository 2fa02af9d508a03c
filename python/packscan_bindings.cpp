// The native half of the Python module: the library's entry points with
// Python values in and out. Long calls release the GIL; every C++ failure
// becomes a Python exception with the message the programs print.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "input/listing_reader.h"
#include "model/cood.h"
#include "model/diagnostics.h"
#include "model/element_drawing.h"
#include "model/elements.h"
#include "molecule/listing_build.h"
#include "molecule/molecule_checks.h"
#include "molecule/molecule_read.h"
#include "molecule/principal_axes.h"
#include "output/replayed_files.h"
#include "packscan_version.h"
#include "released_calls.h"
#include "result/folder_result.h"
#include "result/result_file.h"
#include "result/result_read.h"
#include "run/packscan_run.h"
#include "run/result_folder.h"
#include "runfolder/run_record.h"
#include "scan/run_scan.h"
#include "scan/run_trace_bytes.h"
#include "scan/step_verdicts.h"
#include "search/pattern_search.h"
#include "table/folder_notes.h"
#include "table/packing_text.h"
#include "table/run_table.h"

namespace py = pybind11;
using namespace packscan;
using packscan::python::CallStopped;
using packscan::python::runReleased;

namespace {

// Raised for a molecule that packscan-listing would refuse.
struct MoleculeFailure {
  std::string message;
};
// Raised for a listing that packscan cannot run, or a folder whose result cannot be had.
struct ScanFailure {
  std::string message;
};
// Raised when another writer holds a run folder.
struct FolderBusy {
  std::string message;
};

py::object noneIfZero(int value) { return value == 0 ? py::object(py::none()) : py::object(py::int_(value)); }

// Atom indices from 0 (as ASE and RDKit count); None for none.
py::object atomIndex(int atom) { return atom == 0 ? py::object(py::none()) : py::object(py::int_(atom - 1)); }

py::dict pointDict(const ScanPoint& p, float FAI) {
  py::dict d;
  d["fai"] = FAI;
  d["a"] = p.A;
  d["b"] = p.B;
  d["rx"] = p.RXB;
  d["e_ab"] = p.EAB;
  d["e_ac"] = p.EAC;
  d["total"] = p.total;
  return d;
}

py::object contactValue(const Contact& c) {
  if (c.atomA == 0) return py::none();
  return py::make_tuple(c.distance, c.atomA - 1, c.atomCopy - 1);
}

py::dict stepDict(const StepResult& s, const MoleculeVerdict& molecule) {
  py::dict d;
  d["step"] = s.step;
  d["fai"] = s.FAI;
  d["start"] = pointDict(s.start, s.FAI);
  d["best"] = pointDict(s.best, s.FAI);
  d["trials"] = s.trials;
  d["best_trial"] = s.bestTrial;
  d["closest_ab"] = contactValue(s.closestAB);
  d["closest_ac"] = contactValue(s.closestAC);
  d["flags"] = stepFlagNames(s.flags);
  d["physical"] = isPhysical(s, molecule);
  return d;
}

py::dict warningDict(const RunWarning& w) {
  py::dict d;
  d["kind"] = warningKindName(w.kind);
  d["step"] = noneIfZero(w.step);
  d["line"] = noneIfZero(w.line);
  d["atom_a"] = atomIndex(w.atomA);
  d["atom_copy"] = atomIndex(w.atomCopy);
  d["copy"] = w.copy == 'B' || w.copy == 'C' ? py::object(py::str(std::string(1, w.copy))) : py::object(py::none());
  d["value"] = w.value;
  d["text"] = w.text;
  return d;
}

// The element table a Python caller names.
ElementTable elementTableOf(const std::string& name) {
  if (const std::optional<ElementTable> table = elementTableNamed(name)) return *table;
  throw py::value_error("elements must be \"standard\" or \"extended\", not \"" + escapeUnprintable(name) + "\"");
}

// A scan that was stopped raises ScanStopped, any other failure ScanError.
void raiseFailure(const ScanResult& result) {
  if (!result.failure) return;
  if (result.failure->kind == FailureKind::Stopped) throw CallStopped{result.failure->message};
  throw ScanFailure{result.failure->message};
}

// One scan, kept with its molecule and the events of its run, so that its
// packings and files can be had later without scanning again.
ScanResult scanListing(const std::string& text, const std::string& elements) {
  ScanOptions options;
  options.elements = elementTableOf(elements);
  options.keepTrace = true;
  ScanResult result = runReleased([&](const ScanStop& stop) {
    options.stop = &stop;
    return scanListingText(text, options);
  });
  raiseFailure(result);
  return result;
}

// The result of a run folder and the listing beside it, as packscan-summary
// reads it (readFolderResult): only when the folder's record says the result
// file is the last run's, both read once and checked, as read, against the
// record, and the result against the listing.
py::tuple loadFolder(const std::string& folder) {
  FolderResult read = runReleased([&](const ScanStop&) { return readFolderResult(folder); });
  if (!read.result) throw ScanFailure{read.problem};
  py::object listing = read.listing ? py::object(py::bytes(*read.listing)) : py::object(py::none());
  return py::make_tuple(std::move(*read.result), listing);
}

// A result from the text of its result file (a pickled Result): the scan's
// values exactly, without the events of its run.
ScanResult resultFromText(const std::string& text) {
  ResultFileRead read = readResultText(text);
  if (!read.result) throw ScanFailure{read.problem};
  return std::move(*read.result);
}

py::dict scanDict(const ScanResult& r) {
  py::dict d;
  py::list steps, warnings;
  for (const StepResult& s : r.steps) steps.append(stepDict(s, r.moleculeVerdict));
  for (const RunWarning& w : r.warnings) warnings.append(warningDict(w));
  d["steps"] = steps;
  d["warnings"] = warnings;
  const StepResult* best = bestStep(r);
  d["best_step"] = best ? py::object(py::int_(best->step)) : py::object(py::none());
  const MoleculeVerdict& v = r.moleculeVerdict;
  d["molecule_flags"] = moleculeFlagNames(v.flags);
  d["net_charge"] = v.netCharge;
  d["plane_rms"] = v.planeRms;
  d["formula"] = v.formula;
  d["atoms"] = v.atoms;
  d["heavy_atoms"] = v.heavyAtoms;
  d["flat"] = isFlat(v);
  d["elements"] = std::string(elementTableName(r.elements));
  py::dict input;
  input["name"] = r.input.name;
  input["size"] = r.input.size;
  input["digest"] = digestText(r.input.digest);
  d["input"] = input;
  return d;
}

// Molecule A as read: element labels and charges.
py::dict moleculeDict(const ScanResult& r) {
  py::list elements, charges;
  for (int j = 1; j <= r.run.NATOM; ++j) {
    elements.append(labelText(r.molecule.NAME2[j]));
    charges.append(r.molecule.Q[j]);
  }
  py::dict d;
  d["elements"] = elements;
  d["charges"] = charges;
  return d;
}

// Molecules A, B and C at a step's best point, as the scan built them there.
py::list packing(const ScanResult& r, int step) {
  if (step < 1 || step > static_cast<int>(r.steps.size()))
    throw py::index_error("no step " + std::to_string(step) + ": the scan has steps 1 to " +
                          std::to_string(r.steps.size()));
  const StepResult& s = r.steps[static_cast<std::size_t>(step - 1)];
  auto cood = std::make_unique<Cood>(r.molecule);
  cood->XS = cood->X;
  cood->YS = cood->Y;
  packingAt(*cood, r.run, s.FAI, s.best);
  py::list molecules;
  const Coordinates* arrays[3][3] = {{&cood->X, &cood->Y, &cood->Z}, {&cood->XB, &cood->YB, &cood->ZB},
                                     {&cood->XC, &cood->YC, &cood->ZC}};
  for (auto& xyz : arrays) {
    py::list atoms;
    for (int j = 1; j <= r.run.NATOM; ++j) atoms.append(py::make_tuple((*xyz[0])[j], (*xyz[1])[j], (*xyz[2])[j]));
    molecules.append(atoms);
  }
  return molecules;
}

// The extended XYZ of a step's packing, as packscan-packing writes it.
std::string packingXyz(const ScanResult& r, int step) {
  if (step < 1 || step > static_cast<int>(r.steps.size()))
    throw py::index_error("no step " + std::to_string(step) + ": the scan has steps 1 to " +
                          std::to_string(r.steps.size()));
  return packingText(r, step);
}

// The search path of a step as columns of raw values (native float32 and
// int8), which the package wraps in arrays without a Python object per trial:
// a runaway search holds 100,000 trials per step.
py::dict searchPath(const ScanResult& r, int step) {
  if (step < 1 || step > static_cast<int>(r.steps.size()))
    throw py::index_error("no step " + std::to_string(step) + ": the scan has steps 1 to " +
                          std::to_string(r.steps.size()));
  if (r.searchPaths.size() < static_cast<std::size_t>(step))
    throw py::value_error("this result holds no search paths");
  const SearchPath& path = r.searchPaths[static_cast<std::size_t>(step - 1)];
  std::string a, b, rx, total, flagA, flagB, flagRx;
  for (const SearchTrial& t : path) {
    a.append(reinterpret_cast<const char*>(&t.A), sizeof t.A);
    b.append(reinterpret_cast<const char*>(&t.B), sizeof t.B);
    rx.append(reinterpret_cast<const char*>(&t.RXB), sizeof t.RXB);
    total.append(reinterpret_cast<const char*>(&t.total), sizeof t.total);
    flagA.push_back(static_cast<char>(t.FLAGA));
    flagB.push_back(static_cast<char>(t.FLAGB));
    flagRx.push_back(static_cast<char>(t.FLAGR));
  }
  py::dict d;
  d["a"] = py::bytes(a);
  d["b"] = py::bytes(b);
  d["rx"] = py::bytes(rx);
  d["total"] = py::bytes(total);
  d["flag_a"] = py::bytes(flagA);
  d["flag_b"] = py::bytes(flagB);
  d["flag_rx"] = py::bytes(flagRx);
  return d;
}

// The steps table (packscan-summary --steps, without the folder's name) as
// columns of typed values: exact floats, NaN for a contact there is none of.
py::dict stepTable(const ScanResult& r) {
  const float none = std::numeric_limits<float>::quiet_NaN();
  using Value = std::function<py::object(const StepResult&)>;
  const std::map<std::string, Value> values = {
      {"step", [](const StepResult& s) { return py::int_(s.step); }},
      {"fai", [](const StepResult& s) { return py::float_(s.FAI); }},
      {"a", [](const StepResult& s) { return py::float_(s.best.A); }},
      {"b", [](const StepResult& s) { return py::float_(s.best.B); }},
      {"rx", [](const StepResult& s) { return py::float_(s.best.RXB); }},
      {"best_trial", [](const StepResult& s) { return py::int_(s.bestTrial); }},
      {"e_ab_kjmol", [](const StepResult& s) { return py::float_(s.best.EAB); }},
      {"e_ac_kjmol", [](const StepResult& s) { return py::float_(s.best.EAC); }},
      {"total_kjmol", [](const StepResult& s) { return py::float_(s.best.total); }},
      {"closest_ab_angstrom",
       [&](const StepResult& s) { return py::float_(s.closestAB.atomA ? s.closestAB.distance : none); }},
      {"closest_ac_angstrom",
       [&](const StepResult& s) { return py::float_(s.closestAC.atomA ? s.closestAC.distance : none); }},
      {"start_total_kjmol", [](const StepResult& s) { return py::float_(s.start.total); }},
      {"trials", [](const StepResult& s) { return py::int_(s.trials); }},
      {"flags",
       [](const StepResult& s) {
         std::string text;
         for (const std::string& name : stepFlagNames(s.flags)) text += (text.empty() ? "" : " ") + name;
         return py::str(text);
       }},
      {"physical", [&](const StepResult& s) { return py::bool_(isPhysical(s, r.moleculeVerdict)); }},
      {"molecule_flags",
       [&](const StepResult&) {
         std::string text;
         for (const std::string& name : moleculeFlagNames(r.moleculeVerdict.flags))
           text += (text.empty() ? "" : " ") + name;
         return py::str(text);
       }},
  };
  py::dict table;
  for (const std::string& column : stepColumns()) {
    if (column == "name") continue;
    const auto value = values.find(column);
    if (value == values.end()) throw std::logic_error("no value for the steps table's column " + column);
    py::list cells;
    for (const StepResult& s : r.steps) cells.append(value->second(s));
    table[py::str(column)] = cells;
  }
  return table;
}

// The run table's row of a run folder without a finished scan (`report` says
// why: "no-report", "unfinished", ...), each cell as the CSV writes it.
std::vector<std::string> tableRowWithoutResult(const std::string& name, const std::optional<std::string>& status,
                                               const std::optional<std::string>& warnings, const std::string& report) {
  std::vector<std::string> cells;
  for (const Cell& cell : runRow(name, {status, warnings}, report, nullptr)) cells.push_back(cell.value);
  return cells;
}

// The run table's row of this result, each cell as the CSV writes it.
std::vector<std::string> tableRow(const ScanResult& r, const std::string& name, const std::optional<std::string>& status,
                                  const std::optional<std::string>& warnings) {
  std::vector<std::string> cells;
  for (const Cell& cell : runRow(name, {status, warnings}, "complete", &r)) cells.push_back(cell.value);
  return cells;
}

// The report and the coordinate files of the scan's run, as the program
// writes them, from the events the scan kept.
std::vector<std::pair<std::string, std::string>> runFilesOf(const ScanResult& r) {
  if (!r.trace.kept) throw ScanFailure{"this result holds no trace of its run: its files are in its folder"};
  return replayedRunFiles(r.trace, r.searchPaths, r.warnings);
}

py::dict runFiles(const ScanResult& r) {
  const std::vector<std::pair<std::string, std::string>> texts =
      runReleased([&](const ScanStop&) { return runFilesOf(r); });
  py::dict d;
  for (const auto& [name, text] : texts) d[py::str(name)] = py::bytes(text);
  return d;
}

void raiseFor(const FolderWrite& write) {
  switch (write.outcome) {
    case FolderWriteOutcome::Written: return;
    case FolderWriteOutcome::Busy: throw FolderBusy{write.message};
    case FolderWriteOutcome::OtherListing:  // the callers give it back, for FileExistsError
    case FolderWriteOutcome::SourceChanged:  // the same
    case FolderWriteOutcome::Failed: throw ScanFailure{write.message};
  }
}

// The lines a folder's writer has for the user (a file system that takes no
// locks), gathered for the package to give as warnings.
MessageSink linesInto(std::string& lines) {
  return {[](std::string_view line, void* text) { *static_cast<std::string*>(text) += line; }, &lines};
}

// Writes the run folder from the result: (0, the writer's warnings) written,
// (1, message) the folder's listing is another and is kept (the package
// raises FileExistsError with its message); every other outcome raises.
std::pair<int, std::string> writeFolder(const ScanResult& r, const std::string& folder, const std::string& listing,
                                        bool overwrite) {
  std::string said;
  const FolderWrite write = runReleased(
      [&](const ScanStop&) { return writeRunFolder(folder, listing, r, overwrite, linesInto(said)); });
  if (write.outcome == FolderWriteOutcome::OtherListing) return {1, write.message};
  raiseFor(write);
  return {0, said};
}

// Copies a run folder whose result file still holds `resultText`: (0, the
// writer's warnings) copied, (1, message) as for writeFolder, (2, message)
// the source does not hold that run whole any more (another run wrote it
// since, or is writing it now), and nothing was touched.
std::pair<int, std::string> copyFolder(const std::string& from, const std::string& folder, bool overwrite,
                                       const std::string& resultText) {
  std::string said;
  const FolderWrite write = runReleased(
      [&](const ScanStop&) { return copyRunFolder(from, folder, overwrite, resultText, linesInto(said)); });
  if (write.outcome == FolderWriteOutcome::OtherListing) return {1, write.message};
  if (write.outcome == FolderWriteOutcome::SourceChanged) return {2, write.message};
  raiseFor(write);
  return {0, said};
}

Molecule moleculeOf(const std::vector<std::string>& elements, const std::vector<std::tuple<double, double, double>>& positions,
                    const std::optional<std::vector<double>>& charges) {
  if (positions.size() != elements.size())
    throw MoleculeFailure{"the molecule has " + std::to_string(elements.size()) + " elements but " +
                          std::to_string(positions.size()) + " positions"};
  if (charges && charges->size() != elements.size())
    throw MoleculeFailure{"the molecule has " + std::to_string(elements.size()) + " atoms but " +
                          std::to_string(charges->size()) + " charges"};
  Molecule molecule;
  molecule.hasCharges = charges.has_value();
  for (std::size_t k = 0; k < elements.size(); ++k) {
    const std::string symbol = elementSymbol(elements[k]);
    if (symbol.empty()) throw MoleculeFailure{"atom " + std::to_string(k) + ": \"" + elements[k] + "\" names no element"};
    const auto [x, y, z] = positions[k];
    const double q = charges ? (*charges)[k] : 0.0;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(q))
      throw MoleculeFailure{"atom " + std::to_string(k) + " (" + symbol + ") has a position or charge that is not a finite number"};
    molecule.atoms.push_back({symbol, x, y, z, q});
  }
  return molecule;
}

// The RMS distance of the atoms from their best plane, Å: exact, and as
// packscan shows and judges it against kFlatnessTolerance (two decimals).
py::tuple planeRms(const std::vector<std::tuple<double, double, double>>& positions) {
  Molecule molecule;
  for (const auto& [x, y, z] : positions) molecule.atoms.push_back({"C", x, y, z, 0.0});
  return py::make_tuple(rmsFromBestPlane(molecule), planeRmsShown(molecule));
}

// The clash that flags a molecule intramolecular-contact, with atoms counted
// from 0; None when there is none.
py::object intramolecularContact(const std::vector<std::string>& elements,
                                 const std::vector<std::tuple<double, double, double>>& positions) {
  if (elements.size() != positions.size()) throw py::value_error("one element per position");
  Molecule molecule;
  for (std::size_t k = 0; k < elements.size(); ++k) {
    const auto& [x, y, z] = positions[k];
    const std::string symbol = elementSymbol(elements[k]);
    molecule.atoms.push_back({symbol.empty() ? elements[k] : symbol, x, y, z, 0.0});
  }
  const IntramolecularContact found = findIntramolecularContact(molecule);
  if (found.atomA < 0) return py::none();
  py::dict d;
  d["atoms"] = py::make_tuple(found.atomA, found.atomB);
  d["distance"] = found.distance;
  d["bound"] = found.bound;
  d["pairs"] = found.pairs;
  return d;
}

ChargePolicy policyOf(bool neutralize, bool keepCharge) {
  if (neutralize && keepCharge) throw MoleculeFailure{"neutralize and keep_charge exclude each other; give one"};
  return neutralize ? ChargePolicy::Neutralize : keepCharge ? ChargePolicy::Keep : ChargePolicy::Refuse;
}

// The listing of a molecule as packscan-listing writes it, with its notes.
py::dict buildListingFor(const std::vector<std::string>& elements,
                         const std::vector<std::tuple<double, double, double>>& positions,
                         const std::optional<std::vector<double>>& charges, const std::string& name, double fai,
                         double dfai, double theta, bool neutralize, bool keepCharge, bool keepFragments, bool turn,
                         bool canNeutralize, const std::string& elementTable) {
  Molecule molecule = moleculeOf(elements, positions, charges);
  ListingOptions options;
  options.fai = fai;
  options.dfai = dfai;
  options.theta = theta;
  options.turned = turn;
  options.source = name;
  // The messages name the options as Molecule spells them, atoms counted from 0.
  const InterfaceSpelling spelling{canNeutralize ? "neutralize=True" : "", "keep_charge=True", "keep_fragments=True", 0};
  options.elements = elementTableOf(elementTable);
  options.extendedTableChoice = "element_table=\"extended\"";
  const ListingBuild build =
      buildListing(std::move(molecule), options, {policyOf(neutralize, keepCharge), keepFragments}, name, spelling);
  if (!build.refusal.empty()) throw MoleculeFailure{build.refusal};
  py::list notes, parameterWarnings;
  for (const ListingNote& note : build.notes) {
    notes.append(py::make_tuple(note.warning, note.text));
    if (note.parameters) parameterWarnings.append(note.text);
  }
  py::dict d;
  d["listing"] = build.listing;
  d["notes"] = notes;
  d["parameter_warnings"] = parameterWarnings;  // those of `notes` about elements without parameters in the table
  d["formula"] = build.summary.formula;
  d["net_charge"] = build.summary.netCharge;
  d["plane_rms"] = build.summary.rmsFromPlane;
  d["unparameterised"] = build.summary.unparameterised;
  return d;
}

// The atoms of an XYZ or MOL2 text, with the reader's warnings.
py::dict readMoleculeText(const std::string& content, const std::string& name, const std::string& format) {
  Warnings warnings;
  Molecule molecule;
  try {
    if (format == "xyz") molecule = readXyz(content, name, warnings);
    else if (format == "mol2") molecule = readMol2(content, name, warnings);
    else throw MoleculeFailure{"no reader for the format \"" + format + "\": give xyz or mol2"};
  } catch (const ListingError& error) {
    throw MoleculeFailure{error.message};
  }
  py::list elements, positions, charges;
  for (const Atom& atom : molecule.atoms) {
    elements.append(atom.element);
    positions.append(py::make_tuple(atom.x, atom.y, atom.z));
    charges.append(atom.charge);
  }
  py::dict d;
  d["elements"] = elements;
  d["positions"] = positions;
  d["charges"] = molecule.hasCharges ? py::object(charges) : py::none();
  d["warnings"] = warnings;
  return d;
}

// The atoms of a listing as packscan reads them: element labels, coordinates
// and charges of the coordinate block.
py::dict readListingAtoms(const std::string& text) {
  const auto cood = std::make_unique<Cood>();
  RunParameters run;
  try {
    RecordFile listing = openInputMemory("atp.dat", text);
    readInputListing(listing, RunContext{}, *cood, run);
  } catch (const RunFailure& failure) {
    throw MoleculeFailure{failure.message};
  }
  py::list elements, positions, charges;
  for (int j = 1; j <= run.NATOM; ++j) {
    elements.append(labelText(cood->NAME2[j]));
    positions.append(py::make_tuple(cood->X[j], cood->Y[j], cood->Z[j]));
    charges.append(cood->Q[j]);
  }
  py::dict d;
  d["elements"] = elements;
  d["positions"] = positions;
  d["charges"] = charges;
  return d;
}

// The bytes of a name or a text as Python holds it: bytes as they are, a str
// (or a path) encoded as the file system encodes names, so that bytes that
// were not UTF-8 (kept as surrogate escapes) come back as they were.
std::string bytesOf(const py::handle& text) {
  if (py::isinstance<py::bytes>(text)) return std::string(py::reinterpret_borrow<py::bytes>(text));
  const py::object path = py::module_::import("os").attr("fspath")(text);
  if (py::isinstance<py::bytes>(path)) return std::string(py::reinterpret_borrow<py::bytes>(path));
  return std::string(py::reinterpret_borrow<py::bytes>(path.attr("encode")("utf-8", "surrogateescape")));
}

std::string_view viewOf(const py::bytes& bytes) {
  return {PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr()))};
}

// The status and warnings cells of a run folder's row from the bytes of its
// files `status` and `stderr`, as packscan-summary reads them; bytes that
// are not UTF-8 become U+FFFD.
py::tuple folderNotes(const py::bytes& status, const py::bytes& messages) {
  const FolderNotes notes = notesOf(viewOf(status), viewOf(messages));
  auto text = [](const std::string& bytes) { return py::bytes(bytes).attr("decode")("utf-8", "replace"); };
  return py::make_tuple(text(notes.status.value_or("")), text(notes.warnings.value_or("")));
}

// The element tables by name: per element its symbol, its van der Waals
// parameters as the scan uses them (EPS in kJ/mol, RSTAR in angstrom, the
// 32-bit floats), its covalent radius and its colour in pictures. Read-only:
// a mapping proxy of tuples of named tuples.
py::object elementRowsByTable(py::module_& m) {
  const py::object row = py::module_::import("collections")
                             .attr("namedtuple")("ElementRow", py::make_tuple("symbol", "eps", "rstar",
                                                                             "covalent_radius", "colour"),
                                                 py::arg("module") = "packscan._packscan");
  m.attr("ElementRow") = row;
  py::dict tables;
  for (const ElementTable table : kElementTables) {
    py::list rows;
    for (const ElementParameters& element : elementRows(table))
      rows.append(row(std::string(element.symbol), element.EPS, element.RSTAR, covalentRadius(element.symbol),
                      std::string(elementColour(element.symbol))));
    tables[py::str(std::string(elementTableName(table)))] = py::tuple(rows);
  }
  return py::module_::import("types").attr("MappingProxyType")(tables);
}

}  // namespace

// Sets the Python exception with the whole message: a NUL in it (from a name
// or an element the caller gave) does not cut it short, as a C string would,
// and bytes that are not UTF-8 become U+FFFD.
void raiseWhole(PyObject* type, const std::string& message) {
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  if (text == nullptr) return;  // the decoder's own error is raised instead
  PyErr_SetObject(type, text);
  Py_DECREF(text);
}

PYBIND11_MODULE(_packscan, m) {
  m.doc() = "packscan's library: listings in, packing scans out";
  static py::exception<MoleculeFailure> moleculeError(m, "MoleculeError", PyExc_ValueError);
  static py::exception<ScanFailure> scanError(m, "ScanError", PyExc_RuntimeError);
  static py::exception<CallStopped> scanStopped(m, "ScanStopped", PyExc_Exception);
  static py::exception<FolderBusy> folderBusyError(m, "FolderBusyError", scanError.ptr());
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const MoleculeFailure& failure) {
      raiseWhole(moleculeError.ptr(), failure.message);
    } catch (const FolderBusy& failure) {
      raiseWhole(folderBusyError.ptr(), failure.message);
    } catch (const ScanFailure& failure) {
      raiseWhole(scanError.ptr(), failure.message);
    } catch (const CallStopped& stopped) {
      raiseWhole(scanStopped.ptr(), stopped.message);
    }
  });
  packscan::python::initReleasedCalls();
  m.def("stop_scans", &packscan::python::stopAllCalls);
  m.attr("__version__") = PACKSCAN_VERSION;

  py::class_<ScanResult>(m, "Scan")
      .def("summary", &scanDict)
      .def("molecule", &moleculeDict)
      .def("packing", &packing, py::arg("step"))
      .def("packing_text", &packingXyz, py::arg("step"))
      .def("search_path", &searchPath, py::arg("step"))
      .def("step_table", &stepTable)
      .def("table_row", &tableRow, py::arg("name"), py::arg("status"), py::arg("warnings"))
      .def("run_files", &runFiles)
      .def("result_text", [](const ScanResult& r) { return resultFileText(r, 0); })
      .def("has_trace", [](const ScanResult& r) { return r.trace.kept; })
      .def("trace_bytes", [](const ScanResult& r) -> py::object {
        if (!r.trace.kept) return py::none();
        return py::bytes(traceBytes(r.trace));
      })
      .def("take_trace", [](ScanResult& r, const py::bytes& bytes) {
        try {
          r.trace = traceFromBytes(std::string(bytes));
        } catch (const TraceBytesError& error) {
          throw py::value_error(error.what());
        }
      }, py::arg("trace"))
      .def("write_folder", &writeFolder, py::arg("folder"), py::arg("listing"), py::arg("overwrite"))
      .def("kept_files", [](const ScanResult& r, const std::string& listing) {
        const KeptRunFiles kept = runReleased([&](const ScanStop&) { return keptRunFiles(listing, r); });
        return py::make_tuple(py::bytes(kept.resultFile), py::bytes(kept.record));
      }, py::arg("listing"));
  m.def("scan_listing", &scanListing, py::arg("listing"), py::arg("elements") = "standard");
  m.def("load_folder", &loadFolder, py::arg("folder"));
  m.def("result_from_text", &resultFromText, py::arg("text"));
  m.def("folder_check", [](const std::string& folder) {
    const FolderCheck check = checkRunFolder(folder);
    return py::make_tuple(check.stale, check.inputChanged, check.message);
  }, py::arg("folder"));
  m.def("copy_folder", &copyFolder, py::arg("source"), py::arg("folder"), py::arg("overwrite"),
        py::arg("result_text"));
  m.def("table_columns", [] { return runColumns(); });
  m.def("table_column_kinds", [] {
    std::vector<std::string> kinds;
    for (const ColumnKind kind : runColumnKinds()) kinds.push_back(columnKindName(kind));
    return kinds;
  });
  m.def("table_row_without_result", &tableRowWithoutResult, py::arg("name"), py::arg("status"), py::arg("warnings"),
        py::arg("report"));
  m.def("step_columns", [] { return stepColumns(); });
  m.def("build_listing", &buildListingFor, py::arg("elements"), py::arg("positions"), py::arg("charges"),
        py::arg("name"), py::arg("fai"), py::arg("dfai"), py::arg("theta"), py::arg("neutralize"),
        py::arg("keep_charge"), py::arg("keep_fragments"), py::arg("turn"), py::arg("can_neutralize"),
        py::arg("element_table") = "standard");
  m.def("read_listing_atoms", &readListingAtoms, py::arg("listing"));
  m.def("read_molecule_text", &readMoleculeText, py::arg("content"), py::arg("name"), py::arg("format"));
  m.attr("close_contact") = kCloseContact;
  m.attr("max_atoms") = kMaxAtoms;
  m.attr("table_version") = kTableVersion;
  m.def("plane_rms", &planeRms, py::arg("positions"));
  m.def("intramolecular_contact", &intramolecularContact, py::arg("elements"), py::arg("positions"));
  m.attr("intramolecular_contact_fraction") = kIntramolecularContactFraction;
  m.attr("flatness_tolerance") = kFlatnessTolerance;
  // The symbols of each element table, in the order labels are tried, by the table's name.
  py::dict tables;
  for (const ElementTable table : kElementTables) {
    py::list symbols;
    for (const ElementParameters& row : elementRows(table)) symbols.append(std::string(row.symbol));
    tables[py::str(std::string(elementTableName(table)))] = py::tuple(symbols);
  }
  m.attr("element_tables") = tables;
  m.attr("element_rows") = elementRowsByTable(m);
  m.attr("unknown_element_radius") = kUnknownElementRadius;
  m.attr("unknown_element_colour") = std::string(kUnknownElementColour);
  m.def("element_colour", [](const std::string& symbol) { return std::string(elementColour(symbol)); },
        py::arg("symbol"));
  m.def("drawing_radius", &drawingRadius, py::arg("symbol"));
  // The limits the checks and the verdicts hold molecules and runs to.
  m.attr("net_charge_limit") = kNetChargeLimit;
  m.attr("trial_bound") = kTrialBound;
  m.attr("notes_limit") = kNotesLimit;
  m.def("folder_notes", &folderNotes, py::arg("status"), py::arg("stderr"));
  // A name or a message as packscan prints it: every byte outside printable ASCII as \xhh.
  m.def("escape_unprintable", [](const py::object& text) { return escapeUnprintable(bytesOf(text)); },
        py::arg("text"));
}
