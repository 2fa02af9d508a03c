#pragma once

#include <string>
#include <string_view>

#include "model/cood.h"

namespace packscan {

// Van der Waals parameters of one element of the energy model.
struct ElementParameters {
  std::string_view symbol;
  float EPS;    // well depth
  float RSTAR;  // van der Waals radius, angstrom
};

// The element table of the energy model, in the order labels are tried.
inline constexpr ElementParameters kElementParameters[] = {
    {"S", 0.8452f, 2.15f},
    {"C", 0.2343f, 1.96f},
    {"H", 0.0837f, 1.62f},
    {"N", 0.1797f, 1.93f},
    {"O", 0.2466f, 1.82f},
};

// The parameters of the element whose symbol, blank-filled to four
// characters, is the label; null when the table has none.
inline const ElementParameters* findElementParameters(const Label& label) {
  for (const ElementParameters& row : kElementParameters)
    if (makeLabel(row.symbol) == label) return &row;
  return nullptr;
}

// True for the elements that the energy model has parameters for.
inline bool hasPackscanParameters(std::string_view symbol) {
  for (const ElementParameters& row : kElementParameters)
    if (row.symbol == symbol) return true;
  return false;
}

// The element symbol that `token` names, normalised ("cl" and "CL" give "Cl",
// "6" gives "C"); empty when it names no element.
std::string elementSymbol(std::string_view token);

// The atomic number of a normalised symbol; 0 when it names no element.
int atomicNumber(std::string_view symbol);

// The covalent radius of a normalised symbol in angstrom (Cordero et al.,
// Dalton Trans. 2008, 2832: carbon's sp3 value, low-spin for Mn, Fe, Co);
// 0 for elements beyond curium and for a symbol that names no element.
double covalentRadius(std::string_view symbol);

}  // namespace packscan
