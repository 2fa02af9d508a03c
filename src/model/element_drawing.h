#pragma once

#include <string_view>

namespace packscan {

// How a picture draws the atoms of an element: the pictures of a packing and
// the screen's report page take these from here (through the module).
//
// Colours: Jmol's CPK colours, as Jmol publishes them
// (https://jmol.sourceforge.net/jscolors/, the "Jmol" scheme), one for each
// element of the extended table, in its order.
struct ElementColour {
  std::string_view symbol;
  std::string_view colour;  // #RRGGBB
};

inline constexpr ElementColour kElementColours[] = {
    {"S", "#FFFF30"},  {"C", "#909090"}, {"H", "#FFFFFF"},  {"N", "#3050F8"},
    {"O", "#FF0D0D"},  {"F", "#90E050"}, {"Cl", "#1FF01F"}, {"Br", "#A62929"},
    {"I", "#940094"},  {"P", "#FF8000"}, {"Si", "#F0C8A0"}, {"B", "#FFB5B5"},
};

// An element outside the extended table is drawn in Jmol's colour for an
// unknown element, with a radius larger than any of the table's, so that it
// stands out and bonds to its neighbours.
inline constexpr std::string_view kUnknownElementColour = "#FF1493";
inline constexpr double kUnknownElementRadius = 1.5;

// The colour of an element symbol; kUnknownElementColour outside the table.
std::string_view elementColour(std::string_view symbol);

// The radius (angstrom) that atoms of an element are drawn and bonded with:
// its covalent radius (covalentRadius, Cordero et al., Dalton Trans. 2008,
// 2832) for an element of the extended table, kUnknownElementRadius outside it.
double drawingRadius(std::string_view symbol);

}  // namespace packscan
