// Reading a declarations file back: the writer's lines, what a hand edit may
// add around them, and lines that fit no form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decls_reader.h"

using namespace std::string_literals;

namespace {

// Each test here walks a table of byte strings or paths, feeds every row to one entry point of the
// declarations reader, and names the row when a check fails. The checks climb from a single line,
// to a whole text split into lines, to the verdict on whether that text can be a declarations
// file; file names, UTF-16 detection and replacing a file are checked apart from that chain.
// KindName turns a line kind into a word, so that a mismatch reads "header" against "blank" rather
// than as two numbers.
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
  // Reached only by a value with no case above. Two different kinds missing from the switch would
  // both give "?" and compare equal in the tests, so a new kind needs its own case here.
  return "?";
}

}  // namespace

// Two rows show where the export name starts and ends. In Q%(f(x)):"(x):y" the second "):" is
// followed by y, not by a quote, so the name is (x):y. In Name%(a):" one quote cannot both open
// and close the name, so the line is unreadable, while Q%():"" has two and gives an empty name.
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
    // The text must come back with its outer spaces and tabs, even where the kind and the pieces
    // are found by ignoring them.
    EXPECT_EQ(line.text, c.line);
    EXPECT_STREQ(KindName(line.kind), KindName(c.kind)) << "[" << c.line << "]";
    // Pieces are compared only for the kind that has them; the empty strings in the blank and
    // unreadable rows are fillers that nothing checks.
    if (c.kind == DeclsLineKind::Header) {
      EXPECT_EQ(line.libraryFile, c.first) << "[" << c.line << "]";
    }
    if (c.kind == DeclsLineKind::Declaration) {
      EXPECT_EQ(line.declaredName, c.first) << "[" << c.line << "]";
      EXPECT_EQ(line.exportName, c.second) << "[" << c.line << "]";
    }
  }
}

// A line end closes a line and does not open another: a text ending in CR LF has no empty last
// line, and an empty text has no lines at all. CR LF counts as one end, so CR CR LF is two ends
// with an empty line between them.
TEST(DeclsReader, SplitsLinesAtCrLfLfOrCrAloneAfterAByteOrderMark) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> texts;
    // One kind for each entry of texts; the loop below indexes both lists by the same number.
    std::vector<DeclsLineKind> kinds;
    // True only for a mark at the very start, which is then left out of the first line's text.
    // Anywhere else the three bytes stay in the line and make a header unreadable.
    bool byteOrderMark;
    // clang-format off
  } cases[] = {
      {"as written", ".lib \"a.dll\"\r\nA%():\"A\"\r\n", {".lib \"a.dll\"", "A%():\"A\""},
       {DeclsLineKind::Header, DeclsLineKind::Declaration}, false},
      {"LF ends, no end on the last line", ".lib \"a.dll\"\n\nA%():\"A\"", {".lib \"a.dll\"", "", "A%():\"A\""},
       {DeclsLineKind::Header, DeclsLineKind::Blank, DeclsLineKind::Declaration}, false},
      {"CR ends", ".lib \"a.dll\"\rA%():\"A\"\r", {".lib \"a.dll\"", "A%():\"A\""},
       {DeclsLineKind::Header, DeclsLineKind::Declaration}, false},
      {"a CR alone inside a line ends it", "A%(x\ry):\"A\"\r\n", {"A%(x", "y):\"A\""},
       {DeclsLineKind::Unreadable, DeclsLineKind::Unreadable}, false},
      {"CR, then CR LF: two line ends", "A%():\"A\"\r\r\nB%():\"B\"", {"A%():\"A\"", "", "B%():\"B\""},
       {DeclsLineKind::Declaration, DeclsLineKind::Blank, DeclsLineKind::Declaration}, false},
      {"LF CR: two line ends", "A%():\"A\"\n\rB%():\"B\"", {"A%():\"A\"", "", "B%():\"B\""},
       {DeclsLineKind::Declaration, DeclsLineKind::Blank, DeclsLineKind::Declaration}, false},
      {"a byte order mark before the header", "\xEF\xBB\xBF.lib \"a.dll\"\r\nA%():\"A\"\r\n",
       {".lib \"a.dll\"", "A%():\"A\""}, {DeclsLineKind::Header, DeclsLineKind::Declaration}, true},
      {"a byte order mark alone", "\xEF\xBB\xBF", {}, {}, true},
      {"the mark elsewhere is text", "\r\n\xEF\xBB\xBF.lib \"a.dll\"\r\n", {"", "\xEF\xBB\xBF.lib \"a.dll\""},
       {DeclsLineKind::Blank, DeclsLineKind::Unreadable}, false},
      {"a second header is a header", ".lib \"a.dll\"\n.lib \"b.dll\"\n", {".lib \"a.dll\"", ".lib \"b.dll\""},
       {DeclsLineKind::Header, DeclsLineKind::Header}, false},
      {"empty", "", {}, {}, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    const DeclsFile file = ReadDeclarationsText(c.bytes);
    EXPECT_EQ(file.byteOrderMark, c.byteOrderMark) << c.name;
    // An ASSERT because the loop indexes file.lines up to the expected count, and a shorter result
    // would be read past its end. It also ends the test, so later rows do not run.
    ASSERT_EQ(file.lines.size(), c.texts.size()) << c.name;
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      EXPECT_EQ(file.lines[i].text, c.texts[i]) << c.name << ", line " << i;
      EXPECT_STREQ(KindName(file.lines[i].kind), KindName(c.kinds[i])) << c.name << ", line " << i;
    }
  }
}

