#include "input/listing_reader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "input/listing_layout.h"
#include "model/diagnostics.h"
#include "model/run_events.h"
#include "recio/record_format.h"

namespace packscan {
namespace {

using namespace listing_layout;

// The real fields of the listing that the run uses and that were read with
// implied decimals, in the order they were read, each with what it holds.
struct ImpliedDecimalFields {
  bool noted = false;  // whether the reads note them at all
  std::vector<ImpliedDecimals> fields;
  std::vector<std::string> meanings;
  std::vector<ImpliedDecimals> read;  // the fields of the read just made

  std::vector<ImpliedDecimals>* forRead() {
    read.clear();
    return noted ? &read : nullptr;
  }
  // Keeps the fields of the read just made; names[k] says what destination k
  // holds, and an empty name marks a value the run does not use.
  void keep(const std::vector<std::string>& names) {
    for (const ImpliedDecimals& field : read) {
      const std::string& name = names.at(static_cast<std::size_t>(field.field));
      if (name.empty()) continue;
      fields.push_back(field);
      meanings.push_back(name);
    }
  }
};

template <std::size_t N>
bool equals(const std::array<char, N>& text, std::string_view marker) {
  return std::string_view(text.data(), N) == marker;
}

std::string quoted(std::string_view marker) { return "\"" + std::string(marker) + "\""; }

std::string numbered(const char* what, int number) {
  return std::string(what) + " " + std::to_string(number);
}

// Reads lines with "(A16)" until one holds the marker in columns 1-16 or
// kScanLines lines have been examined; gives the number of lines that did not
// match. The first line's columns go to firstLine when it is given.
int scanForMarker(RecordFile& listing, std::string_view marker, MarkerText* firstLine = nullptr) {
  const std::string what = "the lines searched for " + quoted(marker);
  MarkerText label;
  for (int examined = 0; examined < kScanLines; ++examined) {
    read(kMarkerLine, listing, {what}, label);
    if (examined == 0 && firstLine) *firstLine = label;
    if (equals(label, marker)) return examined;
  }
  return kScanLines;
}

void skipMarkerLines(RecordFile& listing, int count, const std::string& what) {
  MarkerText label;
  for (int k = 0; k < count; ++k) read(kMarkerLine, listing, {what}, label);
}

// Only the label is taken, so no number of these lines is ever converted.
void readUnitLabel(RecordFile& listing, UnitLabel& label, const std::string& what) {
  read(kUnitLabel, listing, {what}, label);
}

void readCellLine(RecordFile& listing, const RunContext& context, Cood& cood, ImpliedDecimalFields& implied) {
  float unused = 0;
  read(kCellLine, listing, {"the cell line", false, nullptr, implied.forRead()}, cood.P[1], cood.P[2], cood.P[3],
       cood.P[4], cood.P[5], cood.P[6], unused);
  implied.keep({"a of the cell line", "b of the cell line", "c of the cell line", "alpha of the cell line",
                "beta of the cell line", "gamma of the cell line", ""});
  report(context, CellRead{&cood});
}

// The first atom table gives the atom count and the labels; it ends at a type 0
// (a blank type field reads as 0) or after kMaxAtoms lines. Gives true when it
// ended by its length.
bool readFirstAtomTable(RecordFile& listing, Cood& cood, RunParameters& run) {
  run.NATOM = kMaxAtoms;
  for (int j = 1; j <= kMaxAtoms; ++j) {
    const std::string what = numbered("line", j) + " of the first atom table";
    read(kFirstTableLine, listing, {what}, cood.ITYPE[j], cood.X[j], cood.Y[j], cood.Z[j], cood.NAME1[j],
         cood.NAME2[j]);
    if (cood.ITYPE[j] == 0) {
      run.NATOM = j - 1;
      return false;
    }
  }
  return true;
}

// A full table has left atoms out only when the line after it holds another
// atom (a type number other than 0); the orientation scan examines that line
// first, so its columns are at hand.
void warnIfAtomsWereLeftOut(const RunContext& context, const RecordFile& listing, const MarkerText& lineAfterTable) {
  std::int32_t type = 0;
  if (!convertInteger(std::string_view(lineAfterTable.data(), 4), type).empty() || type == 0) return;
  warn(context, {WarningKind::AtomsLeftOut, 0, 0, 0, 0, ' ', kMaxAtoms,
                 "the first atom table of " + listing.name + " has more than " + std::to_string(kMaxAtoms) +
       " atom lines; only the first " + std::to_string(kMaxAtoms) + " atoms are used"});
}

void readAngles(RecordFile& listing, const RunContext& context, RunParameters& run, bool tableFull,
                ImpliedDecimalFields& implied) {
  const int lastTableLine = listing.lineNumber;
  MarkerText lineAfterTable;
  const int unmatched = scanForMarker(listing, MARK_ORIENT, &lineAfterTable);
  if (tableFull) warnIfAtomsWereLeftOut(context, listing, lineAfterTable);
  if (unmatched == kScanLines)
    warn(context, {WarningKind::MissingMarker, 0, listing.lineNumber, 0, 0, ' ', 0,
                   "no " + quoted(MARK_ORIENT) + " marker in lines " + std::to_string(lastTableLine + 1) + "-" +
                       std::to_string(lastTableLine + kScanLines) + " of " + listing.name + "; line " +
                       std::to_string(listing.lineNumber) + " takes its place"});
  read(kAnglesAfterMarker, listing,
       {"the angles line (the fourth line after the orientation marker)", false, nullptr, implied.forRead()},
       run.FAI, run.DFAI, run.THETA);
  implied.keep({"FAI of the angles line", "DFAI of the angles line", "THETA of the angles line"});
  if (run.THETA == 0.0f) run.THETA = 90.0f;
  if (run.DFAI == 0.0f) run.DFAI = 15.0f;
}

void readCoordinateBlock(RecordFile& listing, const RunContext& context, Cood& cood, RunParameters& run,
                         ImpliedDecimalFields& implied) {
  rewindFile(listing);
  const int unmatched = scanForMarker(listing, MARK_COORD);
  const int KLINE = kLinesFromCoordinateMarker + unmatched;
  if (unmatched == kScanLines)
    warn(context, {WarningKind::MissingMarker, 0, KLINE + 1, 0, 0, ' ', 0,
                   "no " + quoted(MARK_COORD) + " marker in lines 1-" + std::to_string(kScanLines) + " of " +
                       listing.name + "; the coordinate block is read from line " + std::to_string(KLINE + 1)});
  rewindFile(listing);
  skipMarkerLines(listing, KLINE, "the lines before the coordinate block");

  for (int j = 1; j <= run.NATOM; ++j) {
    const std::string what = numbered("atom", j) + " of the coordinate block";
    read(kCoordinateLine, listing, {what, false, nullptr, implied.forRead()}, cood.ITYPE[j], cood.X[j], cood.Y[j],
         cood.Z[j], cood.Q[j]);
    const std::string atom = std::to_string(j) + " of the coordinate block";
    implied.keep({"", "x of atom " + atom, "y of atom " + atom, "z of atom " + atom, "charge of atom " + atom});
    report(context, AtomRead{&cood, j});
  }
  measureExtents(cood, run);
  report(context, ExtentsFound{run.VV, run.VL, run.THETA});
}

// NTYPE starts at 1 and rises to the largest type number of the atoms.
void countTypes(const RunContext& context, const Cood& cood, RunParameters& run) {
  run.NTYPE = 1;
  for (int j = 1; j <= run.NATOM; ++j)
    if (cood.ITYPE[j] > run.NTYPE) run.NTYPE = cood.ITYPE[j];
  report(context, MoleculeRead{&cood, run.NATOM, run.NTYPE});
}

void readUnitRecord(RecordFile& listing, const RunContext& context, RunParameters& run,
                    ImpliedDecimalFields& implied) {
  rewindFile(listing);
  UnitLabel label;
  int KLINE = 0;
  const std::string scanWhat = "the lines searched for " + quoted(MARK_UNIT);
  while (KLINE < kScanLines) {
    readUnitLabel(listing, label, scanWhat);
    if (equals(label, MARK_UNIT)) break;
    ++KLINE;
  }
  if (KLINE == kScanLines)
    warn(context, {WarningKind::MissingMarker, 0, kScanLines + 1, 0, 0, ' ', 0,
                   "no " + quoted(MARK_UNIT) + " marker in columns 7-14 of lines 1-" +
                       std::to_string(kScanLines) + " of " + listing.name +
                       "; unit record candidates are read from line " + std::to_string(kScanLines + 1)});
  rewindFile(listing);
  for (int k = 0; k < KLINE; ++k) readUnitLabel(listing, label, "the lines before the unit record");

  std::string candidateLines;
  for (int candidate = 1; candidate <= kUnitCandidates; ++candidate) {
    std::string fault;
    const std::string what = numbered("unit record candidate", candidate);
    const ReadStatus status = read(kUnitLine, listing, {what, true, &fault, implied.forRead()}, label, run.RX,
                                   run.RY, run.RZ, run.THETAU, run.SGNIN);
    if (status == ReadStatus::ConversionError)
      throw RunFailure{FailureKind::UnitRecord,
                       fault + "; the run stops before the initial placement and the scan"};
    candidateLines += (candidate > 1 ? ", " : "") + std::to_string(listing.lineNumber);
    // Only the values of the candidate that is used count: the accepted one, or the last.
    if (candidate == kUnitCandidates || (equals(label, MARK_UNIT) && inUnitWindow(run.RZ)))
      implied.keep({"", "RX of the unit record", "RY of the unit record", "RZ of the unit record",
                    "THETAU of the unit record", "SGNIN of the unit record"});
    if (equals(label, MARK_UNIT) && inUnitWindow(run.RZ)) return;
    for (int k = 0; k < kLinesBetweenCandidates; ++k)
      readUnitLabel(listing, label, "the lines after unit record candidate " + std::to_string(candidate));
  }
  warn(context, {WarningKind::UnitRecord, 0, listing.lineNumber, 0, 0, ' ', 0,
                 "none of the unit record candidates on lines " + candidateLines + " of " + listing.name +
                     " has " + quoted(MARK_UNIT) +
                     " in columns 7-14 with RZ inside (-5.1, -3.0) or (3.0, 5.1); the values of line " +
                     candidateLines.substr(candidateLines.rfind(' ') + 1) + " are used"});
}

// The shortest decimal text that reads back as the value.
std::string shortest(float value) {
  char text[64];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, end);
}

// One warning per field read with implied decimals, the first kMaxShown of them,
// then one for the rest.
void warnImpliedDecimals(const RunContext& context, const RecordFile& listing, const ImpliedDecimalFields& implied) {
  constexpr std::size_t kMaxShown = 10;
  const std::size_t count = implied.fields.size();
  for (std::size_t k = 0; k < count && k < kMaxShown; ++k) {
    const ImpliedDecimals& field = implied.fields[k];
    // The point goes after the digits, before any exponent.
    std::string withPoint = field.text;
    std::size_t digitsEnd = withPoint[0] == '+' || withPoint[0] == '-' ? 1 : 0;
    while (digitsEnd < withPoint.size() && withPoint[digitsEnd] >= '0' && withPoint[digitsEnd] <= '9') ++digitsEnd;
    withPoint.insert(digitsEnd, 1, '.');
    const std::string value = shortest(field.value);
    std::string valueWithPoint = value;
    if (value.find('.') == std::string::npos) valueWithPoint += '.';
    warn(context, {WarningKind::ImpliedDecimals, 0, field.line, 0, 0, ' ', field.value,
                   listing.name + ":" + std::to_string(field.line) + ": columns " + std::to_string(field.firstColumn) + "-" +
         std::to_string(field.lastColumn) + " hold \"" + field.text + "\" without a decimal point, so it reads " +
         "with implied decimals as " + value + " (" + implied.meanings[k] +
         "); write the decimal point: \"" + withPoint + "\" for the digits as written, or \"" + valueWithPoint +
         "\" if that is the value meant"});
  }
  if (count > kMaxShown)
    warn(context, {WarningKind::ImpliedDecimals, 0, 0, 0, 0, ' ', static_cast<double>(count - kMaxShown),
                   std::to_string(count - kMaxShown) + " more fields of " + listing.name +
                       " hold digits without a decimal point and read with implied decimals; write the decimal " +
                       "point in every number"});
}

// The copies carry the molecule's charges, so a net charge makes them repel
// each other at every distance.
void warnIfCharged(const RunContext& context, const RecordFile& listing, const Cood& cood, const RunParameters& run,
                   int firstLine) {
  const double sum = netCharge(cood, run.NATOM);
  if (!(std::abs(sum) > kNetChargeLimit)) return;
  warn(context, {WarningKind::NetCharge, 0, firstLine, 0, 0, ' ', sum, "the charges of the coordinate block of " + listing.name + " (lines " + std::to_string(firstLine) + "-" +
       std::to_string(firstLine + run.NATOM - 1) + ") sum to " + fixedText(sum, 5) +
       " e, not 0: the copies of a charged molecule repel each other at every distance, so the energies hold a "
       "repulsion that a neutral packing does not have and the search may push the copies apart until its trial "
       "bound; give the molecule charges that sum to 0 (packscan-listing --neutralize spreads the excess over all "
       "atoms)"});
}

}  // namespace

