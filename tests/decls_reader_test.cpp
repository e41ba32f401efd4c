// Reading a declarations file back: the writer's lines, what a hand edit may
// add around them, and lines that fit no form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decls_reader.h"

namespace {

// Gives the kinds as words, so a failed comparison prints them instead of raw enum values.
const char* KindName(DeclsLineKind kind) {
  switch (kind) {
    case DeclsLineKind::Blank:
      return "blank";
    case DeclsLineKind::Header:
      return "header";
    case DeclsLineKind::Declaration:
      return "declaration";
    case DeclsLineKind::Unreadable:
      return "unreadable";
  }
  // Reached only by a value outside the four kinds. A new kind needs its own case above, since two
  // kinds that both end here would compare as equal.
  return "?";
}

}  // namespace

// Blanks around a line do not affect its kind. The declared name comes back with its prefix but
// without the type suffix, so MylibVersion$ gives MylibVersion. A declaration needs a name, a
// suffix and two separate quotes around the export name, which is why a line ending in its only
// quote is unreadable. Header lines are stricter: .lib must be followed by a blank, and the file
// name may not contain a double quote.
TEST(DeclsReader, TellsEachLineItsKindAndPieces) {
  struct Case {
    std::string line;
    DeclsLineKind kind;
    std::string first;   // header: the file; declaration: the declared name
    std::string second;  // declaration: the export name
  } cases[] = {
      {".lib \"MyLib.dll\"", DeclsLineKind::Header, "MyLib.dll", ""},
      {".lib \"\"", DeclsLineKind::Header, "", ""},
      {"  .lib \t \"MyLib.dll\"\t ", DeclsLineKind::Header, "MyLib.dll", ""},
      {"MylibAddNumbers%(Int1%,Int2%):\"AddNumbers\"", DeclsLineKind::Declaration, "MylibAddNumbers", "AddNumbers"},
      {"MylibVersion$():\"GetVersion\"", DeclsLineKind::Declaration, "MylibVersion", "GetVersion"},
      {"  MylibScale#(Value#,Factor#):\"Scale\"  ", DeclsLineKind::Declaration, "MylibScale", "Scale"},
      // The writer escapes nothing: the export name runs from the last "):\""
      // to the final quote, and the parameters are free text.
      {"Q%(Int1%):\"a\"b\"", DeclsLineKind::Declaration, "Q", "a\"b"},
      {"Q%(f(x)):\"(x):y\"", DeclsLineKind::Declaration, "Q", "(x):y"},
      {"Q%():\"\"", DeclsLineKind::Declaration, "Q", ""},
      {"My Func%():\"\xE4\xFF\"", DeclsLineKind::Declaration, "My Func", "\xE4\xFF"},
      {"", DeclsLineKind::Blank, "", ""},
      {" \t ", DeclsLineKind::Blank, "", ""},
      {"this is not a declaration", DeclsLineKind::Unreadable, "", ""},
      {"%():\"NoName\"", DeclsLineKind::Unreadable, "", ""},
      {"Name(Int1%):\"NoSuffix\"", DeclsLineKind::Unreadable, "", ""},
      {"Name%(Int1%):\"Unclosed", DeclsLineKind::Unreadable, "", ""},
      {"Name%(Int1%):", DeclsLineKind::Unreadable, "", ""},
      {"Name%(a):\"", DeclsLineKind::Unreadable, "", ""},
      {".lib MyLib.dll", DeclsLineKind::Unreadable, "", ""},
      {".libx \"MyLib.dll\"", DeclsLineKind::Unreadable, "", ""},
      {".lib \"My\"Lib.dll\"", DeclsLineKind::Unreadable, "", ""},
  };
  for (const Case& c : cases) {
    const DeclsLine line = ReadDeclarationsLine(c.line);
    // The text is kept exactly as read, outer blanks included, even when the line is unreadable.
    EXPECT_EQ(line.text, c.line);
    EXPECT_STREQ(KindName(line.kind), KindName(c.kind)) << "[" << c.line << "]";
    // Each piece is compared only for the kind that fills it, so the table's empty strings for
    // blank and unreadable lines are placeholders, not expectations.
    if (c.kind == DeclsLineKind::Header) {
      EXPECT_EQ(line.libraryFile, c.first) << "[" << c.line << "]";
    }
    if (c.kind == DeclsLineKind::Declaration) {
      EXPECT_EQ(line.declaredName, c.first) << "[" << c.line << "]";
      EXPECT_EQ(line.exportName, c.second) << "[" << c.line << "]";
    }
  }
}

// A CR belongs to the line end only directly before an LF. An end after the last line does not
// open another, empty line, whereas two LFs in a row do enclose a blank one. The second header is
// well formed by itself, so its kind depends on the lines before it and can only be judged while
// reading the whole text.
TEST(DeclsReader, SplitsLinesAtCrLfOrLfAndKeepsOnlyTheFirstHeader) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> texts;
    // Needs one entry for each text, because the loop reads both lists with one index.
    std::vector<DeclsLineKind> kinds;
    // clang-format off
  } cases[] = {
      {"as written", ".lib \"a.dll\"\r\nA%():\"A\"\r\n", {".lib \"a.dll\"", "A%():\"A\""},
       {DeclsLineKind::Header, DeclsLineKind::Declaration}},
      {"LF ends, no end on the last line", ".lib \"a.dll\"\n\nA%():\"A\"", {".lib \"a.dll\"", "", "A%():\"A\""},
       {DeclsLineKind::Header, DeclsLineKind::Blank, DeclsLineKind::Declaration}},
      {"a CR inside a line stays", "A%(x\ry):\"A\"\r\n", {"A%(x\ry):\"A\""}, {DeclsLineKind::Declaration}},
      {"a second header", ".lib \"a.dll\"\n.lib \"b.dll\"\n", {".lib \"a.dll\"", ".lib \"b.dll\""},
       {DeclsLineKind::Header, DeclsLineKind::Unreadable}},
      {"empty", "", {}, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const DeclsFile file = ReadDeclarationsText(c.bytes);
    // Ends the test on a wrong line count, before the loop can index past the lines that were
    // read.
    ASSERT_EQ(file.lines.size(), c.texts.size()) << c.name;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_EQ(file.lines[i].text, c.texts[i]) << c.name << ", line " << i;
      EXPECT_STREQ(KindName(file.lines[i].kind), KindName(c.kinds[i])) << c.name << ", line " << i;
    }
  }
}

// One header or declaration is enough, and unreadable lines beside it do no harm. A file without
// either is taken only if it holds nothing but blank lines or nothing at all.
TEST(DeclsReader, TakesOnlyWhatCanBeADeclarationsFile) {
  struct Case {
    const char* name;
    std::string bytes;
    bool taken;
  } cases[] = {
      {"header and declarations", ".lib \"a.dll\"\r\nA%():\"A\"\r\njunk\r\n", true},
      {"declarations without a header", "A%():\"A\"\n", true},
      {"empty", "", true},
      {"blank lines only", "\r\n  \r\n", true},
      {"some other text", "# notes\nsee README\n", false},
      {"a library", std::string("MZ\x90\0\x03\0\0\0", 8) + "\n.lib \"a.dll\"\n", false},
  };
  // The library case has a valid header line after its binary start and must still be turned down.
  // Its string is built with a length of 8, so the zero bytes are really part of the input.
  for (const Case& c : cases) EXPECT_EQ(LooksLikeDeclarationsFile(ReadDeclarationsText(c.bytes)), c.taken) << c.name;
}
