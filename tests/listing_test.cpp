// packscan-listing: molecule readers, orientation, listing text and options.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "command_line.h"
#include "model/elements.h"
#include "input/listing_reader.h"
#include "molecule/listing_write.h"
#include "molecule/molecule_checks.h"
#include "molecule/molecule_read.h"
#include "molecule/principal_axes.h"
#include "program_support.h"
#include "recio/record_file.h"

namespace packscan::listing {
namespace {

// The error message of a read, or "" when it succeeds.
template <typename Read>
std::string failureOf(Read read) {
  try {
    read();
  } catch (const ListingError& error) {
    return error.message;
  }
  return "";
}

struct BadInput {
  const char* content;
  const char* message;
};

std::string atomsXyz(int count) {
  std::string text = std::to_string(count) + "\nmany\n";
  for (int k = 0; k < count; ++k) text += "C " + std::to_string(1.5 * k) + " 0 0\n";
  return text;
}

TEST(ListingXyz, MalformedInputNamesTheLine) {
  const BadInput cases[] = {
      {"", "m.xyz:1: the first line must hold the atom count"},
      {"three\nc\n", "m.xyz:1: \"three\" is not an atom count (first line)"},
      {"0\nc\n", "m.xyz:1: the molecule has no atoms"},
      {"2\nc\nO 0 0 0\n", "m.xyz:3: the file ends after 1 of 2 atoms"},
      {"1\nc\nO 0 0\n", "m.xyz:3: expected an element, x, y, z and an optional charge, found 3 fields (atom 1)"},
      {"1\nc\nO 0 0 0 0 0\n", "found 6 fields (atom 1)"},
      {"1\nc\nO 0 1.2.3 0\n", "m.xyz:3: \"1.2.3\" is not a number (y of atom 1)"},
      {"1\nc\nO 0 0 nan\n", "m.xyz:3: \"nan\" is not a number (z of atom 1)"},
      {"1\nc\nXq 0 0 0\n", "m.xyz:3: \"Xq\" is not an element symbol (atom 1)"},
      {"2\nc\nO 0 0 0 -0.4\nH 1 0 0\n", "m.xyz:4: atom 2 has no charge but atom 1 has one"},
      {"2\nc\nO 0 0 0\nH 1 0 0 0.4\n", "m.xyz:4: atom 2 has a charge but atom 1 has none"},
  };
  for (const BadInput& bad : cases) {
    Warnings warnings;
    const std::string message = failureOf([&] { readXyz(bad.content, "m.xyz", warnings); });
    EXPECT_NE(message.find(bad.message), std::string::npos) << bad.content << "\ngave: " << message;
  }
}

TEST(ListingXyz, AtomLimitIsOneHundred) {
  Warnings warnings;
  EXPECT_EQ(readXyz(atomsXyz(100), "m.xyz", warnings).atoms.size(), 100u);
  EXPECT_EQ(failureOf([&] { readXyz(atomsXyz(101), "m.xyz", warnings); }),
            "m.xyz:1: the molecule has 101 atoms and packscan takes at most 100: remove a substituent, or the "
            "hydrogens (obabel -d), and check the net charge that leaves");
}

TEST(ListingXyz, ReadsSymbolsNumbersChargesAndLineEnds) {
  Warnings warnings;
  const Molecule m = readXyz("3\r\ncomment\r\no 0 0 0 -0.8\r\n1 0.96 0 0 +0.4\r\nH -0.24 0.93 0 0.4\r\n\r\n",
                             "w.xyz", warnings);
  ASSERT_EQ(m.atoms.size(), 3u);
  EXPECT_TRUE(m.hasCharges);
  EXPECT_EQ(m.atoms[0].element, "O");
  EXPECT_EQ(m.atoms[1].element, "H");
  EXPECT_DOUBLE_EQ(m.atoms[1].x, 0.96);
  EXPECT_DOUBLE_EQ(m.atoms[2].y, 0.93);
  EXPECT_DOUBLE_EQ(m.atoms[0].charge, -0.8);
  EXPECT_TRUE(warnings.empty());
}

TEST(ListingXyz, WarnsThatOnlyTheFirstFrameIsUsed) {
  Warnings warnings;
  readXyz("1\na\nC 0 0 0\n1\nb\nC 1 0 0\n", "m.xyz", warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "m.xyz:4: more lines follow the first molecule; only the first molecule is used");
}

const char* const kMol2 =
    "@<TRIPOS>MOLECULE\n"
    "formamide\n"
    " 3 2 0 0 0\n"
    "SMALL\n"
    "%s\n"
    "\n"
    "@<TRIPOS>ATOM\n"
    "      1 C1    0.1000   0.2000   0.3000 C.2     1  UNL1    0.4500\n"
    "      2 O1    1.1000   0.2000   0.3000 O.2     1  UNL1   -0.5700\n"
    "      3 N1   -0.6000   1.3000   0.3000 N.am    1  UNL1    0.1200\n"
    "@<TRIPOS>BOND\n"
    "     1     1     2    2\n";

std::string mol2(const char* chargeType) {
  char text[2048];
  std::snprintf(text, sizeof text, kMol2, chargeType);
  return text;
}

TEST(ListingMol2, ReadsCoordinatesElementsAndCharges) {
  Warnings warnings;
  const Molecule m = readMol2(mol2("MMFF94_CHARGES"), "f.mol2", warnings);
  ASSERT_EQ(m.atoms.size(), 3u);
  EXPECT_TRUE(m.hasCharges);
  EXPECT_EQ(m.atoms[0].element, "C");
  EXPECT_EQ(m.atoms[1].element, "O");
  EXPECT_EQ(m.atoms[2].element, "N");
  EXPECT_DOUBLE_EQ(m.atoms[2].x, -0.6);
  EXPECT_DOUBLE_EQ(m.atoms[1].charge, -0.57);
  EXPECT_TRUE(warnings.empty());
}

TEST(ListingMol2, NoChargesDeclaredGivesZeroCharges) {
  Warnings warnings;
  const Molecule m = readMol2(mol2("NO_CHARGES"), "f.mol2", warnings);
  EXPECT_FALSE(m.hasCharges);
  EXPECT_EQ(m.atoms[1].charge, 0.0);
}

TEST(ListingMol2, MalformedInputNamesTheLine) {
  const std::string good = mol2("MMFF94_CHARGES");
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const std::pair<std::string, std::string> cases[] = {
      {"no sections\n", "f.mol2: no @<TRIPOS>MOLECULE section"},
      {replaced("@<TRIPOS>ATOM", "@<TRIPOS>ATOMS?"), ""},  // a section tag with a suffix still opens it
      {replaced("@<TRIPOS>ATOM\n", "@<TRIPOS>SUBSTRUCTURE\n"), "f.mol2: no @<TRIPOS>ATOM section"},
      {replaced(" 3 2 0 0 0", " 4 2 0 0 0"), "f.mol2:11: the ATOM section ends after 3 of 4 atoms"},
      {replaced(" 3 2 0 0 0", " 101 2 0 0 0"), "f.mol2:3: the molecule has 101 atoms and packscan takes at most 100"},
      {replaced("O.2 ", "Du  "), "f.mol2:9: \"Du\" is not an element symbol (SYBYL type of atom 2)"},
      {replaced("1.3000", "1,300"), "f.mol2:10: \"1,300\" is not a number (y of atom 3)"},
      {replaced("O.2     1  UNL1   -0.5700", ""), "f.mol2:9: expected id, name, x, y, z and SYBYL type, found 5 fields"},
      {replaced("1  UNL1   -0.5700", "1  UNL1"), "f.mol2:9: atom 2 has no charge but atom 1 has one"},
  };
  for (const auto& [content, expected] : cases) {
    Warnings warnings;
    const std::string& text = content;  // clang 14 captures no structured binding
    const std::string message = failureOf([&] { readMol2(text, "f.mol2", warnings); });
    if (expected.empty()) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_NE(message.find(expected), std::string::npos) << content << "\ngave: " << message;
    }
  }
}

TEST(ListingElements, SymbolsAreNormalised) {
  const std::pair<const char*, const char*> cases[] = {
      {"C", "C"}, {"c", "C"}, {"CL", "Cl"}, {"cl", "Cl"}, {"6", "C"}, {"16", "S"}, {"118", "Og"},
      {"0", ""},  {"119", ""}, {"Xx", ""},  {"Abc", ""},  {"", ""},   {"C1", ""},
  };
  for (const auto& [token, symbol] : cases) EXPECT_EQ(elementSymbol(token), symbol) << token;
  EXPECT_TRUE(hasPackscanParameters("S"));
  EXPECT_FALSE(hasPackscanParameters("Cl"));
  EXPECT_TRUE(hasPackscanParameters("Cl", ElementTable::Extended));
  EXPECT_FALSE(hasPackscanParameters("Ne", ElementTable::Extended));
}

// An asymmetric, non-planar molecule of five atoms.
Molecule asymmetric() {
  Molecule m;
  m.atoms = {{"C", 0, 0, 0}, {"C", 1.5, 0, 0}, {"O", 2.2, 1.1, 0}, {"N", -0.6, 1.3, 0.2}, {"S", 3.9, -0.4, 0.7}};
  return m;
}

// Turns by a fixed rotation (about an oblique axis) and shifts.
Molecule moved(Molecule m) {
  const double c = std::cos(0.7), s = std::sin(0.7);
  for (Atom& a : m.atoms) {
    const double x = c * a.x - s * a.y, y = s * a.x + c * a.y;
    const double y2 = c * y - s * a.z, z2 = s * y + c * a.z;
    a.x = x + 5.0;
    a.y = y2 - 3.0;
    a.z = z2 + 12.0;
  }
  return m;
}

double volume(const Molecule& m) {  // signed volume of atoms 1-4: a proper turn keeps its sign
  auto d = [&](int k, int axis) {
    const Atom& a = m.atoms[k];
    const Atom& o = m.atoms[0];
    return axis == 0 ? a.x - o.x : axis == 1 ? a.y - o.y : a.z - o.z;
  };
  return d(1, 0) * (d(2, 1) * d(3, 2) - d(2, 2) * d(3, 1)) - d(1, 1) * (d(2, 0) * d(3, 2) - d(2, 2) * d(3, 0)) +
         d(1, 2) * (d(2, 0) * d(3, 1) - d(2, 1) * d(3, 0));
}

TEST(ListingOrientation, ResultDoesNotDependOnHowTheInputStood) {
  Molecule a = asymmetric();
  Molecule b = moved(asymmetric());
  turnOntoPrincipalAxes(a);
  turnOntoPrincipalAxes(b);
  for (std::size_t k = 0; k < a.atoms.size(); ++k) {
    EXPECT_NEAR(a.atoms[k].x, b.atoms[k].x, 1e-9);
    EXPECT_NEAR(a.atoms[k].y, b.atoms[k].y, 1e-9);
    EXPECT_NEAR(a.atoms[k].z, b.atoms[k].z, 1e-9);
  }
  EXPECT_GT(volume(a) * volume(asymmetric()), 0.0) << "a mirror image instead of a turn";
  EXPECT_NEAR(volume(a), volume(asymmetric()), 1e-9);
}

TEST(ListingOrientation, PlanarMoleculeLiesInXyWithItsLongAxisAlongX) {
  Molecule m;  // a flat, elongated molecule in a tilted plane
  for (int k = 0; k < 6; ++k) m.atoms.push_back({"C", 1.4 * k, 0.3 * (k % 2), 0});
  m.atoms.push_back({"H", 0.5, 1.1, 0});
  m = moved(m);
  turnOntoPrincipalAxes(m);
  double sx = 0, sy = 0, cx = 0, cy = 0, cz = 0;
  for (const Atom& a : m.atoms) {
    EXPECT_NEAR(a.z, 0.0, 1e-9);
    sx += a.x * a.x;
    sy += a.y * a.y;
    cx += a.x;
    cy += a.y;
    cz += a.z;
  }
  EXPECT_GT(sx, sy);
  EXPECT_NEAR(cx, 0.0, 1e-9);
  EXPECT_NEAR(cy, 0.0, 1e-9);
  EXPECT_NEAR(cz, 0.0, 1e-9);
}

struct ReadBack {
  Cood cood;
  RunParameters run;
  std::string warnings;
};

// Reads a listing back with packscan's own reader, from memory.
ReadBack readBack(const std::string& listing) {
  ReadBack back;
  RecordFile input = openInputMemory("atp.dat", listing);
  testing::CapturedMessages messages;
  const MessageSink sink = messages.sink();
  RunContext context;
  addObserver(context, warningPrinter(sink));
  readInputListing(input, context, back.cood, back.run);
  back.warnings = messages.text;
  return back;
}

std::string text(const Label& label) { return std::string(label.data(), label.size()); }

Molecule charged() {
  Molecule m = asymmetric();
  const double charges[] = {0.25, -0.12345, -0.5, 0.4, -0.03};
  for (std::size_t k = 0; k < m.atoms.size(); ++k) m.atoms[k].charge = charges[k];
  m.atoms.push_back({"C", -1.2, -0.9, 0.1, 0.0});
  m.hasCharges = true;
  return m;
}

TEST(ListingRoundTrip, PackscanReadsBackTheSameMolecule) {
  Molecule m = charged();
  turnOntoPrincipalAxes(m);
  ListingOptions options;
  options.cell = {8.5, 10.25, 13.0, 90.0, 95.5, 90.0};
  options.fai = 7.5;
  options.dfai = 30.0;
  options.theta = 120.0;
  options.rx = 1.5;
  options.ry = 2.25;
  options.rz = -4.5;
  options.thetau = 60.0;
  options.sgnin = -1.0;
  Warnings warnings;
  const ReadBack back = readBack(writeListing(m, options, warnings));
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(back.warnings, "") << "the reader fell back on a default";
  ASSERT_EQ(back.run.NATOM, 6);
  const std::int32_t types[] = {1, 1, 2, 3, 4, 1};
  const char* names[] = {"C1  ", "C2  ", "O1  ", "N1  ", "S1  ", "C3  "};
  for (int i = 1; i <= 6; ++i) {
    const Atom& atom = m.atoms[i - 1];
    EXPECT_EQ(back.cood.ITYPE[i], types[i - 1]);
    EXPECT_EQ(text(back.cood.NAME1[i]), names[i - 1]);
    EXPECT_EQ(text(back.cood.NAME2[i]), (atom.element + "   ").substr(0, 4));
    EXPECT_NEAR(back.cood.X[i], atom.x, 6e-6);
    EXPECT_NEAR(back.cood.Y[i], atom.y, 6e-6);
    EXPECT_NEAR(back.cood.Z[i], atom.z, 6e-6);
    EXPECT_NEAR(back.cood.Q[i], atom.charge, 6e-6);
  }
  EXPECT_EQ(back.run.NTYPE, 4);
  const float cell[] = {8.5f, 10.25f, 13.0f, 90.0f, 95.5f, 90.0f};
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(back.cood.P[k], cell[k - 1]);
  EXPECT_EQ(back.run.FAI, 7.5f);
  EXPECT_EQ(back.run.DFAI, 30.0f);
  EXPECT_EQ(back.run.THETA, 120.0f);
  EXPECT_EQ(back.run.RX, 1.5f);
  EXPECT_EQ(back.run.RY, 2.25f);
  EXPECT_EQ(back.run.RZ, -4.5f);
  EXPECT_EQ(back.run.THETAU, 60.0f);
  EXPECT_EQ(back.run.SGNIN, -1.0f);
}

TEST(ListingRoundTrip, OneHundredAtomsAndDefaultOptions) {
  Warnings warnings;
  Molecule m = readXyz(atomsXyz(100), "m.xyz", warnings);
  turnOntoPrincipalAxes(m);
  const ReadBack back = readBack(writeListing(m, ListingOptions{}, warnings));
  // The terminator line after the hundredth atom means nothing was left out.
  EXPECT_EQ(back.warnings, "");
  EXPECT_EQ(back.run.NATOM, 100);
  EXPECT_EQ(text(back.cood.NAME1[100]), "C100");
  EXPECT_NEAR(back.cood.X[100], m.atoms[99].x, 6e-6);
  EXPECT_EQ(back.run.RZ, 4.2f);
  EXPECT_EQ(back.run.THETA, 90.0f);
}

TEST(ListingWrite, NegativeZeroAndTinyValuesPrintAsZero) {
  Molecule m;
  m.atoms = {{"C", -1e-9, -0.0, 0.000004, -0.000001}};
  Warnings warnings;
  const std::string listing = writeListing(m, ListingOptions{}, warnings);
  EXPECT_NE(listing.find("   1    0.00000   0.00000   0.00000   0.00000\n"), std::string::npos) << listing;
}

TEST(ListingWrite, ElementsWithoutParametersAreWarnedOnce) {
  Molecule m;
  m.atoms = {{"C", 0, 0, 0}, {"Cl", 1.8, 0, 0}, {"Cl", -1.8, 0, 0}};
  Warnings warnings;
  writeListing(m, ListingOptions{}, warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "element Cl (type 2) has no van der Waals parameters in packscan; its van der Waals "
                         "terms will be zero (the extended element table has them: --elements extended)");
  ListingOptions extended;
  extended.elements = ElementTable::Extended;
  warnings.clear();
  writeListing(m, extended, warnings);
  EXPECT_TRUE(warnings.empty()) << warnings[0];
}

TEST(ListingWrite, OptionsThatPackscanWouldNotTakeAsGivenAreRefused) {
  struct Case {
    const char* what;
    void (*set)(ListingOptions&);
    const char* message;  // "" when accepted
  };
  const Case cases[] = {
      {"rz 4.2", [](ListingOptions& o) { o.rz = 4.2; }, ""},
      {"rz -5.09", [](ListingOptions& o) { o.rz = -5.09; }, ""},
      {"rz 3.00001", [](ListingOptions& o) { o.rz = 3.00001; }, ""},
      {"rz 5.1", [](ListingOptions& o) { o.rz = 5.1; }, "RZ of the unit record"},
      {"rz -3.0", [](ListingOptions& o) { o.rz = -3.0; }, "RZ of the unit record"},
      {"rz 3.000004 rounds to 3", [](ListingOptions& o) { o.rz = 3.000004; }, "RZ of the unit record"},
      {"rz 0", [](ListingOptions& o) { o.rz = 0; }, "RZ of the unit record"},
      {"dfai 0", [](ListingOptions& o) { o.dfai = 0; }, "would be read as 15"},
      {"theta 0", [](ListingOptions& o) { o.theta = 0.000001; }, "would be read as 90"},
      {"cell too wide", [](ListingOptions& o) { o.cell[0] = 123456.0; }, "a cell value does not fit its field"},
      {"rx too wide", [](ListingOptions& o) { o.rx = -1000.0; }, "a unit record value does not fit its field"},
  };
  Molecule m;
  m.atoms = {{"C", 0, 0, 0}};
  for (const Case& c : cases) {
    ListingOptions options;
    c.set(options);
    Warnings warnings;
    const std::string message = failureOf([&] { writeListing(m, options, warnings); });
    if (*c.message == '\0') {
      EXPECT_EQ(message, "") << c.what;
    } else {
      EXPECT_NE(message.find(c.message), std::string::npos) << c.what << " gave: " << message;
    }
  }
}

TEST(ListingCommandLine, OptionsAndTheirErrors) {
  const Command command = parseCommandLine({"mol.MOL2", "-o", "run/atp.dat", "--cell", "1,2,3,4,5,6", "--fai", "5",
                                            "--dfai", "+20", "--theta", "100", "--rx", "1", "--ry", "2", "--rz",
                                            "-4", "--thetau", "30", "--sgnin", "1", "--keep-orientation"});
  EXPECT_EQ(command.input, "mol.MOL2");
  EXPECT_EQ(command.output, "run/atp.dat");
  EXPECT_EQ(inputFormat(command), InputFormat::Mol2);
  const ListingOptions& o = command.options;
  EXPECT_EQ(o.cell[5], 6.0);
  EXPECT_EQ(o.fai, 5.0);
  EXPECT_EQ(o.dfai, 20.0);
  EXPECT_EQ(o.theta, 100.0);
  EXPECT_EQ(o.rx, 1.0);
  EXPECT_EQ(o.ry, 2.0);
  EXPECT_EQ(o.rz, -4.0);
  EXPECT_EQ(o.thetau, 30.0);
  EXPECT_EQ(o.sgnin, 1.0);
  EXPECT_FALSE(o.turned);

  const Command defaults = parseCommandLine({"water.xyz"});
  EXPECT_EQ(inputFormat(defaults), InputFormat::Xyz);
  EXPECT_EQ(defaults.output, "");
  EXPECT_TRUE(defaults.options.turned);
  EXPECT_EQ(defaults.options.rz, 4.2);
  EXPECT_EQ(defaults.charge, ChargePolicy::Refuse);
  EXPECT_EQ(parseCommandLine({"a.xyz", "--neutralize"}).charge, ChargePolicy::Neutralize);
  EXPECT_EQ(parseCommandLine({"--keep-charge", "a.xyz", "--keep-charge"}).charge, ChargePolicy::Keep);
  EXPECT_FALSE(defaults.keepFragments);
  EXPECT_TRUE(parseCommandLine({"a.xyz", "--keep-fragments"}).keepFragments);
  EXPECT_TRUE(parseCommandLine({"--version"}).version);
  EXPECT_TRUE(parseCommandLine({"-h"}).help);
  // --opt=value and -ovalue read as everywhere; a value may start with a minus.
  const Command attached = parseCommandLine({"--fai=10", "-orun/atp.dat", "--ry", "-2.5", "a.xyz"});
  EXPECT_EQ(attached.options.fai, 10.0);
  EXPECT_EQ(attached.options.ry, -2.5);
  EXPECT_EQ(attached.output, "run/atp.dat");
  // "-o -" is standard output, as for packscan-packing, not a file named "-".
  EXPECT_EQ(parseCommandLine({"a.xyz", "-o", "-"}).output, "");

  const std::pair<std::vector<std::string>, std::string> errors[] = {
      {{}, "no input file"},
      {{"a.xyz", "b.xyz"}, "more than one input file: a.xyz, b.xyz"},
      {{"a.xyz", "--bogus"}, "unknown option --bogus"},
      {{"a.xyz", "--rz"}, "--rz needs a value"},
      {{"a.xyz", "--rz", "4.2x"}, "--rz: \"4.2x\" is not a number"},
      {{"a.xyz", "--fai", "+-5"}, "--fai: \"+-5\" is not a number"},
      {{"a.xyz", "--cell", "1,2,3,4,5"}, "--cell takes six values separated by commas"},
      {{"a.xyz", "--cell", "1,2,3,4,5,6,7"}, "--cell takes six values separated by commas"},
      {{"a.xyz", "--format", "pdb"}, "--format takes xyz or mol2, not \"pdb\""},
      {{"a.xyz", "--neutralize", "--keep-charge"}, "--neutralize and --keep-charge exclude each other; give one"},
      {{"a.xyz", "--neutralize=yes"}, "--neutralize takes no value"},
      {{"a.xyz", "-o", ""}, "-o needs a file name"},
  };
  for (const auto& [args, message] : errors) {
    std::string got;
    try {
      parseCommandLine(args);
    } catch (const UsageError& error) {
      got = error.message;
    }
    EXPECT_EQ(got, message);
  }
  std::string got;
  try {
    inputFormat(parseCommandLine({"molecule.pdb"}));
  } catch (const UsageError& error) {
    got = error.message;
  }
  EXPECT_NE(got.find("give --format xyz or --format mol2"), std::string::npos);
  EXPECT_EQ(inputFormat(parseCommandLine({"-", "--format", "xyz"})), InputFormat::Xyz);
}

Molecule withCharges(std::vector<Atom> atoms) {
  Molecule m;
  m.atoms = std::move(atoms);
  m.hasCharges = true;
  return m;
}

TEST(ListingChecks, SummaryLineNamesAtomsFormulaChargeFlatnessAndMissingParameters) {
  // A regular tetrahedron spreads equally along every axis: 1 Å RMS from any
  // plane through its centre, however it is turned.
  const Molecule tetrahedron = moved(withCharges({{"Cl", 1, 1, 1, 0.25}, {"C", 1, -1, -1, 0.25},
                                                  {"Br", -1, 1, -1, 0.25}, {"H", -1, -1, 1, 0.25}}));
  Molecule tiltedFlat;  // a flat molecule in a tilted plane lies 0 Å from it
  for (int k = 0; k < 6; ++k) tiltedFlat.atoms.push_back({"C", 1.4 * k, 0.3 * (k % 2), 0, k % 2 ? 0.1 : -0.1});
  tiltedFlat.atoms.push_back({"H", 0.5, 1.1, 0, 0.00001});
  const struct {
    Molecule molecule;
    const char* line;
  } cases[] = {
      {withCharges({{"O", 0, 0, 0, -0.8}, {"H", 0.96, 0, 0, 0.4}, {"H", -0.24, 0.93, 0, 0.4}}),
       "m.xyz: 3 atoms (H2O), net charge 0.00000 e, 0.00 angstrom RMS from the best plane, van der Waals parameters for "
       "every element"},
      {tetrahedron,  // Hill order: C, H, then alphabetically; missing parameters in order of appearance
       "m.xyz: 4 atoms (CHBrCl), net charge 1.00000 e, 1.00 angstrom RMS from the best plane, no van der Waals "
       "parameters for Cl, Br"},
      {moved(tiltedFlat),
       "m.xyz: 7 atoms (C6H), net charge 0.00001 e, 0.00 angstrom RMS from the best plane, van der Waals parameters for "
       "every element"},
      {withCharges({{"S", 0, 0, 0, -0.000004}}),  // the charge as the listing writes it: 0.00000
       "m.xyz: 1 atom (S), net charge 0.00000 e, 0.00 angstrom RMS from the best plane, van der Waals parameters for "
       "every element"},
  };
  for (const auto& c : cases) EXPECT_EQ(summaryLine("m.xyz", summarise(c.molecule)), c.line);
}

TEST(ListingChecks, NetChargeIsRefusedSpreadOrKept) {
  const struct {
    const char* what;
    std::vector<double> charges;
    ChargePolicy policy;
    const char* message;  // the refusal, or the note of --neutralize; "" for neither
    double netWritten;    // the sum of the charges as the listing writes them
  } cases[] = {
      {"neutral", {0.4, -0.2, -0.2}, ChargePolicy::Refuse, "", 0.0},
      {"0.01 e passes", {0.01, 0, 0}, ChargePolicy::Refuse, "", 0.01},
      {"0.010004 e is written as 0.01000", {0.010004, 0, 0}, ChargePolicy::Refuse, "", 0.01},
      {"0.01001 e is refused", {0.005, 0.005, 0.00001}, ChargePolicy::Refuse, "m.mol2: the net charge is 0.01001 e:", 0},
      {"-1 e is refused",
       {-0.5, -0.25, -0.25},
       ChargePolicy::Refuse,
       "m.mol2: the net charge is -1.00000 e: packscan's copies of a charged molecule repel each other without bound "
       "and its search runs away; give --neutralize to spread +1.00000 e evenly over the 3 atoms, or --keep-charge "
       "to write the charges as they are",
       0},
      {"-1 e spread",
       {-0.5, -0.25, -0.25},
       ChargePolicy::Neutralize,
       "m.mol2: net charge -1.00000 e spread evenly over the 3 atoms (--neutralize): every charge changed by "
       "+0.33333 e",
       0.0},
      {"-1 e kept", {-0.5, -0.25, -0.25}, ChargePolicy::Keep, "", -1.0},
      {"a small charge spread when asked", {0.004, 0, 0}, ChargePolicy::Neutralize,
       "m.mol2: net charge 0.00400 e spread evenly over the 3 atoms (--neutralize): every charge changed by "
       "-0.00133 e",
       0.0},
  };
  for (const auto& c : cases) {
    Molecule m;
    for (double q : c.charges) m.atoms.push_back({"C", 0, 0, 0, q});
    const MoleculeSummary summary = summarise(m);
    std::string note;
    const std::string refusal = failureOf([&] { note = settleNetCharge(m, summary, c.policy, "m.mol2"); });
    const std::string& message = refusal.empty() ? note : refusal;
    if (*c.message == '\0') {
      EXPECT_EQ(message, "") << c.what;
    } else {
      EXPECT_EQ(message.rfind(c.message, 0), 0u) << c.what << " gave: " << message;
    }
    if (!refusal.empty()) continue;
    double net = 0;
    for (const Atom& atom : m.atoms) net += fieldValue(atom.charge, 5);
    EXPECT_NEAR(net, c.netWritten, 2e-5) << c.what;
  }
}

TEST(ListingChecks, FlatnessWarningAboveHalfAnAngstrom) {
  MoleculeSummary summary;
  summary.rmsFromPlane = 0.50;
  EXPECT_EQ(flatnessWarning("m.mol2", summary), "");
  summary.rmsFromPlane = 0.51;
  EXPECT_EQ(flatnessWarning("m.mol2", summary),
            "m.mol2: the atoms lie 0.51 angstrom RMS from their best plane (more than 0.5 angstrom): packscan's model stacks flat "
            "molecules, so copies of this one may come too close; check the run for close-contact warnings, or use "
            "a flatter conformer");
}

Molecule scaled(Molecule m, double factor) {
  for (Atom& atom : m.atoms) atom.x *= factor, atom.y *= factor, atom.z *= factor;
  return m;
}

Molecule water() { return withCharges({{"O", 0, 0, 0, -0.8}, {"H", 0.757, 0.586, 0, 0.4}, {"H", -0.757, 0.586, 0, 0.4}}); }

// Benzene in the xy plane, atoms 1-12, with a water 3.2 Å above it, atoms 13-15.
Molecule benzeneAndWater() {
  Molecule m;
  for (int k = 0; k < 6; ++k) {
    const double angle = k * M_PI / 3;
    m.atoms.push_back({"C", 1.39 * std::cos(angle), 1.39 * std::sin(angle), 0, -0.1});
  }
  for (int k = 0; k < 6; ++k) {
    const double angle = k * M_PI / 3;
    m.atoms.push_back({"H", 2.47 * std::cos(angle), 2.47 * std::sin(angle), 0, 0.1});
  }
  for (const Atom& atom : water().atoms) m.atoms.push_back({atom.element, atom.x, atom.y, atom.z + 3.2, atom.charge});
  m.hasCharges = true;
  return m;
}

// Geometries that cannot be what they mean, each refused with its likely
// cause, and real molecules that pass: H2 has the shortest bond there is.
TEST(ListingChecks, GeometryFindsUnitSlipsAtomsTooCloseAndFragments) {
  Molecule twice = water();
  twice.atoms.push_back(twice.atoms[1]);
  const Molecule threeOnAPoint = withCharges({{"C", 1, 2, 3, 0}, {"C", 1, 2, 3, 0}, {"C", 1, 2, 3, 0}});
  Molecule farAtom = water();
  farAtom.atoms[2].x = -5.0;
  const struct {
    const char* what;
    Molecule molecule;
    GeometryProblem problem;
    const char* message;  // the whole message, or its start
    int atomA, atomB;
  } cases[] = {
      {"water", water(), GeometryProblem::None, "", 0, 1},
      {"H2 at 0.74 Å", withCharges({{"H", 0, 0, 0, 0}, {"H", 0.74, 0, 0, 0}}), GeometryProblem::None, "", 0, 1},
      {"benzene with a water above it", benzeneAndWater(), GeometryProblem::Fragments,
       "m.xyz: the atoms form 2 fragments that no bond joins (by covalent radii): C6H6 (atoms 1-12) and H2O (atoms "
       "13-15); packscan moves the molecule as one rigid body, so it would pack them as one unit, as they happen to "
       "lie",
       12, 13},
      {"water in nm", scaled(water(), 0.1), GeometryProblem::UnitSlip,
       "m.xyz: no atom has its nearest neighbour at a bonding distance (the closest pair, atoms 1 (O) and 2 (H), is "
       "0.096 angstrom apart), but with the coordinates times 10 every atom has: they look like nanometres, and packscan "
       "takes angstrom",
       0, 1},
      {"water in bohr", scaled(water(), 1.8897), GeometryProblem::UnitSlip,
       "m.xyz: no atom has its nearest neighbour at a bonding distance (the closest pair, atoms 1 (O) and 2 (H), is "
       "1.809 angstrom apart), but with the coordinates times 0.529177 every atom has: they look like bohr (atomic units)",
       0, 1},
      {"water in pm", scaled(water(), 100), GeometryProblem::UnitSlip,
       "m.xyz: no atom has its nearest neighbour at a bonding distance (the closest pair, atoms 1 (O) and 2 (H), is "
       "95.731 angstrom apart), but with the coordinates times 0.01 every atom has: they look like picometres",
       0, 1},
      {"benzene and water in nm", scaled(benzeneAndWater(), 0.1), GeometryProblem::UnitSlip,
       "m.xyz: no atom has its nearest neighbour at a bonding distance (the closest pair, atoms 13 (O) and 14 (H), is "
       "0.096 angstrom apart), but with the coordinates times 10 every atom has: they look like nanometres",
       12, 13},
      {"a hydrogen given twice", twice, GeometryProblem::TooClose,
       "m.xyz: atoms 2 (H) and 4 (H) are 0.000 angstrom apart, closer than any two atoms of a molecule (0.5 angstrom): an atom "
       "given twice, or coordinates that were never set",
       1, 3},
      {"three carbons on one point", threeOnAPoint, GeometryProblem::TooClose,
       "m.xyz: atoms 1 (C) and 2 (C) are 0.000 angstrom apart, closer than any two atoms of a molecule (0.5 angstrom); 3 pairs are "
       "that close: an atom given twice, or coordinates that were never set",
       0, 1},
      {"a hydrogen 5 Å away", farAtom, GeometryProblem::Fragments,
       "m.xyz: the atoms form 2 fragments that no bond joins (by covalent radii): HO (atoms 1-2) and H (atom 3);", 0,
       1},
  };
  for (const auto& c : cases) {
    const GeometryFinding found = checkGeometry(c.molecule, "m.xyz");
    EXPECT_EQ(found.problem, c.problem) << c.what << ": " << found.text;
    EXPECT_EQ(found.text.rfind(c.message, 0), 0u) << c.what << " gave: " << found.text;
    EXPECT_EQ(found.atomA, c.atomA) << c.what;
    EXPECT_EQ(found.atomB, c.atomB) << c.what;
  }
  EXPECT_EQ(geometryRemedy(checkGeometry(scaled(water(), 0.1), "m"), "--keep-fragments"),
            "multiply the coordinates by 10");
  EXPECT_EQ(geometryRemedy(checkGeometry(benzeneAndWater(), "m"), "--keep-fragments"),
            "give one molecule (packscan-screen scans the largest fragment of a salt or solvate), or --keep-fragments "
            "to scan the fragments as one rigid body");
  // Atoms counted from 0, as Python counts them.
  EXPECT_EQ(checkGeometry(twice, "m", 0).text.rfind("m: atoms 1 (H) and 3 (H) are 0.000 angstrom apart", 0), 0u);
}

// Clashes a torsion could relieve, on RDKit's MMFF94 geometries (planar
// conformers where named so): each case names the pair found, or for a case
// without one the pair inside its bound that a rule leaves out, so that the
// case fails when the rule is lost.
TEST(ListingChecks, IntramolecularContactsAcrossRotatableBondsOnly) {
  const struct {
    const char* fixture;
    int atomA, atomB;  // from 1: the pair found, or the pair a rule leaves out
    bool found;
    int pairs;         // inside their bound, when found
  } cases[] = {
      {"benzophenone-planar", 15, 20, true, 1},             // ortho H...H 1.84 across the C(O)-aryl bonds
      {"tetrachloronitrobenzene-planar", 1, 6, true, 2},    // O...Cl 2.71, both nitro oxygens
      {"biphenyl-planar", 0, 0, false, 0},                  // ortho H...H 2.05: flat in its crystal
      {"hexahydroxytriphenylene", 27, 29, false, 0},        // bay H...H 1.99 within one ring system
      {"hydroxychalcone-planar", 16, 29, false, 0},         // the O-H of a hydrogen bond, C...H 1.92
      {"naphthaldehyde", 1, 20, false, 0},                  // C-H...O 2.25, a weak hydrogen bond
      {"benzene-hydrogen", 7, 13, false, 0},                // H...H 1.70, but another fragment
  };
  for (const auto& c : cases) {
    Warnings warnings;
    const Molecule molecule =
        readXyz(testing::readText(testing::sourcePath(std::string("tests/fixtures/contacts/") + c.fixture + ".xyz")),
                c.fixture, warnings);
    const IntramolecularContact found = findIntramolecularContact(molecule);
    EXPECT_EQ(found.atomA >= 0, c.found) << c.fixture;
    if (c.atomA == 0) continue;
    const Atom& a = molecule.atoms[static_cast<std::size_t>(c.atomA - 1)];
    const Atom& b = molecule.atoms[static_cast<std::size_t>(c.atomB - 1)];
    const double distance = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    const double bound = kIntramolecularContactFraction * (vanDerWaalsRadius(a.element) + vanDerWaalsRadius(b.element));
    EXPECT_LT(distance, bound) << c.fixture << ": the case has lost its point";
    if (!c.found) continue;
    EXPECT_EQ(found.atomA, c.atomA - 1) << c.fixture;
    EXPECT_EQ(found.atomB, c.atomB - 1) << c.fixture;
    EXPECT_DOUBLE_EQ(found.distance, distance) << c.fixture;
    EXPECT_DOUBLE_EQ(found.bound, bound) << c.fixture;
    EXPECT_EQ(found.pairs, c.pairs) << c.fixture;
  }
  // The bound of two hydrogens is 2.00 angstrom.
  EXPECT_DOUBLE_EQ(kIntramolecularContactFraction * 2 * vanDerWaalsRadius("H"), 2.0);
}

// packscan-listing as a user runs it, on Open Babel molecules (MMFF94
// charges) and on files the system will not open: status, every line on
// standard error, and whether the listing was written.
TEST(ListingProgram, ChecksBeforeItWritesAndFileErrorsGiveTheSystemsReason) {
  const std::string summaryOf[] = {
      "packscan-listing: benzoate.mol2: 14 atoms (C7H5O2), net charge -1.00000 e, 0.00 angstrom RMS from the best plane, "
      "van der Waals parameters for every element\n",
      "packscan-listing: water.xyz: 3 atoms (H2O), net charge 0.00000 e, 0.00 angstrom RMS from the best plane, van der "
      "Waals parameters for every element\n",
  };
  const std::string& benzoate = summaryOf[0];
  const std::string& water = summaryOf[1];
  const bool root = geteuid() == 0;  // the system lets root open any file
  const struct {
    const char* args;
    int status;
    std::string err;
    double net;  // the net charge of the listing written, when status is 0
    bool needsNonRoot = false;
  } cases[] = {
      {"benzoate.mol2 -o atp.dat", 2,
       benzoate + "packscan-listing: benzoate.mol2: the net charge is -1.00000 e: packscan's copies of a charged "
                  "molecule repel each other without bound and its search runs away; give --neutralize to spread "
                  "+1.00000 e evenly over the 14 atoms, or --keep-charge to write the charges as they are\n",
       0},
      {"benzoate.mol2 --neutralize -o atp.dat", 0,
       benzoate + "packscan-listing: benzoate.mol2: net charge -1.00000 e spread evenly over the 14 atoms "
                  "(--neutralize): every charge changed by +0.07143 e\n",
       0.0},
      {"benzoate.mol2 --keep-charge -o atp.dat", 0, benzoate, -1.0},
      {"camphor.mol2 -o atp.dat", 0,
       "packscan-listing: camphor.mol2: 27 atoms (C10H16O), net charge 0.00000 e, 1.33 angstrom RMS from the best plane, "
       "van der Waals parameters for every element\n"
       "packscan-listing: warning: camphor.mol2: the atoms lie 1.33 angstrom RMS from their best plane (more than 0.5 angstrom): "
       "packscan's model stacks flat molecules, so copies of this one may come too close; check the run for "
       "close-contact warnings, or use a flatter conformer\n",
       0.0},
      {"chlorobenzene.mol2 -o atp.dat", 0,
       "packscan-listing: chlorobenzene.mol2: 12 atoms (C6H5Cl), net charge 0.00000 e, 0.00 angstrom RMS from the best "
       "plane, no van der Waals parameters for Cl\n"
       "packscan-listing: warning: element Cl (type 1) has no van der Waals parameters in packscan; its van der "
       "Waals terms will be zero (the extended element table has them: --elements extended)\n",
       0.0},
      {"chlorobenzene.mol2 --elements extended -o atp.dat", 0,
       "packscan-listing: chlorobenzene.mol2: 12 atoms (C6H5Cl), net charge 0.00000 e, 0.00 angstrom RMS from the best "
       "plane, van der Waals parameters for every element\n",
       0.0},
      {"big.xyz -o atp.dat", 2,
       "packscan-listing: big.xyz:1: the molecule has 120 atoms and packscan takes at most 100: remove a "
       "substituent, or the hydrogens (obabel -d), and check the net charge that leaves\n",
       0},
      {"missing.xyz -o atp.dat", 2, "packscan-listing: cannot read missing.xyz: No such file or directory\n", 0},
      {"folder --format xyz -o atp.dat", 2, "packscan-listing: cannot read folder: Is a directory\n", 0},
      {"water.xyz -o nowhere/atp.dat", 3,
       water + "packscan-listing: cannot write nowhere/atp.dat: No such file or directory\n", 0},
      {"water.xyz -o folder", 3, water + "packscan-listing: cannot write folder: Is a directory\n", 0},
      {"secret.xyz -o atp.dat", 2, "packscan-listing: cannot read secret.xyz: Permission denied\n", 0, true},
      {"water.xyz -o locked/atp.dat", 3, water + "packscan-listing: cannot write locked/atp.dat: Permission denied\n",
       0, true},
  };
  const std::string water3 = "3\nwater\nO 0 0 0 -0.8\nH 0.757 0.586 0 0.4\nH -0.757 0.586 0 0.4\n";
  for (const auto& c : cases) {
    if (c.needsNonRoot && root) continue;
    testing::TempDir folder;
    for (const char* name : {"benzoate.mol2", "camphor.mol2", "chlorobenzene.mol2"})
      testing::writeText(folder / name, testing::readText(testing::sourcePath("tests/fixtures/molecules/") + name));
    testing::writeText(folder / "water.xyz", water3);
    testing::writeText(folder / "big.xyz", atomsXyz(120));
    testing::writeText(folder / "secret.xyz", water3);
    std::filesystem::permissions(folder / "secret.xyz", std::filesystem::perms::none);
    std::filesystem::create_directory(folder / "folder");
    std::filesystem::create_directory(folder / "locked");
    std::filesystem::permissions(folder / "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const testing::ProgramRun run = testing::runProgram(PACKSCAN_LISTING_BINARY, c.args, folder.path);
    EXPECT_EQ(run.status, c.status) << c.args;
    EXPECT_EQ(run.err, c.err) << c.args;
    const bool written = std::filesystem::exists(folder / "atp.dat");
    EXPECT_EQ(written, c.status == 0) << c.args;
    if (!written) continue;
    const ReadBack back = readBack(testing::readText(folder / "atp.dat"));
    double net = 0;
    for (int i = 1; i <= back.run.NATOM; ++i) net += back.cood.Q[i];
    EXPECT_NEAR(net, c.net, 2e-4) << c.args;
  }
}

// A file name may hold any byte but '/' and NUL. Every name packscan-listing
// prints is escaped as packscan escapes what it quotes (\xHH for each byte
// outside printable ASCII), so an escape sequence in a name never reaches the
// terminal. (The shell's glob passes the names, which sh cannot spell.)
TEST(ListingProgram, EscapesTheNamesItPrintsAsPackscanDoes) {
  const std::string hostile = "na\xff" "me\x1b[31m";
  const std::string shown = "na\\xffme\\x1b[31m";
  const std::string water3 = "3\nwater\nO 0 0 0 -0.8\nH 0.757 0.586 0 0.4\nH -0.757 0.586 0 0.4\n";
  const struct {
    const char* what;
    std::string content;  // of the file of that name; "" for a link to nothing
    const char* args;
    int status;
    std::string err;
  } cases[] = {
      {"a molecule", water3, "na*.xyz -o atp.dat", 0,
       "packscan-listing: " + shown + ".xyz: 3 atoms (H2O), net charge 0.00000 e, 0.00 angstrom RMS from the best "
       "plane, van der Waals parameters for every element\n"},
      {"a file that is no molecule", "three\nc\n", "na*.xyz -o atp.dat", 2,
       "packscan-listing: " + shown + ".xyz:1: \"three\" is not an atom count (first line)\n"},
      {"a link to nothing", "", "na*.xyz -o atp.dat", 2,
       "packscan-listing: cannot read " + shown + ".xyz: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    testing::TempDir folder;
    if (c.content.empty()) std::filesystem::create_symlink("nowhere", folder / (hostile + ".xyz"));
    else testing::writeText(folder / (hostile + ".xyz"), c.content);
    const testing::ProgramRun run = testing::runProgram(PACKSCAN_LISTING_BINARY, c.args, folder.path);
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
  }
  // An output name too.
  testing::TempDir folder;
  testing::writeText(folder / "water.xyz", water3);
  std::filesystem::create_directory(folder / ("out" + hostile));
  const testing::ProgramRun run = testing::runProgram(PACKSCAN_LISTING_BINARY, "water.xyz -o out*", folder.path);
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.err.find("packscan-listing: cannot write out" + shown + ": Is a directory\n"), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace packscan::listing
