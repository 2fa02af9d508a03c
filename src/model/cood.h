#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace packscan {

// The most atoms a molecule may have: the listing's first atom table ends
// after this many lines.
inline constexpr int kMaxAtoms = 100;
// Arrays are indexed from 1; the spare entries past kMaxAtoms let vector code
// load whole registers at the end of a molecule.
inline constexpr int kAtomSlots = 128;
// The scan turns molecule A to this many orientations, one coordinate file each.
inline constexpr int kOrientationSteps = 12;

// A 4-character text value, blank-filled on the right (atom labels).
using Label = std::array<char, 4>;
using Coordinates = std::array<float, kAtomSlots>;

// The label of a text, cut or blank-filled to four characters.
constexpr Label makeLabel(std::string_view text) {
  Label label{' ', ' ', ' ', ' '};
  for (std::size_t k = 0; k < text.size() && k < label.size(); ++k) label[k] = text[k];
  return label;
}

// The text of a label without the blanks that fill it, or lead it.
inline std::string labelText(const Label& label) {
  const std::string_view text(label.data(), label.size());
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The shared molecule store: molecule A as read (and turned by the scan),
// its two copies B and C, and A's unturned x and y. Entries 1..NATOM are used.
struct Cood {
  std::array<float, 7> P{};  // cell values P(1)..P(6)
  std::array<std::int32_t, kAtomSlots> ITYPE{};
  Coordinates X{}, Y{}, Z{};
  std::array<Label, kAtomSlots> NAME1{}, NAME2{};
  Coordinates Q{};
  Coordinates XB{}, YB{}, ZB{};
  Coordinates XC{}, YC{}, ZC{};
  Coordinates XS{}, YS{};
};

// Scalars set once by the listing reader (and SGN, TX by the initial placement).
struct RunParameters {
  std::int32_t NATOM = 0;
  std::int32_t NTYPE = 1;
  float FAI = 0, DFAI = 0, THETA = 0, B0 = 3.5f;
  float VV = 0, VL = 0, VVP2 = 0, VLP2 = 0;
  float RX = 0, RY = 0, RZ = 0, THETAU = 0, SGNIN = 0;
  float SGN = 1, TX = 0;
};

// A molecule whose charges sum to more than this (in e) is charged: its
// copies repel each other at every distance.
inline constexpr double kNetChargeLimit = 0.01;

// The sum of the charges Q(1..NATOM), taken in double precision for the
// checks that warn about it; no computed result uses it.
inline double netCharge(const Cood& cood, std::int32_t NATOM) {
  double sum = 0;
  for (int j = 1; j <= NATOM && j < kAtomSlots; ++j) sum += static_cast<double>(cood.Q[j]);
  return sum;
}

// Angles are held in degrees and turned into radians with this factor.
inline constexpr float DEG2RAD = 0.017453292f;

}  // namespace packscan
