#include "molecule/molecule_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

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

namespace {

double radiusOf(const Atom& atom) {
  const double radius = covalentRadius(atom.element);
  return radius > 0 ? radius : kUnknownCovalentRadius;
}

double distanceOf(const Atom& a, const Atom& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool bonding(const Atom& a, const Atom& b, double distance) {
  return distance >= kClosestAtoms && distance <= radiusOf(a) + radiusOf(b) + kBondTolerance;
}

// The distance of every pair, row by row.
struct Distances {
  std::size_t n = 0;
  std::vector<double> d;
  double operator()(std::size_t i, std::size_t j) const { return d[i * n + j]; }
};

Distances distancesOf(const Molecule& molecule) {
  Distances distances{molecule.atoms.size(), {}};
  distances.d.assign(distances.n * distances.n, 0.0);
  for (std::size_t i = 0; i < distances.n; ++i)
    for (std::size_t j = 0; j < distances.n; ++j)
      distances.d[i * distances.n + j] = distanceOf(molecule.atoms[i], molecule.atoms[j]);
  return distances;
}

// How many atoms have their nearest neighbour at a bonding distance, with
// every distance times `scale`.
std::size_t atomsBondedToTheirNearest(const Molecule& molecule, const Distances& d, double scale) {
  std::size_t bonded = 0;
  for (std::size_t i = 0; i < d.n; ++i) {
    std::size_t nearest = i == 0 ? 1 : 0;
    for (std::size_t j = 0; j < d.n; ++j)
      if (j != i && d(i, j) < d(i, nearest)) nearest = j;
    if (bonding(molecule.atoms[i], molecule.atoms[nearest], scale * d(i, nearest))) ++bonded;
  }
  return bonded;
}

// Units that coordinates are given in by mistake, with the factor to Å.
struct UnitSlip {
  double scale;
  const char* unit;
  const char* factor;
};
constexpr UnitSlip kUnitSlips[] = {
    {10.0, "nanometres", "10"}, {0.529177, "bohr (atomic units)", "0.529177"}, {0.01, "picometres", "0.01"}};

std::string atomText(const Molecule& molecule, int k, int firstAtom) {
  return std::to_string(k + firstAtom) + " (" + molecule.atoms[static_cast<std::size_t>(k)].element + ")";
}

// "1-12", "1, 3, 5-7"
std::string atomRanges(const std::vector<int>& atoms, int firstAtom) {
  std::string text;
  for (std::size_t k = 0; k < atoms.size();) {
    std::size_t end = k;
    while (end + 1 < atoms.size() && atoms[end + 1] == atoms[end] + 1) ++end;
    text += (text.empty() ? "" : ", ") + std::to_string(atoms[k] + firstAtom);
    if (end > k) text += "-" + std::to_string(atoms[end] + firstAtom);
    k = end + 1;
  }
  return text;
}

// The fragments that bonds join the atoms into, each its atoms in order,
// the fragments by their first atom.
std::vector<std::vector<int>> fragmentsOf(const Molecule& molecule, const Distances& d) {
  std::vector<int> root(d.n);
  for (std::size_t k = 0; k < d.n; ++k) root[k] = static_cast<int>(k);
  auto find = [&](int k) {
    while (root[static_cast<std::size_t>(k)] != k) k = root[static_cast<std::size_t>(k)];
    return k;
  };
  for (std::size_t i = 0; i < d.n; ++i)
    for (std::size_t j = i + 1; j < d.n; ++j)
      if (bonding(molecule.atoms[i], molecule.atoms[j], d(i, j))) {
        const int a = find(static_cast<int>(i)), b = find(static_cast<int>(j));
        root[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
      }
  std::vector<std::vector<int>> fragments;
  std::map<int, std::size_t> index;
  for (std::size_t k = 0; k < d.n; ++k) {
    const int r = find(static_cast<int>(k));
    if (!index.count(r)) {
      index[r] = fragments.size();
      fragments.emplace_back();
    }
    fragments[index[r]].push_back(static_cast<int>(k));
  }
  return fragments;
}

std::string fragmentsText(const Molecule& molecule, const std::vector<std::vector<int>>& fragments, int firstAtom) {
  constexpr std::size_t kShown = 4;
  std::string text;
  for (std::size_t f = 0; f < fragments.size() && f < kShown; ++f) {
    Molecule part;
    for (int k : fragments[f]) part.atoms.push_back(molecule.atoms[static_cast<std::size_t>(k)]);
    text += (f == 0 ? "" : f + 1 == fragments.size() ? " and " : ", ") + hillFormula(part) +
            (fragments[f].size() == 1 ? " (atom " : " (atoms ") + atomRanges(fragments[f], firstAtom) + ")";
  }
  if (fragments.size() > kShown) text += " and " + std::to_string(fragments.size() - kShown) + " more";
  return text;
}

}  // namespace

GeometryFinding checkGeometry(const Molecule& molecule, const std::string& name, int firstAtom) {
  GeometryFinding finding;
  if (molecule.atoms.size() < 2) return finding;
  const Distances d = distancesOf(molecule);
  for (std::size_t i = 0; i < d.n; ++i)
    for (std::size_t j = i + 1; j < d.n; ++j)
      if (finding.atomA < 0 || d(i, j) < finding.distance) {
        finding.atomA = static_cast<int>(i);
        finding.atomB = static_cast<int>(j);
        finding.distance = d(i, j);
      }
  const std::string pair = "atoms " + atomText(molecule, finding.atomA, firstAtom) + " and " +
                           atomText(molecule, finding.atomB, firstAtom);
  const std::string apart = fixedText(finding.distance, 3) + " angstrom apart";

  if (atomsBondedToTheirNearest(molecule, d, 1.0) == 0)
    for (const UnitSlip& slip : kUnitSlips) {
      if (atomsBondedToTheirNearest(molecule, d, slip.scale) != d.n) continue;
      finding.problem = GeometryProblem::UnitSlip;
      finding.factor = slip.factor;
      finding.text = name + ": no atom has its nearest neighbour at a bonding distance (the closest pair, " + pair +
                     ", is " + apart + "), but with the coordinates times " + slip.factor +
                     " every atom has: they look like " + slip.unit + ", and packscan takes angstrom";
      return finding;
    }

  if (finding.distance < kClosestAtoms) {
    int pairs = 0;
    for (std::size_t i = 0; i < d.n; ++i)
      for (std::size_t j = i + 1; j < d.n; ++j)
        if (d(i, j) < kClosestAtoms) ++pairs;
    finding.problem = GeometryProblem::TooClose;
    finding.text = name + ": " + pair + " are " + apart + ", closer than any two atoms of a molecule (" +
                   fixedText(kClosestAtoms, 1) + " angstrom)" +
                   (pairs > 1 ? "; " + std::to_string(pairs) + " pairs are that close" : std::string()) +
                   ": an atom given twice, or coordinates that were never set";
    return finding;
  }

  const std::vector<std::vector<int>> fragments = fragmentsOf(molecule, d);
  if (fragments.size() > 1) {
    finding.problem = GeometryProblem::Fragments;
    finding.fragments = static_cast<int>(fragments.size());
    finding.text = name + ": the atoms form " + std::to_string(fragments.size()) +
                   " fragments that no bond joins (by covalent radii): " +
                   fragmentsText(molecule, fragments, firstAtom) +
                   "; packscan moves the molecule as one rigid body, so it would pack them as one unit, as they "
                   "happen to lie";
  }
  return finding;
}

std::string geometryRemedy(const GeometryFinding& finding, const std::string& keepFragments) {
  switch (finding.problem) {
    case GeometryProblem::None: return "";
    case GeometryProblem::UnitSlip: return "multiply the coordinates by " + finding.factor;
    case GeometryProblem::TooClose: return "remove the atom given twice, or correct its coordinates";
    case GeometryProblem::Fragments:
      return "give one molecule (packscan-screen scans the largest fragment of a salt or solvate)" +
             (keepFragments.empty() ? std::string() : ", or " + keepFragments + " to scan the fragments as one rigid body");
  }
  return "";
}

namespace {

// Each atom's bonded neighbours, by covalent radii.
std::vector<std::vector<int>> neighboursOf(const Molecule& molecule, const Distances& d) {
  std::vector<std::vector<int>> neighbours(d.n);
  for (std::size_t i = 0; i < d.n; ++i)
    for (std::size_t j = i + 1; j < d.n; ++j)
      if (bonding(molecule.atoms[i], molecule.atoms[j], d(i, j))) {
        neighbours[i].push_back(static_cast<int>(j));
        neighbours[j].push_back(static_cast<int>(i));
      }
  return neighbours;
}

// Whether the bond i-j lies outside every ring: no other path joins i and j.
bool outsideRings(const std::vector<std::vector<int>>& neighbours, int i, int j) {
  std::vector<char> seen(neighbours.size(), 0);
  std::vector<int> stack = {i};
  seen[static_cast<std::size_t>(i)] = 1;
  while (!stack.empty()) {
    const int a = stack.back();
    stack.pop_back();
    for (const int b : neighbours[static_cast<std::size_t>(a)]) {
      if ((a == i && b == j) || seen[static_cast<std::size_t>(b)]) continue;
      if (b == j) return false;
      seen[static_cast<std::size_t>(b)] = 1;
      stack.push_back(b);
    }
  }
  return true;
}

// The group of each atom when the bonds given are joined: union-find roots.
struct Groups {
  std::vector<int> root;
  explicit Groups(std::size_t n) : root(n) {
    for (std::size_t k = 0; k < n; ++k) root[k] = static_cast<int>(k);
  }
  int of(int k) {
    while (root[static_cast<std::size_t>(k)] != k) k = root[static_cast<std::size_t>(k)];
    return k;
  }
  void join(int a, int b) {
    a = of(a);
    b = of(b);
    root[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
  }
};

bool isNitrogenOrOxygen(const std::string& element) { return element == "N" || element == "O"; }

}  // namespace

IntramolecularContact findIntramolecularContact(const Molecule& molecule) {
  IntramolecularContact found;
  const Distances d = distancesOf(molecule);
  const std::vector<std::vector<int>> neighbours = neighboursOf(molecule, d);
  const auto element = [&](std::size_t k) -> const std::string& { return molecule.atoms[k].element; };
  // Fragments, and rigid blocks: the atoms that bonds join without crossing a
  // rotatable one (outside rings, with other neighbours at both ends).
  Groups fragments(d.n), blocks(d.n);
  for (std::size_t i = 0; i < d.n; ++i)
    for (const int j : neighbours[i]) {
      if (static_cast<std::size_t>(j) < i) continue;
      fragments.join(static_cast<int>(i), j);
      const bool rotatable = neighbours[i].size() > 1 && neighbours[static_cast<std::size_t>(j)].size() > 1 &&
                             outsideRings(neighbours, static_cast<int>(i), j);
      if (!rotatable) blocks.join(static_cast<int>(i), j);
    }
  // A hydrogen on N or O, and an N or O carrying one: the partners of hydrogen bonds.
  std::vector<char> polarHydrogen(d.n, 0), donor(d.n, 0);
  for (std::size_t i = 0; i < d.n; ++i)
    for (const int j : neighbours[i])
      if (element(i) == "H" && isNitrogenOrOxygen(element(static_cast<std::size_t>(j)))) {
        polarHydrogen[i] = 1;
        donor[static_cast<std::size_t>(j)] = 1;
      }
  const auto hydrogenBondPair = [&](std::size_t i, std::size_t j) {
    if (polarHydrogen[i] || polarHydrogen[j]) return true;
    if ((element(i) == "H" && isNitrogenOrOxygen(element(j))) || (element(j) == "H" && isNitrogenOrOxygen(element(i))))
      return true;
    const auto acceptor = [&](std::size_t k) { return isNitrogenOrOxygen(element(k)) || element(k) == "F"; };
    return (donor[i] && acceptor(j)) || (donor[j] && acceptor(i));
  };
  std::vector<int> bondsAway(d.n);
  for (std::size_t i = 0; i < d.n; ++i) {
    // Breadth first, three bonds deep: the pairs closer in bonds are set by bond lengths and angles.
    std::fill(bondsAway.begin(), bondsAway.end(), -1);
    bondsAway[i] = 0;
    std::vector<int> frontier = {static_cast<int>(i)};
    for (int depth = 1; depth <= 3; ++depth) {
      std::vector<int> next;
      for (const int a : frontier)
        for (const int b : neighbours[static_cast<std::size_t>(a)])
          if (bondsAway[static_cast<std::size_t>(b)] < 0) {
            bondsAway[static_cast<std::size_t>(b)] = depth;
            next.push_back(b);
          }
      frontier = std::move(next);
    }
    const double radiusI = vanDerWaalsRadius(element(i));
    for (std::size_t j = i + 1; j < d.n; ++j) {
      const double radiusJ = vanDerWaalsRadius(element(j));
      if (bondsAway[j] >= 0 || radiusI <= 0 || radiusJ <= 0) continue;
      const int a = static_cast<int>(i), b = static_cast<int>(j);
      if (fragments.of(a) != fragments.of(b) || blocks.of(a) == blocks.of(b) || hydrogenBondPair(i, j)) continue;
      const double bound = kIntramolecularContactFraction * (radiusI + radiusJ);
      if (!(d(i, j) < bound)) continue;
      ++found.pairs;
      if (found.atomA < 0 || d(i, j) / bound < found.distance / found.bound) {
        found.atomA = a;
        found.atomB = b;
        found.distance = d(i, j);
        found.bound = bound;
      }
    }
  }
  return found;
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
                     fixed(summary.rmsFromPlane, 2) + " angstrom RMS from the best plane, ";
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
                       "runs away; " +
                       (neutralize.empty() ? "correct the charges so that they sum to 0, or give "
                                           : "give " + neutralize + " to spread " + signedFixed(-net, 5) +
                                                 " e evenly over the " + atoms + ", or ") +
                       keep + " to write the charges as they are"};
  if (policy != ChargePolicy::Neutralize || net == 0.0) return "";
  const double shift = -net / summary.atoms;
  for (Atom& atom : molecule.atoms) atom.charge += shift;
  return name + ": net charge " + fixed(net, 5) + " e spread evenly over the " + atoms +
         " (" + neutralize + "): every charge changed by " + signedFixed(shift, 5) + " e";
}

std::string flatnessWarning(const std::string& name, const MoleculeSummary& summary) {
  if (summary.rmsFromPlane <= kFlatnessTolerance) return "";
  return name + ": the atoms lie " + fixed(summary.rmsFromPlane, 2) + " angstrom RMS from their best plane (more than " +
         fixed(kFlatnessTolerance, 1) +
         " angstrom): packscan's model stacks flat molecules, so copies of this one may come too close; check the run "
         "for close-contact warnings, or use a flatter conformer";
}

std::string atomLimitMessage(int atoms) {
  return "the molecule has " + std::to_string(atoms) + " atoms and packscan takes at most " +
         std::to_string(kMaxAtoms) +
         ": remove a substituent, or the hydrogens (obabel -d), and check the net charge that leaves";
}

}  // namespace packscan
