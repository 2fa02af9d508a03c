// The native half of the Python module: the library's entry points with
// Python values in and out. Long calls release the GIL; every C++ failure
// becomes a Python exception with the message the programs print.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "input/listing_reader.h"
#include "model/elements.h"
#include "molecule/listing_build.h"
#include "molecule/molecule_checks.h"
#include "molecule/molecule_read.h"
#include "molecule/principal_axes.h"
#include "output/run_files.h"
#include "run/packscan_run.h"
#include "scan/run_scan.h"
#include "scan/step_verdicts.h"

namespace py = pybind11;
using namespace packscan;

namespace {

// Raised for a molecule that packscan-listing would refuse.
struct MoleculeFailure {
  std::string message;
};
// Raised for a listing that packscan cannot run.
struct ScanFailure {
  std::string message;
};

const char* warningKindName(WarningKind kind) {
  switch (kind) {
    case WarningKind::ImpliedDecimals: return "implied-decimals";
    case WarningKind::MissingMarker: return "missing-marker";
    case WarningKind::AtomsLeftOut: return "atoms-left-out";
    case WarningKind::UnitRecord: return "unit-record";
    case WarningKind::NetCharge: return "net-charge";
    case WarningKind::NoParameters: return "no-parameters";
    case WarningKind::TrialBound: return "trial-bound";
    case WarningKind::CloseContact: return "contact";
    case WarningKind::Asterisks: return "asterisks";
  }
  return "unknown";
}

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
  return py::make_tuple(c.distance, c.atomA, c.atomCopy);
}

py::dict stepDict(const StepResult& s) {
  py::dict d;
  d["step"] = s.step;
  d["fai"] = s.FAI;
  d["start"] = pointDict(s.start, s.FAI);
  d["best"] = pointDict(s.best, s.FAI);
  d["trials"] = s.trials;
  d["best_trial"] = s.bestTrial;
  d["contact_ab"] = contactValue(s.closestB);
  d["contact_ac"] = contactValue(s.closestC);
  d["flags"] = stepFlagNames(s.flags);
  return d;
}

py::dict warningDict(const RunWarning& w) {
  py::dict d;
  d["kind"] = warningKindName(w.kind);
  d["step"] = w.step;
  d["line"] = w.line;
  d["atom_a"] = w.atomA;
  d["atom_copy"] = w.atomCopy;
  d["copy"] = w.copy == ' ' ? std::string() : std::string(1, w.copy);
  d["value"] = w.value;
  d["text"] = w.text;
  return d;
}

// The element table a Python caller names.
ElementTable elementTableOf(const std::string& name) {
  if (const std::optional<ElementTable> table = elementTableNamed(name)) return *table;
  throw py::value_error("elements must be \"standard\" or \"extended\", not \"" + escapeUnprintable(name) + "\"");
}

// One scan, kept with its molecule so that its packings can be built later.
ScanResult scanListing(const std::string& text, const std::string& elements) {
  ScanOptions options;
  options.elements = elementTableOf(elements);
  ScanResult result;
  {
    py::gil_scoped_release release;
    result = scanListingText(text, options);
  }
  if (result.failure) throw ScanFailure{result.failure->message};
  return result;
}

py::dict scanDict(const ScanResult& r) {
  py::dict d;
  py::list steps, warnings;
  for (const StepResult& s : r.steps) steps.append(stepDict(s));
  for (const RunWarning& w : r.warnings) warnings.append(warningDict(w));
  d["steps"] = steps;
  d["warnings"] = warnings;
  const StepResult* best = bestStep(r);
  d["best_step"] = best ? py::object(py::int_(best->step)) : py::object(py::none());
  d["molecule_flags"] = moleculeFlagNames(r.moleculeVerdict.flags);
  d["net_charge"] = r.moleculeVerdict.netCharge;
  d["elements"] = std::string(elementTableName(r.elements));
  d["plane_rms"] = r.moleculeVerdict.planeRms;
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
  Cood cood = r.molecule;
  cood.XS = cood.X;
  cood.YS = cood.Y;
  packingAt(cood, r.run, s.FAI, s.best);
  py::list molecules;
  const Coordinates* arrays[3][3] = {{&cood.X, &cood.Y, &cood.Z}, {&cood.XB, &cood.YB, &cood.ZB},
                                     {&cood.XC, &cood.YC, &cood.ZC}};
  for (auto& xyz : arrays) {
    py::list atoms;
    for (int j = 1; j <= r.run.NATOM; ++j) atoms.append(py::make_tuple((*xyz[0])[j], (*xyz[1])[j], (*xyz[2])[j]));
    molecules.append(atoms);
  }
  return molecules;
}

