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
  // A warning about an element without van der Waals parameters in the
  // listing's element table: true of the table a scan takes, which an
  // interface that picks the table at the scan warns about there.
  bool parameters = false;
};

// How the caller's interface spells its options and numbers atoms, for the
// messages that name them; an empty option is one the interface lacks.
struct InterfaceSpelling {
  std::string neutralize = "--neutralize";
  std::string keepCharge = "--keep-charge";
  std::string keepFragments = "--keep-fragments";
  int firstAtom = 1;  // 1 in files and on the command line, 0 in Python
};

// What the caller chose for a molecule that the checks would refuse.
struct CheckChoices {
  ChargePolicy charge = ChargePolicy::Refuse;
  bool keepFragments = false;  // scan several fragments as one rigid body
};

// The listing of a molecule, or why there is none.
struct ListingBuild {
  std::string listing;             // the text of atp.dat; empty when refused
  MoleculeSummary summary;
  std::vector<ListingNote> notes;  // in the order they arose
  std::string refusal;             // why no listing was written; empty when it was
};

// Checks the molecule as packscan-listing does and writes its listing: its
// summary, its geometry (checkGeometry: refused but for fragments the caller
// keeps), its net charge settled by the choices, a warning when it is far from
// flat or has elements without parameters, turned onto its principal axes
// when the options say so. `name` prefixes the notes and the refusal. The
// summary's net charge is that of the listing written.
ListingBuild buildListing(Molecule molecule, const ListingOptions& options, const CheckChoices& choices,
                          const std::string& name, const InterfaceSpelling& spelling = {});

}  // namespace packscan