// One readable line is enough for a text to be taken, junk beside it or not, and so is a text with
// nothing but blank lines. Where several refusals fit, the rows fix which one wins: UTF-16 over
// the NUL bytes it holds, a NUL over a leading MZ, and several headers over a header that follows
// a declaration.
TEST(DeclsReader, TakesOnlyWhatCanBeADeclarationsFile) {
  struct Case {
    const char* name;
    // Rows holding a NUL need the s suffix; without it the string would be built from a plain
    // pointer and stop at the first NUL.
    std::string bytes;
    DeclsRefusal refusal;
    std::vector<std::size_t> lines;
    // clang-format off
  } cases[] = {
      {"header and declarations", ".lib \"a.dll\"\r\nA%():\"A\"\r\njunk\r\n", DeclsRefusal::None, {}},
      {"declarations without a header", "A%():\"A\"\n", DeclsRefusal::None, {}},
      {"empty", "", DeclsRefusal::None, {}},
      {"blank lines only", "\r\n  \r\n", DeclsRefusal::None, {}},
      {"a byte order mark before the header", "\xEF\xBB\xBF.lib \"a.dll\"\r\n", DeclsRefusal::None, {}},
      {"notes and blank lines before the header", "; for the build\r\n\r\n.lib \"a.dll\"\r\nA%():\"A\"\r\n",
       DeclsRefusal::None, {}},
      {"some other text", "# notes\nsee README\n", DeclsRefusal::NothingReadable, {}},
      {"a NUL byte", ".lib \"a.dll\"\r\nA%():\"A\0\"\r\n"s, DeclsRefusal::HoldsNul, {}},
      {"a library", "MZ\x90\0\x03\0\0\0\n.lib \"a.dll\"\n"s, DeclsRefusal::HoldsNul, {}},
      {"MZ at the start", "MZ.lib \"a.dll\"\r\nA%():\"A\"\r\n", DeclsRefusal::StartsWithMz, {}},
      {"UTF-16, little-endian", "\xFF\xFE.\0l\0i\0b\0 \0\"\0a\0\"\0\r\0\n\0"s, DeclsRefusal::Utf16Text, {}},
      {"UTF-16 without a byte order mark", "\0.\0l\0i\0b\0 \0\"\0a\0\"\0\r\0\n"s, DeclsRefusal::Utf16Text, {}},
      {"two headers", ".lib \"a.dll\"\r\nA%():\"A\"\r\n.lib \"b.dll\"\r\nB%():\"B\"\r\n",
       DeclsRefusal::SeveralHeaders, {0, 2}},
      {"three headers, one after a declaration", "A%():\"A\"\n.lib \"a.dll\"\n\n.lib \"a.dll\"\n  .lib \"c.dll\"\n",
       DeclsRefusal::SeveralHeaders, {1, 3, 4}},
      {"the header after a declaration", "\r\nA%():\"A\"\r\n; note\r\n.lib \"a.dll\"\r\nB%():\"B\"\r\n",
       DeclsRefusal::HeaderAfterDeclaration, {3, 1}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The judge is handed only the result of the split, not the bytes, so that result has to carry
    // whatever tells of NULs, MZ or UTF-16.
    const DeclsFileVerdict verdict = JudgeDeclarationsFile(ReadDeclarationsText(c.bytes));
    EXPECT_EQ(static_cast<int>(verdict.refusal), static_cast<int>(c.refusal)) << c.name;
    EXPECT_EQ(verdict.lines, c.lines) << c.name;
  }
}

// Only the end of the path counts: the dot is required, a trailing space spoils the match, and a
// folder named .decls does not help the file inside it.
TEST(DeclsReader, TakesOnlyFilesNamedDotDeclsInAnyCase) {
  struct Case {
    const char* path;
    bool taken;
  } cases[] = {
      {"MyLib.decls", true},
      {"MYLIB.DECLS", true},
      {"dir/sub\\x.Decls", true},
      {".decls", true},
      {"MyLib.decls.txt", false},
      {"MyLib.decls ", false},
      {"README", false},
      {"MyLib.dll", false},
      {"MyLib.decl", false},
      {"MyLibdecls", false},
      {"", false},
      {"dir.decls/x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasDeclarationsFileName(c.path), c.taken) << "[" << c.path << "]";
}

// Text saved as UTF-16 is told apart from other bytes that hold NULs: by its
// byte order mark, or by the NUL in every other byte of ASCII text.
TEST(DeclsReader, TellsUtf16TextByItsStart) {
  // Must stay longer than 32 characters: at two bytes each, the rows below cut the UTF-16 form at
  // byte 64 and need text on both sides of the cut. It has 49, giving 98 bytes.
  const std::string ascii = ".lib \"MyLib.dll\"\r\nMylibAdd%(A%,B%):\"AddNumbers\"\r\n";
  std::string littleEndian, bigEndian;
  for (char c : ascii) {
    // The braces append both bytes, NUL included; a string literal would end at its NUL.
    littleEndian += {c, '\0'};
    bigEndian += {'\0', c};
  }
  struct Case {
    const char* what;
    // The row with "xy" overwrites bytes 62 and 63, the last pair within the first 64, so a letter
    // stands where a NUL is due and the answer is no. The same kind of change from byte 64 on goes
    // unnoticed. NULs alone are not enough either: the bytes between them must be something other
    // than NUL.
    std::string bytes;
    bool utf16;
  } cases[] = {
      {"a little-endian byte order mark", "\xFF\xFE" + littleEndian, true},
      {"a big-endian byte order mark", "\xFE\xFF" + bigEndian, true},
      {"a byte order mark alone", "\xFF\xFE", true},
      {"little-endian ASCII without a mark", littleEndian, true},
      {"big-endian ASCII without a mark", bigEndian, true},
      {"two bytes", "A\0"s, true},
      {"an odd number of bytes", "A\0B"s, true},
      {"past the first 64 bytes, anything", littleEndian.substr(0, 64) + "no NULs here", true},
      {"a NUL missing within the first 64 bytes", littleEndian.substr(0, 62) + "xy" + littleEndian.substr(64), false},
      {"one byte", "A", false},
      {"NUL bytes only", "\0\0\0\0"s, false},
      {"a NUL now and then", "A\0BC\0D"s, false},
      {"ASCII text", ascii, false},
      {"UTF-8 with its byte order mark", "\xEF\xBB\xBF" + ascii, false},
      {"a library", "MZ\x90\0\x03\0\0\0\x04\0\0\0\xFF\xFF\0\0"s, false},
      {"empty", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeUtf16(c.bytes), c.utf16) << c.what;
}

// What a newly written file may replace: a declarations file, or nothing
// yet; UTF-16 text is named as such, though it holds NUL bytes too.
TEST(DeclsReader, TellsWhyAFileMayNotBeReplaced) {
  struct Case {
    const char* what;
    std::string bytes;
    // Empty when the file may be replaced. This is stricter than JudgeDeclarationsFile, which
    // accepts a note before the header: here the first line that is not blank must be the header,
    // though junk may follow it.
    std::string why;
  } cases[] = {
      {"a declarations file", "\xEF\xBB\xBF\r\n  .lib \"a.dll\"\r\njunk\r\n", ""},
      {"empty", "", ""},
      {"blank lines", "\r\n \t\n", ""},
      {"UTF-16 text", "\xFF\xFE.\0l\0i\0b\0"s, std::string(Utf16TextRefusal)},
      {"UTF-16 text without a mark", ".\0l\0i\0b\0 \0\"\0"s, std::string(Utf16TextRefusal)},
      {"a NUL byte", ".lib \"a.dll\"\r\n\0"s, "it holds a NUL byte"},
      {"a library", "MZ\x90\0\x03\0"s, "it starts with \"MZ\", as a program or library does"},
      {"a note first", "; notes\r\n.lib \"a.dll\"\r\n", "its first line is not a .lib header line"},
  };
  // The whole sentence is compared, so rewording a reason in the reader means changing it here
  // too, except for the UTF-16 one, which comes from the shared constant.
  for (const Case& c : cases) EXPECT_EQ(WhyNotReplaceable(c.bytes), c.why) << c.what;
}