void measureExtents(const Cood& cood, RunParameters& run) {
  // The extents start at 0, so the origin always lies within them.
  float XMIN = 0, XMAX = 0, YMIN = 0, YMAX = 0;
  for (int j = 1; j <= run.NATOM; ++j) {
    if (cood.Y[j] < YMIN) YMIN = cood.Y[j];
    if (cood.Y[j] > YMAX) YMAX = cood.Y[j];
    if (cood.X[j] < XMIN) XMIN = cood.X[j];
    if (cood.X[j] > XMAX) XMAX = cood.X[j];
  }
  run.VV = YMAX - YMIN;
  run.VL = XMAX - XMIN;
  run.VVP2 = 2.0f + run.VV;
  run.VLP2 = 2.0f + run.VL;
}

void readInputListing(RecordFile& listing, const RunContext& context, Cood& cood, RunParameters& run) {
  ImpliedDecimalFields implied;
  implied.noted = context.checks == ResultChecks::On;
  readCellLine(listing, context, cood, implied);
  const bool tableFull = readFirstAtomTable(listing, cood, run);
  // A table that ends on its first line leaves no molecule: every energy is
  // 0 and every step looks sound, so the run says why.
  if (run.NATOM == 0 && context.checks == ResultChecks::On)
    warn(context, {WarningKind::NoAtoms, 0, listing.lineNumber, 0, 0, ' ', 0,
                   "the first atom table of " + listing.name + " holds no atom: line " +
                       std::to_string(listing.lineNumber) +
                       " ends it (its type field, columns 1-4, is 0 or blank), so the scan has no molecule and "
                       "every energy is 0; put one line per atom from line 2 on and end the table with a line of "
                       "type 0"});
  readAngles(listing, context, run, tableFull, implied);
  readCoordinateBlock(listing, context, cood, run, implied);
  const int firstBlockLine = listing.lineNumber - run.NATOM + 1;
  countTypes(context, cood, run);
  readUnitRecord(listing, context, run, implied);
  if (context.checks == ResultChecks::Off) return;
  warnImpliedDecimals(context, listing, implied);
  warnIfCharged(context, listing, cood, run, firstBlockLine);
}

}  // namespace packscan
