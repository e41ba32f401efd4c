// Bringing a declarations file up to date with its library, and checking it:
// the user's lines survive byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decls_update.h"
#include "decls_writer.h"
#include "undecorate.h"

namespace {

// A file as the user left it: hand-edited lines, a blank one, one this tool
// cannot read, and the declaration of Scale.
const std::string EditedFile =
    ".lib \"MyLib.dll\"\r\n"
    "MylibAdd%(A%,B%):\"AddNumbers\"\r\n"
    "\r\n"
    "  MylibVersion$():\"GetVersion\"  \r\n"
    "; keep this note\r\n"
    "MylibScale#(Value#,Factor#):\"Scale\"\r\n";

std::vector<std::string> Indexes(const std::vector<std::size_t>& indexes) {
  std::vector<std::string> texts;
  for (std::size_t i : indexes) texts.push_back(std::to_string(i));
  return texts;
}

// The text with every CR LF made `end`.
std::string WithEnds(std::string text, const std::string& end) {
  std::string changed;
  // The text is a copy and is eaten from the front: the body copies the piece before the next CR
  // LF, and the loop's step then erases that piece with its line end. The step runs after the
  // body, so the position still fits the text the body reads. For a, CR LF, b and an LF end, a and
  // LF are copied and b is left for the return.
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos; text.erase(0, at + 2))
    changed += text.substr(0, at) + end;
  return changed + text;
}

std::vector<std::string> UndeclaredNames(const DeclsUpdate& update) {
  std::vector<std::string> names;
  for (const UndeclaredExport& entry : update.undeclared) names.push_back(entry.exportName);
  return names;
}

// The UTF-8 byte order mark. Cases put it ahead of the file's text and expect it to stay the first
// three bytes, even where a header line is inserted.
const std::string Bom = "\xEF\xBB\xBF";

}  // namespace

