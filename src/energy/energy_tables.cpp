#include "energy/energy_tables.h"

#include <algorithm>
#include <cmath>

namespace packscan {

void buildEnergyTables(const Cood& cood, std::int32_t NATOM, const TypeTable& types, EnergyTables& tables) {
  // Only rows 0..NATOM are ever read, whole rows with their padding, so only
  // they are cleared: a small molecule touches a page or two of the tables.
  const auto used = static_cast<std::size_t>(NATOM + 1) * kAtomSlots;
  tables.Q1380.fill(0.0f);
  std::fill_n(tables.EPSIJ.begin(), used, 0.0f);
  std::fill_n(tables.R0IJ.begin(), used, 0.0f);
  for (int i = 1; i <= NATOM; ++i) tables.Q1380[i] = cood.Q[i] * 1380.0f;
  for (int j = 1; j <= NATOM; ++j) {
    const int TJ = typeSlot(cood.ITYPE[j]);
    for (int i = 1; i <= NATOM; ++i) {
      const int TI = typeSlot(cood.ITYPE[i]);
      tables.EPSIJ[j * kAtomSlots + i] = std::sqrt(types.EPS[TI] * types.EPS[TJ]);
      tables.R0IJ[j * kAtomSlots + i] = types.RSTAR[TI] + types.RSTAR[TJ];
    }
  }
}

}  // namespace packscan
