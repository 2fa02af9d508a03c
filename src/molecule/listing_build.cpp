#include "molecule/listing_build.h"

#include "molecule/principal_axes.h"

namespace packscan {

namespace {

// Refuses a molecule whose geometry cannot be what it means, unless it is
// fragments that the caller keeps; notes those.
void checkGeometryOf(const Molecule& molecule, const CheckChoices& choices, const std::string& name,
                     const InterfaceSpelling& spelling, std::vector<ListingNote>& notes) {
  // The atom limit refuses a larger molecule anyway, and sooner.
  if (molecule.atoms.size() > static_cast<std::size_t>(kMaxAtoms)) return;
  const GeometryFinding found = checkGeometry(molecule, name, spelling.firstAtom);
  if (found.problem == GeometryProblem::None) return;
  if (found.problem == GeometryProblem::Fragments && choices.keepFragments) {
    notes.push_back({false, name + ": its " + std::to_string(found.fragments) + " fragments are scanned as one rigid body (" +
                                spelling.keepFragments + ")"});
    return;
  }
  throw ListingError{found.text + "; " + geometryRemedy(found, spelling.keepFragments)};
}

}  // namespace

ListingBuild buildListing(Molecule molecule, const ListingOptions& options, const CheckChoices& choices,
                          const std::string& name, const InterfaceSpelling& spelling) {
  ListingBuild build;
  Warnings warnings;
  try {
    if (!molecule.hasCharges)
      build.notes.push_back(
          {true, name + " gives no partial charges; every charge is 0 and the Coulomb terms vanish"});
    build.summary = summarise(molecule, options.elements);
    build.notes.push_back({false, summaryLine(name, build.summary)});
    checkGeometryOf(molecule, choices, name, spelling, build.notes);
    const std::string chargeNote = settleNetCharge(molecule, build.summary, choices.charge, name,
                                                   spelling.neutralize, spelling.keepCharge);
    if (!chargeNote.empty()) {
      build.notes.push_back({false, chargeNote});
      build.summary.netCharge = summarise(molecule, options.elements).netCharge;
    }
    const std::string flatness = flatnessWarning(name, build.summary);
    if (!flatness.empty()) build.notes.push_back({true, flatness});
    if (options.turned) turnOntoPrincipalAxes(molecule);
    build.listing = writeListing(molecule, options, warnings);  // its warnings: elements without parameters
  } catch (const ListingError& error) {
    build.listing.clear();
    build.refusal = error.message;
  }
  for (const std::string& warning : warnings) build.notes.push_back({true, warning, true});
  return build;
}

}  // namespace packscan
