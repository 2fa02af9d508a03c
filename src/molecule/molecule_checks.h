#pragma once

#include <string>
#include <vector>

#include "model/elements.h"
#include "molecule/molecule.h"

namespace packscan {

// packscan's start placement stacks the copies 3.5 Å apart, which suits flat
// molecules; beyond this RMS distance from the best plane (Å) atoms of the
// copies may land on each other.
inline constexpr double kFlatnessTolerance = 0.5;

// No two atoms of a molecule are closer than this (Å): the shortest bond,
// H2's, is 0.74 Å, and the exp-6 term has turned attractive well before.
inline constexpr double kClosestAtoms = 0.5;

// Two atoms are bonded when they are at most the sum of their covalent radii
// and this much apart (Å): every bond of an optimised organic molecule is,
// and no contact between molecules (a hydrogen bond's H...O is 1.6 Å or more).
inline constexpr double kBondTolerance = 0.4;

// A label that names no element counts with this covalent radius (Å), wide
// enough not to break a molecule into fragments.
inline constexpr double kUnknownCovalentRadius = 1.5;

// Two atoms of a molecule that a torsion could move apart clash when they are
// closer than this fraction of the sum of their van der Waals radii: 2.00 Å
// for H...H (Bondi's 1.20 Å each), 2.83 Å for C...C. Measured on MMFF94
// geometries, the closest such pair of a molecule flat in its crystal lies
// at 2.02 Å or more (biphenyl held planar 2.05, p-quaterphenyl 2.06), that of
// a molecule forced flat against its ortho hydrogens at 1.99 Å or less
// (benzophenone 1.84, 2-methylbiphenyl 1.94); docs/screening.md has the table.
inline constexpr double kIntramolecularContactFraction = 5.0 / 6.0;

enum class GeometryProblem {
  None,
  UnitSlip,   // no atom's nearest neighbour is at a bonding distance, but every one is at another unit's scale
  TooClose,   // two atoms closer than kClosestAtoms
  Fragments,  // the atoms form separate fragments by their covalent radii
};

// What the geometry check found: the problem, the closest pair (indices into
// the molecule's atoms) and the message, which says what is wrong and its
// likely cause, with the name in front, but not what to do about it.
struct GeometryFinding {
  GeometryProblem problem = GeometryProblem::None;
  int atomA = -1, atomB = -1;  // the closest pair of atoms
  double distance = 0;         // Å, between them
  int fragments = 1;
  std::string factor;          // for UnitSlip: what to multiply the coordinates by to get Å
  std::string text;
};

// Checks the molecule's geometry before a scan, in this order: a unit slip
// (nanometres, bohr or picometres given as Å), atoms closer than
// kClosestAtoms, several fragments. Atoms are numbered from `firstAtom` in
// the message (1 in files, 0 in Python).
GeometryFinding checkGeometry(const Molecule& molecule, const std::string& name, int firstAtom = 1);

// What the one who gives the molecule can do about a finding, naming the
// option that scans several fragments as they are.
std::string geometryRemedy(const GeometryFinding& finding, const std::string& keepFragments);

// The pair of atoms of a molecule furthest inside its contact bound, among
// the pairs that a torsion could move apart: more than three bonds apart
// (bonds by covalent radii, as for fragments), joined through a bond outside
// rings whose atoms both have other neighbours, and no hydrogen bond's pair
// (a hydrogen on N or O with any atom, a hydrogen with N or O, an N or O
// carrying a hydrogen with N, O or F). A contact within one ring system (the
// bay hydrogens of phenanthrene or triphenylene, 2.0-2.1 Å) is that ring
// system's own and no torsion relieves it; a pair in separate fragments is
// not counted. atomA < 0 when no pair is closer than its bound.
struct IntramolecularContact {
  int atomA = -1, atomB = -1;  // indices into the molecule's atoms, atomA < atomB
  double distance = 0;         // Å, between them
  double bound = 0;            // Å: kIntramolecularContactFraction times their van der Waals radii
  int pairs = 0;               // how many pairs are inside their bound
};

IntramolecularContact findIntramolecularContact(const Molecule& molecule);

// What to do with a molecule whose net charge exceeds packscan's own bound,
// kNetChargeLimit: beyond it packscan's copies repel each other without bound.
enum class ChargePolicy { Refuse, Neutralize, Keep };

struct MoleculeSummary {
  int atoms = 0;
  std::string formula;                        // Hill order: "C2H5NO"
  double netCharge = 0;                       // e, of the charges as the listing writes them
  double rmsFromPlane = 0;                    // Å, rounded to the two decimals it is shown with
  std::vector<std::string> unparameterised;  // elements packscan has no van der Waals parameters for
};

MoleculeSummary summarise(const Molecule& molecule, ElementTable elements = ElementTable::Standard);

// The formula in Hill order: carbon, then hydrogen, then the rest
// alphabetically; without carbon, all alphabetically ("C2H5NO", "H2O").
std::string hillFormula(const Molecule& molecule);

// The atoms other than hydrogen (and deuterium).
int heavyAtomCount(const Molecule& molecule);

// The RMS distance from the best plane as it is shown and judged: rounded to
// two decimals, Å.
double planeRmsShown(const Molecule& molecule);

// Atoms 1..NATOM of the store as a molecule: each element from its element
// label (the label itself when it names no element), coordinates and charge.
Molecule moleculeOfStore(const Cood& cood, std::int32_t NATOM);

// "water.xyz: 3 atoms (H2O), net charge 0.00000 e, 0.00 Å RMS from the best
// plane, van der Waals parameters for every element"
std::string summaryLine(const std::string& name, const MoleculeSummary& summary);

// Applies the policy to a charged molecule: throws ListingError when it is
// refused; under Neutralize spreads the opposite of the net charge evenly over
// all atoms and returns a note saying by how much each changed. Returns ""
// when nothing changed.
// `neutralize` and `keep` spell the two ways out as the caller's interface
// names them; an empty `neutralize` is one the interface does not offer.
std::string settleNetCharge(Molecule& molecule, const MoleculeSummary& summary, ChargePolicy policy,
                            const std::string& name, const std::string& neutralize = "--neutralize",
                            const std::string& keep = "--keep-charge");

// The warning for a molecule too far from flat for packscan's model, or "".
std::string flatnessWarning(const std::string& name, const MoleculeSummary& summary);

// The refusal of a molecule over packscan's atom limit, with the way forward.
std::string atomLimitMessage(int atoms);

}  // namespace packscan
