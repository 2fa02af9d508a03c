#pragma once

#include <string>
#include <vector>

#include "molecule/listing_write.h"
#include "molecule/molecule.h"
#include "molecule/molecule_checks.h"

namespace packscan {

// A line about the molecule: a description, or a warning about something the
// build carried on with.
struct ListingNote {
  bool warning = false;
  std::string text;  // with its context ("water.xyz: ..."), without a program prefix
};

// How the caller's interface spells the two ways out of a net charge, for the
// message that refuses one.
struct ChargeRemedies {
  std::string neutralize = "--neutralize";
  std::string keep = "--keep-charge";
};

// The listing of a molecule, or why there is none.
struct ListingBuild {
  std::string listing;             // the text of atp.dat; empty when refused
  MoleculeSummary summary;
  std::vector<ListingNote> notes;  // in the order they arose
  std::string refusal;             // why no listing was written; empty when it was
};

// Checks the molecule as packscan-listing does and writes its listing: its
// summary, its net charge settled by the policy, a warning when it is far from
// flat or has elements without parameters, turned onto its principal axes
// when the options say so. `name` prefixes the notes and the refusal.
ListingBuild buildListing(Molecule molecule, const ListingOptions& options, ChargePolicy policy,
                          const std::string& name, const ChargeRemedies& remedies = {});

}  // namespace packscan
