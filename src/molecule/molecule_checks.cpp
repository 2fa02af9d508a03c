#include "molecule/molecule_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "model/diagnostics.h"
#include "model/elements.h"
#include "molecule/listing_write.h"
#include "molecule/principal_axes.h"

namespace packscan {
namespace {

// A zero prints without a sign.
std::string fixed(double value, int decimals) { return fixedText(value + 0.0, decimals); }

std::string signedFixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%+.*f", decimals, value + 0.0);
  return text;
}

}  // namespace

std::string hillFormula(const Molecule& molecule) {
  std::map<std::string, int> counts;
  for (const Atom& atom : molecule.atoms) ++counts[atom.element];
  std::string formula;
  auto add = [&](const std::string& element) {
    const auto found = counts.find(element);
    if (found == counts.end()) return;
    formula += element;
    if (found->second > 1) formula += std::to_string(found->second);
    counts.erase(found);
  };
  if (counts.count("C")) {
    add("C");
    add("H");
  }
  while (!counts.empty()) add(counts.begin()->first);
  return formula;
}

int heavyAtomCount(const Molecule& molecule) {
  int count = 0;
  for (const Atom& atom : molecule.atoms)
    if (atom.element != "H" && atom.element != "D") ++count;
  return count;
}

MoleculeSummary summarise(const Molecule& molecule, ElementTable elements) {
  MoleculeSummary summary;
  summary.atoms = static_cast<int>(molecule.atoms.size());
  summary.formula = hillFormula(molecule);
  for (const Atom& atom : molecule.atoms) {
    summary.netCharge += fieldValue(atom.charge, 5);
    const bool listed = std::find(summary.unparameterised.begin(), summary.unparameterised.end(), atom.element) !=
                        summary.unparameterised.end();
    if (!listed && !hasPackscanParameters(atom.element, elements)) summary.unparameterised.push_back(atom.element);
  }
  summary.netCharge = std::round(summary.netCharge * 1e5) / 1e5;
  summary.rmsFromPlane = planeRmsShown(molecule);
  return summary;
}

double planeRmsShown(const Molecule& molecule) { return std::round(rmsFromBestPlane(molecule) * 100.0) / 100.0; }

Molecule moleculeOfStore(const Cood& cood, std::int32_t NATOM) {
  Molecule molecule;
  molecule.hasCharges = true;
  for (int j = 1; j <= NATOM; ++j) {
    const std::string label = labelText(cood.NAME2[j]);
    const std::string symbol = elementSymbol(label);
    molecule.atoms.push_back({symbol.empty() ? label : symbol, cood.X[j], cood.Y[j], cood.Z[j], cood.Q[j]});
  }
  return molecule;
}

std::string summaryLine(const std::string& name, const MoleculeSummary& summary) {
  std::string line = name + ": " + std::to_string(summary.atoms) + (summary.atoms == 1 ? " atom (" : " atoms (") +
                     summary.formula + "), net charge " + fixed(summary.netCharge, 5) + " e, " +
                     fixed(summary.rmsFromPlane, 2) + " Å RMS from the best plane, ";
  if (summary.unparameterised.empty()) return line + "van der Waals parameters for every element";
  line += "no van der Waals parameters for ";
  for (std::size_t k = 0; k < summary.unparameterised.size(); ++k)
    line += (k == 0 ? "" : ", ") + summary.unparameterised[k];
  return line;
}

std::string settleNetCharge(Molecule& molecule, const MoleculeSummary& summary, ChargePolicy policy,
                            const std::string& name, const std::string& neutralize, const std::string& keep) {
  const double net = summary.netCharge;
  const std::string atoms = std::to_string(summary.atoms) + " atoms";
  if (policy == ChargePolicy::Refuse && std::abs(net) > kNetChargeLimit)
    throw ListingError{name + ": the net charge is " + fixed(net, 5) +
                       " e: packscan's copies of a charged molecule repel each other without bound and its search "
                       "runs away; give " + neutralize + " to spread " + signedFixed(-net, 5) + " e evenly over the " +
                       atoms + ", or " + keep + " to write the charges as they are"};
  if (policy != ChargePolicy::Neutralize || net == 0.0) return "";
  const double shift = -net / summary.atoms;
  for (Atom& atom : molecule.atoms) atom.charge += shift;
  return name + ": net charge " + fixed(net, 5) + " e spread evenly over the " + atoms +
         " (" + neutralize + "): every charge changed by " + signedFixed(shift, 5) + " e";
}

std::string flatnessWarning(const std::string& name, const MoleculeSummary& summary) {
  if (summary.rmsFromPlane <= kFlatnessTolerance) return "";
  return name + ": the atoms lie " + fixed(summary.rmsFromPlane, 2) + " Å RMS from their best plane (more than " +
         fixed(kFlatnessTolerance, 1) +
         " Å): packscan's model stacks flat molecules, so copies of this one may come too close; check the run "
         "for close-contact warnings, or use a flatter conformer";
}

std::string atomLimitMessage(int atoms) {
  return "the molecule has " + std::to_string(atoms) + " atoms and packscan takes at most " +
         std::to_string(kMaxAtoms) +
         ": remove a substituent, or the hydrogens (obabel -d), and check the net charge that leaves";
}

}  // namespace packscan
