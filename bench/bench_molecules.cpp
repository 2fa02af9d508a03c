#include "bench_molecules.h"

#include <stdexcept>

#include "geometry/copies.h"
#include "input/listing_reader.h"
#include "energy/type_table.h"
#include "recio/record_file.h"

namespace packscan {

void loadBenchMolecules(const std::string& listing, int NATOM, BenchMolecules& m) {
  RecordFile input = openInputFile("atp.dat", std::string(PACKSCAN_BENCH_LISTINGS) + "/" + listing);
  const RunContext context;  // nothing reported
  readInputListing(input, context, m.cood, m.run);
  if (m.run.NATOM < NATOM) throw std::runtime_error(listing + " has fewer than " + std::to_string(NATOM) + " atoms");
  m.run.NATOM = NATOM;
  assignTypeParameters(m.cood, m.run, m.types, context);
  // A screw copy and a stacked translated copy, about where a search ends.
  const float CH = 0.70710677f, SH = 0.70710677f;
  buildCopies(m.cood, NATOM, {1.8f, 9.0f, 12.4f, CH, SH, 1.0f, 0.0f, -3.4293f, 3.4293f});
  buildEnergyTables(m.cood, NATOM, m.types, m.tables);
}

}  // namespace packscan
