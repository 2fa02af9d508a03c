#include "model/elements.h"

#include <cctype>
#include <charconv>
#include <iterator>
#include <utility>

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

// Covalent radii (angstrom) in order of atomic number, H to Cm.
constexpr double kCovalentRadii[] = {
    0.31, 0.28, 1.28, 0.96, 0.84, 0.76, 0.71, 0.66, 0.57, 0.58, 1.66, 1.41, 1.21, 1.11, 1.07, 1.05,
    1.02, 1.06, 2.03, 1.76, 1.70, 1.60, 1.53, 1.39, 1.39, 1.32, 1.26, 1.24, 1.32, 1.22, 1.22, 1.20,
    1.19, 1.20, 1.20, 1.16, 2.20, 1.95, 1.90, 1.75, 1.64, 1.54, 1.47, 1.46, 1.42, 1.39, 1.45, 1.44,
    1.42, 1.39, 1.39, 1.38, 1.39, 1.40, 2.44, 2.15, 2.07, 2.04, 2.03, 2.01, 1.99, 1.98, 1.98, 1.96,
    1.94, 1.92, 1.92, 1.89, 1.90, 1.87, 1.87, 1.75, 1.70, 1.62, 1.51, 1.44, 1.41, 1.36, 1.36, 1.32,
    1.45, 1.46, 1.48, 1.40, 1.50, 1.50, 2.60, 2.21, 2.15, 2.06, 2.00, 1.96, 1.90, 1.87, 1.80, 1.69,
};
// Van der Waals radii (angstrom) of the elements of the element tables.
constexpr std::pair<std::string_view, double> kVanDerWaalsRadii[] = {
    {"H", 1.20}, {"B", 1.92}, {"C", 1.70}, {"N", 1.55}, {"O", 1.52},  {"F", 1.47},
    {"Si", 2.10}, {"P", 1.80}, {"S", 1.80}, {"Cl", 1.75}, {"Br", 1.85}, {"I", 1.98},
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

// Every element with van der Waals parameters has a van der Waals radius, so
// the intramolecular contact check covers every molecule a table scans.
constexpr bool everyTableElementHasARadius() {
  for (const ElementParameters& row : kExtendedElements) {
    bool found = false;
    for (const auto& [element, radius] : kVanDerWaalsRadii) found = found || element == row.symbol;
    if (!found) return false;
  }
  return true;
}
static_assert(everyTableElementHasARadius());

}  // namespace

std::span<const ElementParameters> elementRows(ElementTable table) {
  if (table == ElementTable::Extended) return kExtendedElements;
  return kStandardElements;
}

static_assert(std::size(kElementTables) == std::size(kElementTableNames));

std::string_view elementTableName(ElementTable table) {
  for (std::size_t k = 0; k < std::size(kElementTables); ++k)
    if (kElementTables[k] == table) return kElementTableNames[k];
  return kElementTableNames[0];
}

std::optional<ElementTable> elementTableNamed(std::string_view name) {
  for (std::size_t k = 0; k < std::size(kElementTables); ++k)
    if (kElementTableNames[k] == name) return kElementTables[k];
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

double covalentRadius(std::string_view symbol) {
  const int number = atomicNumber(symbol);
  if (number < 1 || number > static_cast<int>(std::size(kCovalentRadii))) return 0;
  return kCovalentRadii[number - 1];
}

double vanDerWaalsRadius(std::string_view symbol) {
  for (const auto& [element, radius] : kVanDerWaalsRadii)
    if (element == symbol) return radius;
  return 0;
}

}  // namespace packscan
