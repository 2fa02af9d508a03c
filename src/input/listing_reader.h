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

}  // namespace packscan
