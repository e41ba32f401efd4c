// Declarations for stdcall-decorated export names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decls_writer.h"
#include "undecorate.h"

// The form is a name, one @ and a decimal byte count up to 65535 without sign, leading zero or
// trailing text. One leading underscore is taken off, so __Inner@4 gives _Inner, but in _@4 it
// stays because nothing else would be left of the name. The count need not be a multiple of 4, as
// Odd@6 shows.
TEST(Undecorate, RecognisesOnlyTheStdcallForm) {
  struct Case {
    std::string exportName;
    bool decorated;
    std::string name;
    std::uint32_t bytes;
  } cases[] = {
      {"_Scale@8", true, "Scale", 8},
      {"Scale@8", true, "Scale", 8},
      {"_GetVersion@0", true, "GetVersion", 0},
      {"__Inner@4", true, "_Inner", 4},
      {"_@4", true, "_", 4},
      {"Odd@6", true, "Odd", 6},
      {"Most@65535", true, "Most", 65535},
      {"Scale", false, "", 0},
      {"Scale@", false, "", 0},
      {"@Fast@8", false, "", 0},  // fastcall
      {"a@b@8", false, "", 0},
      {"Scale@8x", false, "", 0},
      {"Scale@08", false, "", 0},
      {"Scale@-8", false, "", 0},
      {"TooMany@65536", false, "", 0},
      {"Huge@99999999999999999999", false, "", 0},
  };
  for (const Case& c : cases) {
    const StdcallName parsed = ParseStdcallName(c.exportName);
    EXPECT_EQ(parsed.decorated, c.decorated) << c.exportName;
    // For a name that does not fit the form only the flag is checked; the other fields of the
    // result are not part of what this test promises.
    if (!c.decorated) continue;
    EXPECT_EQ(parsed.name, c.name) << c.exportName;
    EXPECT_EQ(parsed.argumentBytes, c.bytes) << c.exportName;
  }
}

// The argument is a number of parameters, not of bytes; the caller has to divide first. Numbering
// starts at 1, and commas stand only between parameters.
TEST(Undecorate, GivesOneIntegerParameterPerFourBytes) {
  EXPECT_EQ(IntegerParameterList(0), "");
  EXPECT_EQ(IntegerParameterList(1), "Int1%");
  EXPECT_EQ(IntegerParameterList(3), "Int1%,Int2%,Int3%");
  // The most a stdcall return pops, 65,532 bytes of whole parameters.
  const std::string most = IntegerParameterList(16383);
  // Looking at both ends is enough to catch a wrong start, a wrong last number or a trailing comma
  // without spelling out the whole list.
  EXPECT_EQ(most.substr(0, 12), "Int1%,Int2%,");
  EXPECT_EQ(most.substr(most.size() - 19), "Int16382%,Int16383%");
}

// An export loses its decoration only if the resulting name is unique. When _Scale@8 and Scale@8
// both lead to Scale, neither gets it, rather than the first one winning. Byte counts are rounded
// up to whole parameters, so Odd@6 gets two.
TEST(Undecorate, KeepsTheDefaultsWhereTwoDeclarationsWouldShareAName) {
  struct Expected {
    bool undecorated;
    std::string name, parameters;
  };
  struct Case {
    const char* what;
    std::vector<std::string> exports;
    // Names in this list carry the prefix: PScale blocks _Scale@8 because P and Scale together
    // give that name.
    std::vector<std::string_view> taken;
    std::vector<Expected> expected;
  } cases[] = {
      {"plain and decorated",
       {"Open", "_Scale@8", "Close@0", "Odd@6"},
       {},
       {{false, "", ""}, {true, "Scale", "Int1%,Int2%"}, {true, "Close", ""}, {true, "Odd", "Int1%,Int2%"}}},
      {"two decorations of one name",
       {"_Scale@8", "Scale@8", "Other@4"},
       {},
       {{false, "", ""}, {false, "", ""}, {true, "Other", "Int1%"}}},
      {"a plain export of the undecorated name", {"Scale", "_Scale@8"}, {}, {{false, "", ""}, {false, "", ""}}},
      {"a name the file declares already",
       {"_Scale@8", "_Move@4"},
       {"PScale"},
       {{false, "", ""}, {true, "Move", "Int1%"}}},
  };
  for (const Case& c : cases) {
    // The address list is empty, so no two exports can be recognised as one function, and a plain
    // Scale beside _Scale@8 counts as a clash.
    const std::vector<UndecoratedDeclaration> got = UndecorateExports(c.exports, {}, "P", c.taken);
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].undecorated, c.expected[i].undecorated) << c.what << ": " << c.exports[i];
      if (!c.expected[i].undecorated) continue;
      EXPECT_EQ(got[i].declaredName, c.expected[i].name) << c.what << ": " << c.exports[i];
      EXPECT_EQ(got[i].parameterList, c.expected[i].parameters) << c.what << ": " << c.exports[i];
    }
  }
}

