#include "model/element_drawing.h"

#include <iterator>

#include "model/elements.h"

namespace packscan {
namespace {

// One colour for each element of the extended table, in its order.
constexpr bool coloursFollowTheExtendedTable() {
  if (std::size(kElementColours) != std::size(kExtendedElements)) return false;
  for (std::size_t k = 0; k < std::size(kElementColours); ++k)
    if (kElementColours[k].symbol != kExtendedElements[k].symbol) return false;
  return true;
}
static_assert(coloursFollowTheExtendedTable());

}  // namespace

std::string_view elementColour(std::string_view symbol) {
  for (const ElementColour& row : kElementColours)
    if (row.symbol == symbol) return row.colour;
  return kUnknownElementColour;
}

double drawingRadius(std::string_view symbol) {
  return hasPackscanParameters(symbol, ElementTable::Extended) ? covalentRadius(symbol) : kUnknownElementRadius;
}

}  // namespace packscan