TEST(DeclsUpdate, KeepsTheUsersLinesAndRemovesOnlyThoseOfExportsThatAreGone) {
  // Relies on the defaults of DeclsUpdateOptions: addNew is off, so new exports are listed but no
  // line is written for them.
  const DeclsUpdateOptions showOnly;
  DeclsUpdateOptions addNew;
  addNew.addNew = true;
  addNew.prefix = "Mylib";
  struct Case {
    const char* what;
    std::string file;
    std::string library;
    std::vector<std::string> exports;
    DeclsUpdateOptions options;
    std::string expected;
    std::vector<std::string> removed;  // line indexes
    // Filled in both modes: an export that gets a line in this update is still listed. A repeated
    // name is listed once and an empty one not at all, as Same, Same and an empty name give Same
    // alone.
    std::vector<std::string> undeclared;
    // True when the header line is rewritten for another library name or put in because the file
    // had none. A name that differs in letter case alone leaves the header as the user typed it.
    bool headerChanged;
    // clang-format off
  } cases[] = {
      {"nothing changed", EditedFile, "C:\\Libs\\MyLib.dll", {"AddNumbers", "GetVersion", "Scale"}, showOnly, EditedFile,
       {}, {}, false},
      {"an export removed", EditedFile, "MyLib.dll", {"AddNumbers", "GetVersion"}, showOnly,
       ".lib \"MyLib.dll\"\r\nMylibAdd%(A%,B%):\"AddNumbers\"\r\n\r\n  MylibVersion$():\"GetVersion\"  \r\n"
       "; keep this note\r\n",
       {"5"}, {}, false},
      {"an export added, shown only", EditedFile, "MyLib.dll", {"AddNumbers", "Resize", "GetVersion", "Scale"}, showOnly,
       EditedFile, {}, {"Resize"}, false},
      {"an export added, and added", EditedFile, "MyLib.dll", {"AddNumbers", "Resize", "GetVersion", "Scale", "Fit"},
       addNew, EditedFile + "MylibResize%(Int1%,Int2%):\"Resize\"\r\nMylibFit%(Int1%,Int2%):\"Fit\"\r\n", {},
       {"Resize", "Fit"}, false},
      {"an export renamed", EditedFile, "MyLib.dll", {"AddNumbers", "GetVersion", "ScaleBy"}, addNew,
       ".lib \"MyLib.dll\"\r\nMylibAdd%(A%,B%):\"AddNumbers\"\r\n\r\n  MylibVersion$():\"GetVersion\"  \r\n"
       "; keep this note\r\nMylibScaleBy%(Int1%,Int2%):\"ScaleBy\"\r\n",
       {"5"}, {"ScaleBy"}, false},
      {"LF ends become CR LF", WithEnds(EditedFile, "\n"), "MyLib.dll", {"AddNumbers", "GetVersion", "Scale"},
       showOnly, EditedFile, {}, {}, false},
      {"CR ends become CR LF", WithEnds(EditedFile, "\r"), "MyLib.dll", {"AddNumbers", "GetVersion", "Scale"},
       showOnly, EditedFile, {}, {}, false},
      {"a byte order mark stays", Bom + EditedFile, "MyLib.dll", {"AddNumbers", "GetVersion"}, showOnly,
       Bom + EditedFile.substr(0, EditedFile.rfind("MylibScale")), {"5"}, {}, false},
      {"no line end at the end", EditedFile.substr(0, EditedFile.size() - 2), "MyLib.dll",
       {"AddNumbers", "GetVersion", "Scale"}, showOnly, EditedFile, {}, {}, false},
      {"the library renamed", EditedFile, "MyLib2.dll", {"AddNumbers", "GetVersion", "Scale"}, showOnly,
       ".lib \"MyLib2.dll\"" + EditedFile.substr(EditedFile.find("\r\n")), {}, {}, true},
      {"the header names the library in another case", ".lib \"MYLIB.DLL\"\r\nA%():\"A\"\r\n", "C:\\x\\mylib.dll",
       {"A"}, showOnly, ".lib \"MYLIB.DLL\"\r\nA%():\"A\"\r\n", {}, {}, false},
      {"a header laid out by hand", "  .lib \t\"a.dll\" \nA%():\"A\"\n", "a.dll", {"A"}, showOnly,
       "  .lib \t\"a.dll\" \r\nA%():\"A\"\r\n", {}, {}, false},
      {"no header", "A%():\"A\"\n", "a.dll", {"A"}, showOnly, ".lib \"a.dll\"\r\nA%():\"A\"\r\n", {}, {}, true},
      {"no header after a byte order mark", Bom + "; note\nA%():\"A\"\n", "a.dll", {"A"}, showOnly,
       Bom + ".lib \"a.dll\"\r\n; note\r\nA%():\"A\"\r\n", {}, {}, true},
      {"an empty file, shown only", "", "a.dll", {"A", "B"}, showOnly, ".lib \"a.dll\"\r\n", {}, {"A", "B"}, true},
      {"an empty file, added", "", "a.dll", {"A", "B"}, addNew,
       ".lib \"a.dll\"\r\nMylibA%(Int1%,Int2%):\"A\"\r\nMylibB%(Int1%,Int2%):\"B\"\r\n", {}, {"A", "B"}, true},
      {"blank lines, added", "\r\n \t\n\r", "a.dll", {"A"}, addNew,
       ".lib \"a.dll\"\r\nMylibA%(Int1%,Int2%):\"A\"\r\n", {}, {"A"}, true},
      {"a byte order mark and a blank line", Bom + "\r\n", "a.dll", {"A"}, addNew,
       Bom + ".lib \"a.dll\"\r\nMylibA%(Int1%,Int2%):\"A\"\r\n", {}, {"A"}, true},
      {"an export declared twice, once gone", "X%():\"A\"\r\nY%():\"A\"\r\nZ%():\"B\"\r\n", "a.dll", {"A"}, showOnly,
       ".lib \"a.dll\"\r\nX%():\"A\"\r\nY%():\"A\"\r\n", {"2"}, {}, true},
      {"a duplicate export is added once", ".lib \"a.dll\"\r\n", "a.dll", {"Same", "Same", ""}, addNew,
       ".lib \"a.dll\"\r\nMylibSame%(Int1%,Int2%):\"Same\"\r\n", {}, {"Same"}, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    const DeclsUpdate update = UpdateDeclarations(ReadDeclarationsText(c.file), c.library, c.exports, {}, c.options);
    EXPECT_EQ(update.text, c.expected) << c.what;
    EXPECT_EQ(Indexes(update.removedLines), c.removed) << c.what;
    EXPECT_EQ(UndeclaredNames(update), c.undeclared) << c.what;
    EXPECT_EQ(update.headerChanged, c.headerChanged) << c.what;
  }
}

// Updating a file that holds only its header, adding everything, gives the
// file a fresh write gives: the added lines are the default ones. Fit and
// _Fit@12 are twins at one address.
TEST(DeclsUpdate, AddingEverythingToAHeaderGivesTheFreshFile) {
  const std::vector<std::string> exports = {
      std::string(40000, 'L'), "_Scale@8", "Scale@8", "Open@12", "Close", "_Fit@12", "Fit"};
  const std::vector<std::uint32_t> addresses = {0x1000, 0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1005};
  for (bool undecorate : {false, true}) {
    DeclsUpdateOptions options;
    options.addNew = true;
    options.undecorate = undecorate;
    options.prefix = "Lib";
    std::string fresh;
    AppendHeaderLine(fresh, "Lib.dll");
    // The loop below reads one element per export, so the plain mode needs a list of the same
    // length too; its default elements stand for no undecorated form.
    const std::vector<UndecoratedDeclaration> undecorated = undecorate
                                                                ? UndecorateExports(exports, addresses, "Lib")
                                                                : std::vector<UndecoratedDeclaration>(exports.size());
    for (std::size_t row = 0; row < exports.size(); ++row)
      AppendDefaultDeclarationLine(fresh, "Lib", row, exports[row], undecorated[row]);
    const DeclsUpdate update = UpdateDeclarations(ReadDeclarationsText(".lib \"Lib.dll\"\r\n"), "Lib.dll", exports,
                                                  addresses, options);
    // Compared inside EXPECT_TRUE, so a failure here prints the mode and not two texts of more
    // than 80,000 characters each.
    EXPECT_TRUE(update.text == fresh) << (undecorate ? "undecorated" : "plain");
    if (undecorate) {
      // The number after @ counts bytes of arguments, four to a parameter: 12 gives Int1% to
      // Int3%.
      EXPECT_NE(fresh.find("LibOpen%(Int1%,Int2%,Int3%):\"Open@12\"\r\n"), std::string::npos) << fresh;
      // Fit has no number of its own. Its three parameters come from the twin _Fit@12 at 0x1005;
      // without that twin it would get the default two.
      EXPECT_NE(fresh.find("LibFit%(Int1%,Int2%,Int3%):\"Fit\"\r\n"), std::string::npos) << fresh;
      EXPECT_EQ(fresh.find("_Fit@12"), std::string::npos) << fresh;
    }
  }
}

// _Turn@4 would shorten to PTurn, which the file already gives to TurnLeft, so it keeps its
// decorated name and the default two parameters. PMove is free, so _Move@4 takes it, with one
// parameter for its 4 bytes. The clash here is exact: the case "an undecorated name" in the next
// test has PMOVE against PMove, and there the export is left out instead.
TEST(DeclsUpdate, AddedNamesAreNotUndecoratedIntoOnesTheFileDeclares) {
  DeclsUpdateOptions options;
  options.addNew = true;
  options.undecorate = true;
  options.prefix = "P";
  const DeclsUpdate update = UpdateDeclarations(ReadDeclarationsText(".lib \"a.dll\"\r\nPTurn$():\"TurnLeft\"\r\n"),
                                                "a.dll", {"TurnLeft", "_Turn@4", "_Move@4"}, {}, options);
  EXPECT_EQ(update.text,
            ".lib \"a.dll\"\r\nPTurn$():\"TurnLeft\"\r\nP_Turn@4%(Int1%,Int2%):\"_Turn@4\"\r\n"
            "PMove%(Int1%):\"_Move@4\"\r\n");
}

namespace {

const char* TakenByName(NameTakenBy by) {
  switch (by) {
    case NameTakenBy::Nothing:
      return "nothing";
    case NameTakenBy::FileLine:
      return "a line of the file";
    case NameTakenBy::AddedLine:
      return "an added line";
  }
  return "?";
}

}  // namespace

// An export whose default declared name a line declares already, ASCII
// letters in any case, is not added: Quarv would see one name twice.
TEST(DeclsUpdate, AddsNoDeclaredNameThatALineDeclaresAlready) {
  // Expected details of a clash. For a line of the file, the index counts blank lines too: POPEN
  // after the header and a blank is 2, and the export name is empty. For an added line, byExport
  // names the export that took the name first.
  struct Taken {
    std::string exportName;
    NameTakenBy by;
    // In the added-line case the header is 0 and the note 1, so the line for Open comes at 2; the
    // same number is expected when that line is shown but not written.
    std::size_t at;
    std::string byExport;
  };
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> exports;
    bool undecorate;
    std::string added;         // what follows the file's lines in the new text
    std::vector<Taken> taken;  // the undeclared exports whose names are taken, in table order
    // clang-format off
  } cases[] = {
      {"a name the file gives another export", ".lib \"t.dll\"\r\nPOpen%(A%):\"OpenFile\"\r\n",
       {"OpenFile", "Open", "Close"}, false, "PClose%(Int1%,Int2%):\"Close\"\r\n",
       {{"Open", NameTakenBy::FileLine, 1, ""}}},
      {"the same name in another case", ".lib \"t.dll\"\r\n\r\nPOPEN%(A%):\"X\"\r\n", {"X", "Open"}, false, "",
       {{"Open", NameTakenBy::FileLine, 2, ""}}},
      {"two exports this update adds, one name in two cases", ".lib \"t.dll\"\r\n; note\r\n", {"Open", "Shut", "OPEN"},
       false, "POpen%(Int1%,Int2%):\"Open\"\r\nPShut%(Int1%,Int2%):\"Shut\"\r\n",
       {{"OPEN", NameTakenBy::AddedLine, 2, "Open"}}},
      {"a line that is removed frees its name", ".lib \"t.dll\"\r\nPOpen%():\"Gone\"\r\n", {"Open"}, false,
       "POpen%(Int1%,Int2%):\"Open\"\r\n", {}},
      {"an undecorated name", ".lib \"t.dll\"\r\nPMOVE%():\"X\"\r\n", {"X", "_Move@4", "_Turn@8"}, true,
       "PTurn%(Int1%,Int2%):\"_Turn@8\"\r\n", {{"_Move@4", NameTakenBy::FileLine, 1, ""}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Both modes share the expected clashes: showing must foretell what adding would do, including
    // clashes between two new exports.
    for (bool addNew : {true, false}) {
      const std::string what = std::string(c.what) + (addNew ? ", added" : ", shown only");
      DeclsUpdateOptions options;
      options.addNew = addNew;
      options.undecorate = c.undecorate;
      options.prefix = "P";
      const DeclsFile file = ReadDeclarationsText(c.file);
      const DeclsUpdate update = UpdateDeclarations(file, "t.dll", c.exports, {}, options);
      std::string kept;
      // Line texts come without their ends, so CR LF is put back. Gone is the one declared export
      // that its case's library lacks, hence the one declaration dropped. This works because each
      // case starts with a matching header, so none is inserted.
      for (const DeclsLine& line : file.lines)
        if (line.kind != DeclsLineKind::Declaration || line.exportName != "Gone") kept += line.text + "\r\n";
      EXPECT_EQ(update.text, kept + (addNew ? c.added : "")) << what;
      std::vector<std::string> takenNames;
      std::size_t next = 0;
      for (const UndeclaredExport& entry : update.undeclared) {
        // A free name must offer one of the expected added lines in either mode. The CR LF in the
        // search keeps a line that is cut short from matching.
        if (entry.takenBy == NameTakenBy::Nothing) {
          EXPECT_NE(c.added.find(entry.line + "\r\n"), std::string::npos) << what << ": " << entry.line;
          continue;
        }
        // ASSERT, because the next line would otherwise read past the end of the expected list.
        ASSERT_LT(next, c.taken.size()) << what << ": " << entry.exportName << " is taken too";
        const Taken& expected = c.taken[next++];
        EXPECT_EQ(entry.exportName, expected.exportName) << what;
        EXPECT_STREQ(TakenByName(entry.takenBy), TakenByName(expected.by)) << what << ": " << entry.exportName;
        EXPECT_EQ(entry.takenAt, expected.at) << what << ": " << entry.exportName;
        EXPECT_EQ(entry.takenByExport, expected.byExport) << what << ": " << entry.exportName;
      }
      // Without this, an update that found too few clashes would pass, since the loop checks just
      // those it meets.
      EXPECT_EQ(next, c.taken.size()) << what << ": fewer exports taken than expected";
    }
  }
}

// A decorated twin of a plain export at one address is never added: the
// plain export's line declares the function. It is listed as undeclared only
// when that line is neither in the file nor added.
TEST(DeclsUpdate, AddsTwinsAtOneAddressOnlyUnderThePlainName) {
  constexpr std::uint32_t A = 0x1000, B = 0x1004;
  const std::string header = ".lib \"t.dll\"\r\n";
  struct Case {
    const char* what;
    std::string file;  // after the header
    std::vector<std::string> exports;
    // Parallel to the exports. With A and B the names Foo and _Foo@12 are two functions, so each
    // gets its line, and Foo, with no twin to tell its size, gets two parameters instead of three.
    std::vector<std::uint32_t> addresses;
    // Empty when the plain export is declared already, or when its name is taken: with PFoo given
    // to Other, neither Foo nor its twin is added, and no line falls back to the decorated name.
    std::string added;
    std::vector<std::string> undeclared;  // "NAME", or "NAME, twin of PLAIN"
    // clang-format off
  } cases[] = {
      {"neither declared", "", {"Foo", "_Foo@12"}, {A, A}, "PFoo%(Int1%,Int2%,Int3%):\"Foo\"\r\n", {"Foo"}},
      {"the twin first", "", {"_Foo@12", "Foo"}, {A, A}, "PFoo%(Int1%,Int2%,Int3%):\"Foo\"\r\n", {"Foo"}},
      {"at two addresses", "", {"Foo", "_Foo@12"}, {A, B},
       "PFoo%(Int1%,Int2%):\"Foo\"\r\nP_Foo@12%(Int1%,Int2%):\"_Foo@12\"\r\n", {"Foo", "_Foo@12"}},
      {"the plain export declared", "MyFoo%(A%):\"Foo\"\r\n", {"Foo", "_Foo@12"}, {A, A}, "", {}},
      {"the twin declared", "P_Foo@12%(Int1%,Int2%):\"_Foo@12\"\r\n", {"Foo", "_Foo@12"}, {A, A},
       "PFoo%(Int1%,Int2%,Int3%):\"Foo\"\r\n", {"Foo"}},
      {"the plain export's name declared by a line", "PFoo$():\"Other\"\r\n", {"Other", "Foo", "_Foo@12"},
       {B, A, A}, "", {"Foo", "_Foo@12, twin of Foo"}},
      {"the plain export's name declared by an added line", "", {"FOO", "_Foo@12", "Foo"}, {B, A, A},
       "PFOO%(Int1%,Int2%):\"FOO\"\r\n", {"FOO", "_Foo@12, twin of Foo", "Foo"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    for (bool addNew : {true, false}) {
      const std::string what = std::string(c.what) + (addNew ? ", added" : ", shown only");
      DeclsUpdateOptions options;
      options.addNew = addNew;
      options.undecorate = true;
      options.prefix = "P";
      const DeclsUpdate update = UpdateDeclarations(ReadDeclarationsText(header + c.file), "t.dll", c.exports,
                                                    c.addresses, options);
      // Nothing is removed in these cases, so the user's lines stand in full before the added
      // ones. That holds for a line that declares the twin itself: P_Foo@12 stays, and PFoo is
      // still added after it.
      EXPECT_EQ(update.text, header + c.file + (addNew ? c.added : "")) << what;
      std::vector<std::string> undeclared;
      for (const UndeclaredExport& entry : update.undeclared) {
        undeclared.push_back(entry.exportName + (entry.twinOf.empty() ? "" : ", twin of " + entry.twinOf));
        if (!entry.twinOf.empty()) {
          // A listed twin carries no line, in either mode: its entry tells which plain export
          // stands for it.
          EXPECT_EQ(entry.line, "") << what << ": " << entry.exportName;
        }
      }
      EXPECT_EQ(undeclared, c.undeclared) << what;
    }
  }
}

// The check passes when the header fits, no declared export is missing, no name is repeated and no
// line is unreadable. Exports the file does not declare, such as Extra, do not count against it,
// nor does one export under two names. A wrong or absent header with nothing else amiss shows as a
// failed check whose lists are empty.
TEST(DeclsCheck, PassesOnlyWhenTheHeaderAndEveryExportMatch) {
  // The file without its note, which no check passes.
  std::string readable = EditedFile;
  // Takes the line out with its CR LF, so the line after it moves up: MylibScale goes from 5 to 4,
  // while MylibVersion stays 3.
  readable.erase(readable.find("; keep"), std::string("; keep this note\r\n").size());
  struct Case {
    const char* what;
    std::string file;
    std::string library;
    std::vector<std::string> exports;
    bool passed;
    std::vector<std::string> missing;
    std::vector<std::string> repeated;  // "LINE<FIRST"
    // The default lets a case leave it out. Blank lines are not unreadable: of a note, a blank and
    // a broken declaration ahead of the header, 0 and 2 are listed.
    std::vector<std::string> unreadable = {};
    // clang-format off
  } cases[] = {
      {"all there", readable, "C:\\Libs\\MyLib.dll", {"Scale", "GetVersion", "AddNumbers", "Extra"}, true, {}, {}},
      {"all there, and a line it cannot read", EditedFile, "MyLib.dll", {"Scale", "GetVersion", "AddNumbers"}, false,
       {}, {}, {"4"}},
      {"lines it cannot read before the header", "; one\r\n\r\nTwo%(\r\n" + readable, "MyLib.dll",
       {"Scale", "GetVersion", "AddNumbers"}, false, {}, {}, {"0", "2"}},
      {"an export gone", readable, "MyLib.dll", {"AddNumbers", "Scale"}, false, {"3"}, {}},
      {"two gone", EditedFile, "MyLib.dll", {"GetVersion"}, false, {"1", "5"}, {}, {"4"}},
      {"another library's header", readable, "Other.dll", {"AddNumbers", "GetVersion", "Scale"}, false, {}, {}},
      {"header differs in case only", readable, "MYLIB.DLL", {"AddNumbers", "GetVersion", "Scale"}, true, {}, {}},
      {"no header", "A%():\"A\"\r\n", "a.dll", {"A"}, false, {}, {}},
      {"an empty file", "", "a.dll", {"A"}, false, {}, {}},
      {"an empty export name calls nothing", ".lib \"a.dll\"\r\nA%():\"\"\r\n", "a.dll", {"A", ""}, false, {"1"}, {}},
      {"a name declared three times", ".lib \"a.dll\"\r\nOpen%():\"A\"\r\nB%():\"B\"\r\nOPEN%():\"B\"\r\nopen$():\"C\"\r\n",
       "a.dll", {"A", "B", "C"}, false, {}, {"3<1", "4<1"}},
      {"one export by two names", ".lib \"a.dll\"\r\nOpen%():\"A\"\r\nOpenA%():\"A\"\r\n", "a.dll", {"A"}, true, {}, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    const DeclsCheck check = CheckDeclarations(ReadDeclarationsText(c.file), c.library, c.exports);
    EXPECT_EQ(CheckPassed(check), c.passed) << c.what;
    EXPECT_EQ(Indexes(check.missingLines), c.missing) << c.what;
    std::vector<std::string> repeated;
    for (const RepeatedName& name : check.repeatedNames)
      repeated.push_back(std::to_string(name.line) + "<" + std::to_string(name.firstLine));
    EXPECT_EQ(repeated, c.repeated) << c.what;
    EXPECT_EQ(Indexes(check.unreadableLines), c.unreadable) << c.what;
  }
}

// An export whose line would not read back as its declaration is never
// added: the next update would read it as other lines, or as one declaring
// another export, and the check would fail on it.
TEST(DeclsUpdate, AddsNoExportWhoseNameCannotStandInADeclarationLine) {
  struct Case {
    const char* what;
    std::string exportName;
    // False when the line would break up or read differently. Open(File puts a parenthesis ahead
    // of the signature's own, and Cut):"Here holds the characters that come before an export name.
    // A quote or a closing parenthesis alone does no harm.
    bool declarable;
  } cases[] = {
      {"a CR LF", "Two\r\nLines", false},
      {"a CR", "Lone\rEnd", false},
      {"an LF", "Lone\nEnd", false},
      {"a parenthesis before the signature", "Open(File", false},
      {"the text before an export name", "Cut):\"Here", false},
      {"a parenthesis once undecorated", "_Odd(x@4", false},
      {"a quote", "Say\"Hi", true},
      {"a name read as another once undecorated", "_Odd%(x@4", false},
      {"blanks in front, with nothing before them", " \tSpaced", false},
      {"blanks after", "Spaced \t", true},
      {"a closing parenthesis", "Close)", true},
  };
  for (const Case& c : cases) {
    for (bool undecorate : {false, true}) {
      const std::string what = std::string(c.what) + (undecorate ? ", undecorated" : "");
      DeclsUpdateOptions options;
      options.addNew = true;
      // No prefix is set, so the export name starts its line. This is why blanks in front of it
      // matter here.
      options.undecorate = undecorate;
      const DeclsUpdate update = UpdateDeclarations(ReadDeclarationsText(""), "a.dll", {c.exportName, "Fine"}, {},
                                                    options);
      ASSERT_EQ(update.undeclared.size(), 2u) << what;
      const UndeclaredExport& entry = update.undeclared[0];
      EXPECT_EQ(entry.exportName, c.exportName) << what;
      EXPECT_EQ(entry.cannotBeDeclared, !c.declarable) << what;
      EXPECT_EQ(entry.line.empty(), !c.declarable) << what << ": " << entry.line;
      const std::string fine = "Fine%(Int1%,Int2%):\"Fine\"\r\n";
      EXPECT_EQ(update.text, ".lib \"a.dll\"\r\n" + (c.declarable ? entry.line + "\r\n" : "") + fine) << what;
      // What is added reads back as the declarations of those exports.
      const DeclsFile written = ReadDeclarationsText(update.text);
      // The header and Fine make two lines, a declarable export a third. A line end inside a
      // written name would raise the count.
      ASSERT_EQ(written.lines.size(), c.declarable ? 3u : 2u) << what;
      if (c.declarable) {
        EXPECT_EQ(written.lines[1].exportName, c.exportName) << what;
      }
    }
  }
}

// A library that exports none of the exports a file declares is another
// library; one that exports any of them, or a file that declares none, is
// not. Each export counts once, however many lines declare it.
TEST(DeclsUpdate, FindsHowManyDeclaredExportsTheLibraryHas) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> exports;
    // Both count distinct export names: two lines for Gone make 1 declared and 0 exported. Letter
    // case matters, so a declared open is not found in a library that exports Open.
    std::size_t declared, exported;
    // Needs at least one declared export: 1 and 0 give true, 0 and 0 give false, so an empty or
    // header-only file is not taken for another library's.
    bool noneDeclared;
    // clang-format off
  } cases[] = {
      {"every export there", EditedFile, {"AddNumbers", "GetVersion", "Scale"}, 3, 3, false},
      {"one of them there", EditedFile, {"Scale", "Other"}, 3, 1, false},
      {"none of them there", EditedFile, {"Add", "Version", "Scaled"}, 3, 0, true},
      {"an export declared twice", ".lib \"a.dll\"\r\nA%():\"Gone\"\r\nB%():\"Gone\"\r\n", {"Other"}, 1, 0, true},
      {"an export name differing in case", ".lib \"a.dll\"\r\nA%():\"open\"\r\n", {"Open"}, 1, 0, true},
      {"an empty export name, which no library exports", ".lib \"a.dll\"\r\nA%():\"\"\r\n", {"A", ""}, 1, 0, true},
      {"a header only", ".lib \"a.dll\"\r\n; note\r\n", {"A"}, 0, 0, false},
      {"an empty file", "", {"A"}, 0, 0, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    const DeclaredExportsFound found = FindDeclaredExports(ReadDeclarationsText(c.file), c.exports);
    EXPECT_EQ(found.declared, c.declared) << c.what;
    EXPECT_EQ(found.exported, c.exported) << c.what;
    EXPECT_EQ(ExportsNoneDeclared(found), c.noneDeclared) << c.what;
  }
}

// The prefix the added lines take from the file: the text before the export
// name in every declared name that ends with it, when that text is one.
TEST(DeclsUpdate, TellsThePrefixTheFilesDeclarationsShare) {
  const std::string header = ".lib \"a.dll\"\r\n";
  struct Case {
    const char* what;
    std::string lines;  // after the header
    // Kept apart from the prefix, because an empty prefix is a valid answer: Open for Open and
    // Close for Close share the empty text.
    bool shared;
    std::string prefix;
    // clang-format off
  } cases[] = {
      {"one prefix", "ZOpen%(A%):\"Open\"\r\nZClose%():\"Close\"\r\n", true, "Z"},
      {"no prefix", "Open%(A%):\"Open\"\r\n  Close$():\"Close\"  \r\n", true, ""},
      {"two prefixes", "ZOpen%(A%):\"Open\"\r\nYClose%():\"Close\"\r\n", false, ""},
      {"none and one", "Open%(A%):\"Open\"\r\nZClose%():\"Close\"\r\n", false, ""},
      {"prefixes differing in case", "ZOpen%():\"Open\"\r\nzClose%():\"Close\"\r\n", false, ""},
      {"renamed lines do not count", "ZOpen%():\"Open\"\r\nMyVersion$():\"GetVersion\"\r\nZLast%():\"Close\"\r\n",
       true, "Z"},
      {"an undecorated line does not count", "Fit%(A%,B%,C%):\"_Fit@12\"\r\nZ_Go@4%():\"_Go@4\"\r\n", true, "Z"},
      {"an empty export name does not count", "Q%():\"\"\r\nZOpen%():\"Open\"\r\n", true, "Z"},
      {"renamed lines only", "MyVersion$():\"GetVersion\"\r\nAdd%():\"AddNumbers\"\r\n", false, ""},
      {"no declaration", "; note\r\n", false, ""},
      {"the export name in another case", "ZOPEN%():\"Open\"\r\n", false, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A value no case expects as a prefix, to show that the argument is left alone when nothing is
    // shared.
    std::string prefix = "unchanged";
    // A declared name that ends with its export name counts: ZOpen less Open gives Z. MyVersion
    // does not end with GetVersion and is passed over. Any name ends with an empty export name, so
    // Q would give the prefix Q and spoil the match with Z; the case expects that line to be
    // ignored.
    const bool shared = SharedPrefixOf(ReadDeclarationsText(header + c.lines), prefix);
    EXPECT_EQ(shared, c.shared) << c.what;
    EXPECT_EQ(prefix, c.shared ? c.prefix : "unchanged") << c.what;
  }
}
