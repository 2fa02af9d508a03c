#pragma once

#include <cstdint>

#include "model/cood.h"
#include "recio/record_format.h"

namespace packscan {

// The records of the report file rb872.dat, each a format text and the values
// it takes. Only the report writer writes with them; a companion that reads
// the report reads with the very same layouts.
namespace report_layout {

using Real = float;
using Int = std::int32_t;

// Cell values.
inline constexpr RecordLayout<Real, Real, Real, Real, Real, Real> kR1{"(6F10.4)"};
// One atom of the coordinate block with its labels; R4 (type count) and
// R5 (type parameters) fill the leading fields of the same format.
inline constexpr RecordLayout<Int, Real, Real, Real, Real, Label, Label> kR2{"(I4,X,4F10.5,4X,A4,X,A4)"};
inline constexpr RecordLayout<Real, Real, Real> kR3{"(' VV = ',F10.5,'  VL = ',F10.5,'  THETA = ',F10.5)"};
inline constexpr RecordLayout<Int> kR4{kR2.text, kLeadingFields};
inline constexpr RecordLayout<Int, Real, Real> kR5{kR2.text, kLeadingFields};
// Initial placement: the unit record and what it derives.
inline constexpr RecordLayout<> kR6{"(/,'p')"};
inline constexpr RecordLayout<Real, Real, Real, Real> kR7{
    "(' RX = ',F10.5,' RY = ',F10.5,' RZ = ',F10.5,               ' Theta = ',F10.5)"};
inline constexpr RecordLayout<Real> kR8First{"(' a < b ',F5.1)"};
inline constexpr RecordLayout<Real> kR8Second{"(' a > b ',F5.1)"};
inline constexpr RecordLayout<Real, Real> kR9{"(' cos th/2 = ',F10.5,' sin th/2 = ',F10.5)"};
inline constexpr RecordLayout<Real, Real, Real> kR10{
    "(' RY0      = ',F10.5,' RZ0      = ',F10.5,                  ' Delta = ',F10.5)"};
inline constexpr RecordLayout<Real, Real> kR11{"(' a =',F10.5,' 2RZ0/cos Delta = ',F10.5)"};
inline constexpr RecordLayout<Real, Real> kR12{"(' b =',F10.5,' 2RY0           = ',F10.5)"};
// Van der Waals, Coulomb and total energy of A with one copy.
inline constexpr RecordLayout<Real, Real, Real> kR13{"(5F10.5)", kLeadingFields};
inline constexpr RecordLayout<> kR14{"(/,'b')"};
inline constexpr RecordLayout<Real, Real, Real> kR15{"(' RX = ',F10.5,' RY = ',F10.5,' RZ = ',F10.5)"};
// Header of the per-step and summary table.
inline constexpr RecordLayout<> kR16{
    "(/,2X,'Theta',6X,'a',9X,'b',9X,'Rx',8X,'Ry',8X,'Rz',8X,           "
    "'P.E.',6X,'Fx',8X,'Fy',8X,'Fz',8X,'P.E.',6X,'Total')"};
// Orientation step: its angle, the start row, one row per search trial, the result row.
inline constexpr RecordLayout<Real, Real, Real> kR17{"(/,' FAI = ',F10.5,'  Y00 = ',F10.5,'  X00 = ',F10.5)"};
using TableRowLayout = RecordLayout<Real, Real, Real, Real, Real, Real, Real, Real, Real, Real, Real, Real>;
inline constexpr TableRowLayout kR18{"(12F10.4)"};
inline constexpr RecordLayout<Real, Real, Real, Real, Int, Int, Int> kR19{"(11X,4F10.5,3I5)"};
inline constexpr TableRowLayout kR20{"(12F10.4,/)"};
// Summary rows.
inline constexpr TableRowLayout kR21{"(12F10.4)"};

}  // namespace report_layout
}  // namespace packscan
