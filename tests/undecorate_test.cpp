// Declarations for stdcall-decorated export names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "undecorate.h"

// Rows pin the edges of the parse. One leading underscore is dropped only when a name is left
// after it, so "__Inner@4" gives "_Inner" but "_@4" stays "_". The count must be plain decimal
// from 0 to 65535 with no leading zero, and need not be a multiple of four. A second @ rejects the
// name.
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
    // For a rejected name only the flag is checked; the empty name and zero bytes in those rows
    // are fillers.
    if (!c.decorated) continue;
    EXPECT_EQ(parsed.name, c.name) << c.exportName;
    EXPECT_EQ(parsed.argumentBytes, c.bytes) << c.exportName;
  }
}

TEST(Undecorate, GivesOneIntegerParameterPerFourBytes) {
  EXPECT_EQ(IntegerParameterList(0), "");
  EXPECT_EQ(IntegerParameterList(1), "Int1%");
  EXPECT_EQ(IntegerParameterList(3), "Int1%,Int2%,Int3%");
  // The most a stdcall return pops, 65,532 bytes of whole parameters.
  const std::string most = IntegerParameterList(16383);
  EXPECT_EQ(most.substr(0, 12), "Int1%,Int2%,");
  // Nineteen characters cover the last two entries and the comma between them, so a trailing comma
  // would fail here.
  EXPECT_EQ(most.substr(most.size() - 19), "Int16382%,Int16383%");
}

// A clash makes every export involved keep its defaults, whichever comes first, while unrelated
// exports in the same call are still undecorated.
TEST(Undecorate, KeepsTheDefaultsWhereTwoDeclarationsWouldShareAName) {
  struct Expected {
    bool undecorated;
    std::string name, parameters;
  };
  struct Case {
    const char* what;
    std::vector<std::string> exports;
    // Compared with the prefix applied: "P" plus "Scale" meets "PScale", whereas "PMove" is free.
    std::vector<std::string_view> taken;
    // One entry per export, in the same order. Bytes round up to whole parameters, so 6 bytes give
    // two.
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
    const std::vector<UndecoratedDeclaration> got = UndecorateExports(c.exports, "P", c.taken);
    // Must stop the test on a mismatch, because the loop indexes both vectors by i.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].undecorated, c.expected[i].undecorated) << c.what << ": " << c.exports[i];
      if (!c.expected[i].undecorated) continue;
      EXPECT_EQ(got[i].declaredName, c.expected[i].name) << c.what << ": " << c.exports[i];
      EXPECT_EQ(got[i].parameterList, c.expected[i].parameters) << c.what << ": " << c.exports[i];
    }
  }
}
