#include "output/xyz_writer.h"

#include "recio/record_format.h"

namespace packscan {
namespace {

// Header lines: the count of one step's atom lines, then the type count; each
// fills the leading integer field of the atom table's format.
constexpr RecordLayout<std::int32_t> kC1{"(I4,X,3F10.5,4X,A4,X,A4)", kLeadingFields};
constexpr RecordLayout<std::int32_t> kC2{"(I4,X,3F10.5,4X,A4,X,A4)", kLeadingFields};
// One atom: element label, x, y, z.
constexpr RecordLayout<Label, float, float, float> kC3{"(A4,5F10.5)", kLeadingFields};

RecordFile& fileOf(XyzWriter& writer, int k) { return *writer.files[static_cast<std::size_t>(k - 1)]; }

}  // namespace

void writeHeader(XyzWriter& writer, int k, std::int32_t atomCount, std::int32_t second) {
  RecordFile& file = fileOf(writer, k);
  write(kC1, file, atomCount);
  write(kC2, file, second);
}

void writeBlock(XyzWriter& writer, int k, std::int32_t natom, const std::array<Label, kAtomSlots>& labels,
                const Coordinates& x, const Coordinates& y, const Coordinates& z) {
  RecordFile& file = fileOf(writer, k);
  for (int j = 1; j <= natom; ++j) write(kC3, file, labels[j], x[j], y[j], z[j]);
}

int stepFile(int m) { return m >= 2 && m <= kOrientationSteps ? m : 1; }

}  // namespace packscan
