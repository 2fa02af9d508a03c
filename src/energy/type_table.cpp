#include "energy/type_table.h"

#include <set>
#include <string>
#include <string_view>


namespace packscan {
namespace {

// One warning per type that atoms carry but that has no parameters.
bool warnUnparameterisedTypes(const Cood& cood, const RunParameters& run, const std::set<int>& assigned,
                               const RunContext& context, ElementTable elements) {
  std::set<std::int32_t> warned;
  for (int i = 1; i <= run.NATOM; ++i) {
    const std::int32_t type = cood.ITYPE[i];
    if (assigned.count(typeSlot(type)) || !warned.insert(type).second) continue;
    std::string labels;
    std::set<std::string> seen;
    bool inExtended = false;  // a label of the type names an element the extended table has
    for (int j = i; j <= run.NATOM; ++j) {
      if (cood.ITYPE[j] != type) continue;
      const std::string label(cood.NAME2[j].data(), cood.NAME2[j].size());
      if (seen.insert(label).second) labels += (labels.empty() ? "\"" : ", \"") + label + "\"";
      inExtended = inExtended || findElementParameters(cood.NAME2[j], ElementTable::Extended) != nullptr;
    }
    const char* why = type < 1 ? " is below 1" : " has no element parameters";
    const bool hint = type >= 1 && inExtended && elements != ElementTable::Extended;
    warn(context, {WarningKind::NoParameters, 0, 0, 0, 0, ' ', static_cast<double>(type),
                   "type " + std::to_string(type) + " (labels " + labels + ")" + why +
                       "; its van der Waals terms are zero" +
                       (hint ? " (the extended element table has them: run packscan --elements extended)" : "")});
  }
  return warned.empty();
}

}  // namespace

bool assignTypeParameters(const Cood& cood, const RunParameters& run, TypeTable& types, const RunContext& context,
                          ElementTable elements) {
  std::set<int> assigned;
  for (std::int32_t t = 1; t <= run.NTYPE && t <= kMaxTypes; ++t) {
    for (int i = 1; i <= run.NATOM; ++i) {
      if (cood.ITYPE[i] != t) continue;
      if (const ElementParameters* row = findElementParameters(cood.NAME2[i], elements)) {
        types.EPS[t] = row->EPS;
        types.RSTAR[t] = row->RSTAR;
        assigned.insert(t);
        break;
      }
    }
  }
  return warnUnparameterisedTypes(cood, run, assigned, context, elements);
}

}  // namespace packscan
