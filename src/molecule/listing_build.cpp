#include "molecule/listing_build.h"

#include "molecule/principal_axes.h"

namespace packscan {

ListingBuild buildListing(Molecule molecule, const ListingOptions& options, ChargePolicy policy,
                          const std::string& name, const ChargeRemedies& remedies) {
  ListingBuild build;
  Warnings warnings;
  try {
    if (!molecule.hasCharges)
      build.notes.push_back(
          {true, name + " gives no partial charges; every charge is 0 and the Coulomb terms vanish"});
    build.summary = summarise(molecule, options.elements);
    build.notes.push_back({false, summaryLine(name, build.summary)});
    const std::string chargeNote = settleNetCharge(molecule, build.summary, policy, name, remedies.neutralize,
                                                   remedies.keep);
    if (!chargeNote.empty()) build.notes.push_back({false, chargeNote});
    const std::string flatness = flatnessWarning(name, build.summary);
    if (!flatness.empty()) warnings.push_back(flatness);
    if (options.turned) turnOntoPrincipalAxes(molecule);
    build.listing = writeListing(molecule, options, warnings);
  } catch (const ListingError& error) {
    build.listing.clear();
    build.refusal = error.message;
  }
  for (const std::string& warning : warnings) build.notes.push_back({true, warning});
  return build;
}

}  // namespace packscan
