#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "model/cood.h"
#include "recio/record_format.h"

namespace packscan {

// The layout of the input listing atp.dat: the line formats, the section
// markers and the limits. The reader reads with it and packscan-listing
// writes with it, so the two cannot drift apart.
namespace listing_layout {

using Real = float;
using Int = std::int32_t;
using MarkerText = std::array<char, 16>;  // columns 1-16, where the section markers stand
using UnitLabel = std::array<char, 8>;    // columns 7-14 of a unit record

// Line 1: a, b, c, alpha, beta, gamma and a seventh value that nothing uses.
inline constexpr RecordLayout<Real, Real, Real, Real, Real, Real, Real> kCellLine{"(7F10.4)"};
// The first atom table: type, x, y, z (read again from the coordinate block), label, element.
inline constexpr RecordLayout<Int, Real, Real, Real, Label, Label> kFirstTableLine{"(I4,X,3F10.5,4X,A4,X,A4)"};
// The line that ends the first atom table: type 0 (a blank type reads as 0 too).
inline constexpr RecordLayout<Int> kTableEnd{kFirstTableLine.text, kLeadingFields};
// Columns 1-16 of any line, compared with a section marker.
inline constexpr RecordLayout<MarkerText> kMarkerLine{"(A16)"};
// FAI, DFAI and THETA: the angles line, the fourth line after the orientation
// marker, read from the line after the marker.
inline constexpr RecordLayout<Real, Real, Real> kAnglesAfterMarker{"(///,15X,3F10.5)"};
// The angles line on its own, as a listing writer lays it out.
inline constexpr RecordLayout<Real, Real, Real> kAnglesLine{"(15X,3F10.5)"};
static_assert(kAnglesAfterMarker.text.substr(5) == kAnglesLine.text.substr(1),
              "the angles line has one layout, read or written");
// One atom of the coordinate block: type, x, y, z, charge.
inline constexpr RecordLayout<Int, Real, Real, Real, Real> kCoordinateLine{"(I4,X,4F10.5)"};
// The unit record: its label in columns 7-14, then RX, RY, RZ, THETAU, SGNIN.
inline constexpr RecordLayout<UnitLabel, Real, Real, Real, Real, Real> kUnitLine{"(6X,A8,24X,3F10.5,2X,2F10.5)"};
// The label alone: the numbers of a line are not converted while looking for the record.
inline constexpr RecordLayout<UnitLabel> kUnitLabel{kUnitLine.text, kLeadingFields};

// Section markers, compared with columns 1-16 (orientation, coordinates) or
// 7-14 (unit record) exactly, case and blanks included.
inline constexpr std::string_view MARK_ORIENT = " Molecular orien";
inline constexpr std::string_view MARK_COORD = " Molecular Coord";
inline constexpr std::string_view MARK_UNIT = "UNIT p  ";
inline constexpr UnitLabel kUnitMarkerLabel{'U', 'N', 'I', 'T', ' ', 'p', ' ', ' '};
static_assert(std::string_view(kUnitMarkerLabel.data(), 8) == MARK_UNIT);

// The marker lines and the line after the coordinate marker as a listing
// writer spells them out.
inline constexpr std::string_view kOrientationMarkerLine = " Molecular orientation";
inline constexpr std::string_view kCoordinateMarkerLine = " Molecular Coordinates and charges";
inline constexpr std::string_view kCoordinateHeaderLine = "  No      X         Y         Z         Q";
static_assert(kOrientationMarkerLine.starts_with(MARK_ORIENT) && kCoordinateMarkerLine.starts_with(MARK_COORD));

// The coordinate block starts this many lines after its marker.
inline constexpr int kLinesFromCoordinateMarker = 2;
// Marker scans look at no more than this many lines.
inline constexpr int kScanLines = 300;
// Unit record candidates: the marked line and the fifth and tenth after it.
inline constexpr int kUnitCandidates = 3;
inline constexpr int kLinesBetweenCandidates = 4;

// The last line the reader can reach, whatever the listing holds: the
// angles line four lines after an orientation marker searched for up to
// kScanLines lines after a full first atom table; the coordinate block of
// kMaxAtoms lines after its marker searched for as long; the last unit
// record candidate. A run keeps these lines of its listing and digests the rest.
inline constexpr int kLinesRead =
    std::max({1 + kMaxAtoms + kScanLines + 4, kLinesFromCoordinateMarker + kScanLines + kMaxAtoms,
              kScanLines + 1 + (kUnitCandidates - 1) * (kLinesBetweenCandidates + 1)});

// A unit record is taken only when its RZ, as read, lies in one of these open intervals.
constexpr bool inUnitWindow(float RZ) { return (-5.1f < RZ && RZ < -3.0f) || (3.0f < RZ && RZ < 5.1f); }

}  // namespace listing_layout
}  // namespace packscan
