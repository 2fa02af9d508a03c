#pragma once

#include <optional>
#include <span>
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

// The element tables of the energy model. Each row is an element of MM3's
// van der Waals parameters (Allinger, Yuh and Lii, J. Am. Chem. Soc. 111,
// 8551 (1989); the values as in the MM3(2000) parameter file): RSTAR its r*
// and EPS its epsilon in kcal/mol times 4.184 (N and O by 4.18, as the table
// has always had them). The standard table holds the five elements of the
// model; the extended one, chosen by a run's option, adds halogens,
// phosphorus, silicon and boron after them, so a molecule of the five gets
// the same parameters from either. docs/elements.md lists the MM3 types.
enum class ElementTable { Standard, Extended };

inline constexpr ElementParameters kStandardElements[] = {
    {"S", 0.8452f, 2.15f},  // MM3 type 15, sulfide (42, thiophene S, has the same values)
    {"C", 0.2343f, 1.96f},  // type 2, sp2 carbon
    {"H", 0.0837f, 1.62f},  // type 5, hydrogen
    {"N", 0.1797f, 1.93f},  // type 9, sp2 nitrogen
    {"O", 0.2466f, 1.82f},  // types 6 and 7, ether and carbonyl oxygen
};

inline constexpr ElementParameters kExtendedElements[] = {
    {"S", 0.8452f, 2.15f},  {"C", 0.2343f, 1.96f},  {"H", 0.0837f, 1.62f},
    {"N", 0.1797f, 1.93f},  {"O", 0.2466f, 1.82f},
    {"F", 0.3138f, 1.71f},   // MM3 type 11, fluoride: 0.075 kcal/mol
    {"Cl", 1.0042f, 2.07f},  // type 12, chloride: 0.240
    {"Br", 1.3389f, 2.22f},  // type 13, bromide: 0.320
    {"I", 1.7740f, 2.36f},   // type 14, iodide: 0.424
    {"P", 0.7029f, 2.22f},   // type 25, trivalent phosphorus: 0.168
    {"Si", 0.5858f, 2.29f},  // type 19, silane: 0.140
    {"B", 0.0586f, 2.15f},   // types 26 and 27, trigonal and tetrahedral boron: 0.014
};

// Every table, and the name options, files and tables give it, in the
// order options list them.
inline constexpr ElementTable kElementTables[] = {ElementTable::Standard, ElementTable::Extended};
inline constexpr std::string_view kElementTableNames[] = {"standard", "extended"};

// The rows of a table, in the order labels are tried.
std::span<const ElementParameters> elementRows(ElementTable table);

// "standard" or "extended", as options, files and tables name a table.
std::string_view elementTableName(ElementTable table);
// The table of that name; nullopt for any other text.
std::optional<ElementTable> elementTableNamed(std::string_view name);

// The parameters of the element whose symbol, blank-filled to four
// characters, is the label; null when the table has none.
const ElementParameters* findElementParameters(const Label& label, ElementTable table = ElementTable::Standard);

// True for the elements that the table has parameters for.
bool hasPackscanParameters(std::string_view symbol, ElementTable table = ElementTable::Standard);

// The element symbol that `token` names, normalised ("cl" and "CL" give "Cl",
// "6" gives "C"); empty when it names no element.
std::string elementSymbol(std::string_view token);

// The atomic number of a normalised symbol; 0 when it names no element.
int atomicNumber(std::string_view symbol);

// The covalent radius of a normalised symbol in angstrom (Cordero et al.,
// Dalton Trans. 2008, 2832: carbon's sp3 value, low-spin for Mn, Fe, Co);
// 0 for elements beyond curium and for a symbol that names no element.
double covalentRadius(std::string_view symbol);

// The van der Waals radius of a normalised symbol in angstrom: Bondi's
// (J. Phys. Chem. 68, 441 (1964)) for H, C, N, O, F, Si, P, S, Cl, Br and I,
// Mantina et al.'s (J. Phys. Chem. A 113, 5806 (2009)) for B, which Bondi
// does not give; 0 for any other element. Covers both element tables.
double vanDerWaalsRadius(std::string_view symbol);

}  // namespace packscan