// The report and the twelve coordinate files of the listing's run, as the
// program writes them, in memory.
py::dict runFiles(const std::string& text, const std::string& elements) {
  ScanOptions options;
  options.elements = elementTableOf(elements);
  std::vector<RecordFile> outputs;
  outputs.push_back(openOutputMemory("rb872.dat"));
  for (int k = 1; k <= kOrientationSteps; ++k) outputs.push_back(openOutputMemory("coord" + std::to_string(k) + ".xyz"));
  RunFiles files{{&outputs[0]}, {}};
  for (int k = 1; k <= kOrientationSteps; ++k) files.xyz.files[k - 1] = &outputs[k];
  RunContext context;
  addObserver(context, runFilesObserver(files));
  ScanResult result;
  {
    py::gil_scoped_release release;
    result = scanListingText(text, options, context);
  }
  if (result.failure) throw ScanFailure{result.failure->message};
  py::dict d;
  for (const RecordFile& file : outputs) d[py::str(file.name)] = py::bytes(memoryOutput(file));
  return d;
}

// The program's run in a folder that holds atp.dat: its exit status and the
// lines it has for the user.
std::pair<int, std::string> runInFolder(const std::string& folder, const std::string& elements) {
  std::string messages;
  RunOptions options;
  options.elements = elementTableOf(elements);
  options.messages = {[](std::string_view line, void* text) { *static_cast<std::string*>(text) += line; },
                      &messages};
  int status;
  {
    py::gil_scoped_release release;
    status = runPackscan(folder, options);
  }
  return {status, messages};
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
    if (symbol.empty()) throw MoleculeFailure{"atom " + std::to_string(k + 1) + ": \"" + elements[k] + "\" names no element"};
    const auto [x, y, z] = positions[k];
    const double q = charges ? (*charges)[k] : 0.0;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(q))
      throw MoleculeFailure{"atom " + std::to_string(k + 1) + " (" + symbol + ") has a position or charge that is not a finite number"};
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

ChargePolicy policyOf(bool neutralize, bool keepCharge) {
  if (neutralize && keepCharge) throw MoleculeFailure{"neutralize and keep_charge exclude each other; give one"};
  return neutralize ? ChargePolicy::Neutralize : keepCharge ? ChargePolicy::Keep : ChargePolicy::Refuse;
}

// The listing of a molecule as packscan-listing writes it, with its notes.
py::dict buildListingFor(const std::vector<std::string>& elements,
                         const std::vector<std::tuple<double, double, double>>& positions,
                         const std::optional<std::vector<double>>& charges, const std::string& name, double fai,
                         double dfai, double theta, bool neutralize, bool keepCharge, bool turn,
                         const std::string& elementTable) {
  Molecule molecule = moleculeOf(elements, positions, charges);
  ListingOptions options;
  options.fai = fai;
  options.dfai = dfai;
  options.theta = theta;
  options.turned = turn;
  options.source = name;
  options.elements = elementTableOf(elementTable);
  const ListingBuild build =
      buildListing(std::move(molecule), options, policyOf(neutralize, keepCharge), name, {"neutralize=True", "keep_charge=True"});
  if (!build.refusal.empty()) throw MoleculeFailure{build.refusal};
  py::list notes;
  for (const ListingNote& note : build.notes) notes.append(py::make_tuple(note.warning, note.text));
  py::dict d;
  d["listing"] = build.listing;
  d["notes"] = notes;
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

}  // namespace

PYBIND11_MODULE(_packscan, m) {
  m.doc() = "packscan's library: listings in, packing scans out";
  static py::exception<MoleculeFailure> moleculeError(m, "MoleculeError", PyExc_ValueError);
  static py::exception<ScanFailure> scanError(m, "ScanError", PyExc_RuntimeError);
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const MoleculeFailure& failure) {
      PyErr_SetString(moleculeError.ptr(), failure.message.c_str());
    } catch (const ScanFailure& failure) {
      PyErr_SetString(scanError.ptr(), failure.message.c_str());
    }
  });

  py::class_<ScanResult>(m, "Scan")
      .def("summary", &scanDict)
      .def("molecule", &moleculeDict)
      .def("packing", &packing, py::arg("step"));
  m.def("scan_listing", &scanListing, py::arg("listing"), py::arg("elements") = "standard");
  m.def("run_files", &runFiles, py::arg("listing"), py::arg("elements") = "standard");
  m.def("run_in_folder", &runInFolder, py::arg("folder"), py::arg("elements") = "standard");
  m.def("build_listing", &buildListingFor, py::arg("elements"), py::arg("positions"), py::arg("charges"),
        py::arg("name"), py::arg("fai"), py::arg("dfai"), py::arg("theta"), py::arg("neutralize"),
        py::arg("keep_charge"), py::arg("turn"), py::arg("element_table") = "standard");
  m.def("read_listing_atoms", &readListingAtoms, py::arg("listing"));
  m.def("read_molecule_text", &readMoleculeText, py::arg("content"), py::arg("name"), py::arg("format"));
  m.attr("close_contact") = kCloseContact;
  m.attr("max_atoms") = kMaxAtoms;
  m.def("plane_rms", &planeRms, py::arg("positions"));
  m.attr("flatness_tolerance") = kFlatnessTolerance;
}
