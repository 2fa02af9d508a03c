#pragma once

#include "model/cood.h"
#include "model/run_events.h"
#include "recio/record_file.h"

namespace packscan {

// Reads atp.dat into the molecule store and the run parameters and selects
// the unit record, reporting the cell line, each atom of the coordinate block,
// the extents and the molecule as read (its type count) as they are read. A
// unit record candidate with an unreadable number ends the run (RunFailure of
// kind UnitRecord). With the checks on, it warns about the fields the run uses
// that were read with implied decimals and about a net charge.
void readInputListing(RecordFile& listing, const RunContext& context, Cood& cood, RunParameters& run);

// VV and VL, the extents in y and x of atoms 1..NATOM with the origin always
// inside them, and VVP2, VLP2, each 2 more, as the reader sets them.
void measureExtents(const Cood& cood, RunParameters& run);

}  // namespace packscan