// A plain name beside its decorated twin at one address declares the function
// with the twin's parameters, and the twin gets no line; any other export
// keeps the rule above. Each case gives the line every export gets, "" for
// none.
TEST(Undecorate, DeclaresTwinsAtOneAddressByThePlainName) {
  // Two distinct addresses suffice, since only equality matters. Zero stands for an unknown
  // address, and two zeros do not make twins.
  constexpr std::uint32_t A = 0x1000, B = 0x1004;
  struct Case {
    const char* what;
    std::vector<std::string> exports;
    // Runs parallel to the exports, or is empty when no address is known; both ways of not knowing
    // give the same lines.
    std::vector<std::uint32_t> addresses;
    std::vector<std::string> lines;
    std::vector<std::string_view> taken = {};
  } cases[] = {
      {"a twin at the same address", {"Foo", "_Foo@12"}, {A, A}, {"PFoo%(Int1%,Int2%,Int3%):\"Foo\"", ""}},
      {"the twin first in the table", {"Foo@8", "Foo"}, {A, A}, {"", "PFoo%(Int1%,Int2%):\"Foo\""}},
      {"a twin at another address",
       {"Foo", "_Foo@12"},
       {A, B},
       {"PFoo%(Int1%,Int2%):\"Foo\"", "P_Foo@12%(Int1%,Int2%):\"_Foo@12\""}},
      {"unknown addresses",
       {"Foo", "_Foo@12"},
       {0, 0},
       {"PFoo%(Int1%,Int2%):\"Foo\"", "P_Foo@12%(Int1%,Int2%):\"_Foo@12\""}},
      {"no addresses at all",
       {"Foo", "_Foo@12"},
       {},
       {"PFoo%(Int1%,Int2%):\"Foo\"", "P_Foo@12%(Int1%,Int2%):\"_Foo@12\""}},
      {"both decorated forms, the first in table order gives the parameters",
       {"Foo", "Foo@8", "_Foo@12"},
       {A, A, A},
       {"PFoo%(Int1%,Int2%):\"Foo\"", "", ""}},
      {"other exports at the address",
       {"Foo", "_Foo@12", "Bar", "_Baz@4"},
       {A, A, A, A},
       {"PFoo%(Int1%,Int2%,Int3%):\"Foo\"", "", "PBar%(Int1%,Int2%):\"Bar\"", "PBaz%(Int1%):\"_Baz@4\""}},
      {"a decoration at another address shares the plain name",
       {"Foo", "_Foo@12", "Foo@8"},
       {A, A, B},
       {"PFoo%(Int1%,Int2%,Int3%):\"Foo\"", "", "PFoo@8%(Int1%,Int2%):\"Foo@8\""}},
      {"a number that is not a multiple of 4", {"Odd", "_Odd@6"}, {A, A}, {"POdd%(Int1%,Int2%):\"Odd\"", ""}},
      {"@0", {"_Tick@0", "Tick"}, {A, A}, {"", "PTick%():\"Tick\""}},
      {"two decorations without a plain name",
       {"_Foo@12", "Foo@12"},
       {A, A},
       {"P_Foo@12%(Int1%,Int2%):\"_Foo@12\"", "PFoo@12%(Int1%,Int2%):\"Foo@12\""}},
      {"the plain name twice at the address",
       {"Foo", "_Foo@4", "Foo"},
       {A, A, A},
       {"PFoo%(Int1%):\"Foo\"", "", "PFoo%(Int1%):\"Foo\""}},
      {"a plain name in another case is no twin",
       {"foo", "_Foo@4"},
       {A, A},
       {"Pfoo%(Int1%,Int2%):\"foo\"", "PFoo%(Int1%):\"_Foo@4\""}},
      {"a name the file declares already", {"Foo", "_Foo@4"}, {A, A}, {"PFoo%(Int1%):\"Foo\"", ""}, {"PFoo"}},
  };
  for (const Case& c : cases) {
    const std::vector<UndecoratedDeclaration> got = UndecorateExports(c.exports, c.addresses, "P", c.taken);
    // The loop below indexes exports, lines and results with the same row number, so it must not
    // start if the sizes differ.
    ASSERT_EQ(got.size(), c.exports.size()) << c.what;
    for (std::size_t row = 0; row < got.size(); ++row) {
      std::string line;
      AppendDefaultDeclarationLine(line, "P", row, c.exports[row], got[row]);
      // The check for an empty line comes first because size() - 2 would wrap around to a huge
      // length.
      if (!line.empty()) line.resize(line.size() - 2);  // the CR LF
      EXPECT_EQ(line, c.lines[row]) << c.what << ": " << c.exports[row];
      // The flag and the missing line have to agree in both directions, so no row can vanish
      // without being marked.
      EXPECT_EQ(got[row].leftOut, line.empty()) << c.what << ": " << c.exports[row];
      if (!got[row].leftOut) continue;
      // The first plain export of the name.
      const auto plain = std::find(c.exports.begin(), c.exports.end(), ParseStdcallName(c.exports[row]).name);
      // twin is the row of the plain export that stands in for this one. For Foo@8 before Foo it
      // is 1; where Foo appears twice it is the earlier row, 0.
      EXPECT_EQ(got[row].twin, static_cast<std::size_t>(plain - c.exports.begin())) << c.what << ": " << c.exports[row];
    }
  }
}
