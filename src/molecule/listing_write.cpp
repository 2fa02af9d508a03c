#include "molecule/listing_write.h"

#include <cmath>
#include <map>
#include <string_view>

#include "model/elements.h"
#include "molecule/molecule_checks.h"
#include "input/listing_layout.h"
#include "recio/record_format.h"

namespace packscan {
namespace {

using namespace listing_layout;

// Appends the records of one write; a field that would print as asterisks is
// an error, since packscan would then fail to read it.
template <class... Values, class... Args>
void emit(std::string& out, const RecordLayout<Values...>& layout, const std::string& what, const Args&... values) {
  std::string records;
  append(records, layout, values...);
  if (records.find('*') != std::string::npos)
    throw ListingError{what + " does not fit its field: " + records.substr(0, records.size() - 1)};
  out += records;
}

// A comment line that the reader passes over. Columns 1-16 and 7-14 can never
// hold a section marker because the line starts with a fixed prefix.
std::string comment(std::string_view text) {
  std::string line = " ";
  for (unsigned char c : text) line.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
  return line;
}

void checkOptions(const ListingOptions& options) {
  if (fieldValue(options.dfai, 5) == 0.0f)
    throw ListingError{"an orientation step (DFAI) of 0 would be read as 15; give a non-zero step"};
  if (fieldValue(options.theta, 5) == 0.0f)
    throw ListingError{"a screw angle (THETA) of 0 would be read as 90; give a non-zero angle"};
  if (!inUnitWindow(fieldValue(options.rz, 5)))
    throw ListingError{"RZ of the unit record must lie between 3.0 and 5.1 or between -5.1 and -3.0 "
                       "(both bounds excluded); packscan would not accept the record"};
}

}  // namespace

float fieldValue(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return static_cast<float>(std::round(value * scale) / scale + 0.0);
}

std::string writeListing(const Molecule& molecule, const ListingOptions& options, Warnings& warnings) {
  checkOptions(options);
  const int natom = static_cast<int>(molecule.atoms.size());
  if (natom == 0) throw ListingError{"the molecule has no atoms"};
  if (natom > kMaxAtoms) throw ListingError{atomLimitMessage(natom)};

  // One type per element, numbered in order of first appearance.
  std::map<std::string, std::int32_t> typeOf;
  std::map<std::string, int> seen;
  std::vector<std::int32_t> types;
  std::vector<Label> names, elements;
  for (const Atom& atom : molecule.atoms) {
    auto [entry, added] = typeOf.emplace(atom.element, static_cast<std::int32_t>(typeOf.size()) + 1);
    if (added && !hasPackscanParameters(atom.element, options.elements))
      warnings.push_back("element " + atom.element + " (type " + std::to_string(entry->second) +
                         ") has no van der Waals parameters in packscan; its van der Waals terms will be zero" +
                         (options.elements != ElementTable::Extended &&
                                  hasPackscanParameters(atom.element, ElementTable::Extended)
                              ? " (the extended element table has them: " + options.extendedTableChoice + ")"
                              : ""));
    types.push_back(entry->second);
    std::string name = atom.element + std::to_string(++seen[atom.element]);
    if (name.size() > 4) name = std::to_string(types.size());
    names.push_back(makeLabel(name));
    elements.push_back(makeLabel(atom.element));
  }

  std::string out;
  const auto& c = options.cell;
  emit(out, kCellLine, "a cell value", fieldValue(c[0], 4), fieldValue(c[1], 4), fieldValue(c[2], 4),
       fieldValue(c[3], 4), fieldValue(c[4], 4), fieldValue(c[5], 4), 0.0f);
  for (int i = 0; i < natom; ++i) {
    const Atom& atom = molecule.atoms[i];
    emit(out, kFirstTableLine, "a coordinate of atom " + std::to_string(i + 1), types[i], fieldValue(atom.x, 5),
         fieldValue(atom.y, 5), fieldValue(atom.z, 5), names[i], elements[i]);
  }
  emit(out, kTableEnd, "the table terminator", std::int32_t{0});
  out += std::string(kOrientationMarkerLine) + '\n';
  out += comment("built by packscan-listing from " + (options.source.empty() ? "standard input" : options.source)) + '\n';
  out += comment(options.turned ? "centred on its centroid; x: longest axis, z: normal of the best plane"
                                : "coordinates as given") + '\n';
  out += '\n';
  emit(out, kAnglesLine, "an angle", fieldValue(options.fai, 5), fieldValue(options.dfai, 5),
       fieldValue(options.theta, 5));
  out += std::string(kCoordinateMarkerLine) + '\n';
  out += std::string(kCoordinateHeaderLine) + '\n';
  for (int i = 0; i < natom; ++i) {
    const Atom& atom = molecule.atoms[i];
    emit(out, kCoordinateLine, "a value of atom " + std::to_string(i + 1), types[i], fieldValue(atom.x, 5),
         fieldValue(atom.y, 5), fieldValue(atom.z, 5), fieldValue(atom.charge, 5));
  }
  out += '\n';
  emit(out, kUnitLine, "a unit record value", kUnitMarkerLabel, fieldValue(options.rx, 5), fieldValue(options.ry, 5),
       fieldValue(options.rz, 5), fieldValue(options.thetau, 5), fieldValue(options.sgnin, 5));
  return out;
}

}  // namespace packscan
