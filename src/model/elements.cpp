#include "model/elements.h"

#include <cctype>
#include <charconv>
#include <iterator>

namespace packscan {
namespace {

// Symbols in order of atomic number, so that an index gives the number.
constexpr std::string_view kSymbols[] = {
    "H",  "He", "Li", "Be", "B",  "C",  "N",  "O",  "F",  "Ne", "Na", "Mg", "Al", "Si", "P",  "S",
    "Cl", "Ar", "K",  "Ca", "Sc", "Ti", "V",  "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge",
    "As", "Se", "Br", "Kr", "Rb", "Sr", "Y",  "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd",
    "In", "Sn", "Sb", "Te", "I",  "Xe", "Cs", "Ba", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd",
    "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", "Hf", "Ta", "W",  "Re", "Os", "Ir", "Pt", "Au", "Hg",
    "Tl", "Pb", "Bi", "Po", "At", "Rn", "Fr", "Ra", "Ac", "Th", "Pa", "U",  "Np", "Pu", "Am", "Cm",
    "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", "Rf", "Db", "Sg", "Bh", "Hs", "Mt", "Ds", "Rg", "Cn",
    "Nh", "Fl", "Mc", "Lv", "Ts", "Og",
};

// A listing of the five elements scans the same with either table.
constexpr bool extendedBeginsWithStandard() {
  for (std::size_t k = 0; k < std::size(kStandardElements); ++k) {
    const ElementParameters& a = kStandardElements[k];
    const ElementParameters& b = kExtendedElements[k];
    if (a.symbol != b.symbol || a.EPS != b.EPS || a.RSTAR != b.RSTAR) return false;
  }
  return true;
}
static_assert(extendedBeginsWithStandard());

}  // namespace

std::span<const ElementParameters> elementRows(ElementTable table) {
  if (table == ElementTable::Extended) return kExtendedElements;
  return kStandardElements;
}

std::string_view elementTableName(ElementTable table) {
  return table == ElementTable::Extended ? "extended" : "standard";
}

std::optional<ElementTable> elementTableNamed(std::string_view name) {
  for (const ElementTable table : {ElementTable::Standard, ElementTable::Extended})
    if (elementTableName(table) == name) return table;
  return std::nullopt;
}

const ElementParameters* findElementParameters(const Label& label, ElementTable table) {
  for (const ElementParameters& row : elementRows(table))
    if (makeLabel(row.symbol) == label) return &row;
  return nullptr;
}

bool hasPackscanParameters(std::string_view symbol, ElementTable table) {
  for (const ElementParameters& row : elementRows(table))
    if (row.symbol == symbol) return true;
  return false;
}

std::string elementSymbol(std::string_view token) {
  if (token.empty()) return {};
  if (std::isdigit(static_cast<unsigned char>(token[0]))) {
    int number = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), number);
    if (error != std::errc() || end != token.data() + token.size()) return {};
    if (number < 1 || number > static_cast<int>(std::size(kSymbols))) return {};
    return std::string(kSymbols[number - 1]);
  }
  if (token.size() > 2) return {};
  std::string symbol(token);
  symbol[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(symbol[0])));
  if (symbol.size() == 2) symbol[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(symbol[1])));
  return atomicNumber(symbol) ? symbol : std::string();
}

int atomicNumber(std::string_view symbol) {
  for (std::size_t k = 0; k < std::size(kSymbols); ++k)
    if (kSymbols[k] == symbol) return static_cast<int>(k) + 1;
  return 0;
}

}  // namespace packscan
