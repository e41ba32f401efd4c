// Bringing a declarations file up to date with its library, and checking it:
// the user's lines survive byte for byte.
#include <gtest/gtest.h>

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

// Turns line indexes into texts, so the case tables can list them as short strings and one
// comparison covers their values, order and number. Indexes start at 0 and count blank, unreadable
// and header lines too: in EditedFile the header is 0 and the Scale line is 5.
std::vector<std::string> Indexes(const std::vector<std::size_t>& indexes) {
  std::vector<std::string> texts;
  for (std::size_t i : indexes) texts.push_back(std::to_string(i));
  return texts;
}

std::string WithLfEnds(std::string text) {
  // Each pass erases only the CR of the first pair found and searches again from the start. The LF
  // stays, so the loop ends when no CR stands before an LF.
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

}  // namespace

TEST(DeclsUpdate, KeepsTheUsersLinesAndRemovesOnlyThoseOfExportsThatAreGone) {
  // Relies on addNew being off by default: with these options Resize is reported as undeclared,
  // yet the text stays as it was.
  const DeclsUpdateOptions showOnly;
  DeclsUpdateOptions addNew;
  addNew.addNew = true;
  addNew.prefix = "Mylib";
  struct Case {
    const char* what;
    std::string file;
    // May be a full path. Only its file part counts against the header, so C:\Libs\MyLib.dll
    // matches a header that says MyLib.dll.
    std::string library;
    std::vector<std::string> exports;
    DeclsUpdateOptions options;
    std::string expected;
    // Positions in the file as it was read, not in the result. Where X, Y, Z have no header, Z is
    // reported as 2 although the new header pushes the lines down by one.
    std::vector<std::string> removed;  // line indexes
    // In the order of the export list, and filled whether or not lines are added. A repeated name
    // counts once and an empty one not at all: Same, Same and "" give just Same.
    std::vector<std::string> undeclared;
    // True when the header was replaced or had to be put in. Changing LF to CR LF or completing
    // the last line end does not set it.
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
      {"LF ends become CR LF", WithLfEnds(EditedFile), "MyLib.dll", {"AddNumbers", "GetVersion", "Scale"}, showOnly,
       EditedFile, {}, {}, false},
      {"no line end at the end", EditedFile.substr(0, EditedFile.size() - 2), "MyLib.dll",
       {"AddNumbers", "GetVersion", "Scale"}, showOnly, EditedFile, {}, {}, false},
      {"the library renamed", EditedFile, "MyLib2.dll", {"AddNumbers", "GetVersion", "Scale"}, showOnly,
       ".lib \"MyLib2.dll\"" + EditedFile.substr(EditedFile.find("\r\n")), {}, {}, true},
      {"no header", "A%():\"A\"\n", "a.dll", {"A"}, showOnly, ".lib \"a.dll\"\r\nA%():\"A\"\r\n", {}, {}, true},
      {"an export declared twice, once gone", "X%():\"A\"\r\nY%():\"A\"\r\nZ%():\"B\"\r\n", "a.dll", {"A"}, showOnly,
       ".lib \"a.dll\"\r\nX%():\"A\"\r\nY%():\"A\"\r\n", {"2"}, {}, true},
      {"a duplicate export is added once", ".lib \"a.dll\"\r\n", "a.dll", {"Same", "Same", ""}, addNew,
       ".lib \"a.dll\"\r\nMylibSame%(Int1%,Int2%):\"Same\"\r\n", {}, {"Same"}, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    const DeclsUpdate update = UpdateDeclarations(ReadDeclarationsText(c.file), c.library, c.exports, c.options);
    EXPECT_EQ(update.text, c.expected) << c.what;
    EXPECT_EQ(Indexes(update.removedLines), c.removed) << c.what;
    EXPECT_EQ(update.undeclaredExports, c.undeclared) << c.what;
    EXPECT_EQ(update.headerChanged, c.headerChanged) << c.what;
    // Each undeclared export gets one added line when adding is on; otherwise nothing may be
    // listed as added, even if exports are undeclared.
    EXPECT_EQ(update.addedLines.size(), c.options.addNew ? c.undeclared.size() : 0u) << c.what;
  }
}

// Updating a file that holds only its header, adding everything, gives the
// file a fresh write gives: the added lines are the default ones.
TEST(DeclsUpdate, AddingEverythingToAHeaderGivesTheFreshFile) {
  // Names that strain the match: one of 40000 characters, a pair that differs only in the leading
  // underscore, and one with no decoration. Both ways of writing must settle them alike.
  const std::vector<std::string> exports = {std::string(40000, 'L'), "_Scale@8", "Scale@8", "Open@12", "Close"};
  for (bool undecorate : {false, true}) {
    DeclsUpdateOptions options;
    options.addNew = true;
    options.undecorate = undecorate;
    options.prefix = "Lib";
    std::string fresh;
    AppendHeaderLine(fresh, "Lib.dll");
    // Without undecorating, default-made entries stand in, one per export, so that
    // undecorated[row] below is valid in both modes.
    const std::vector<UndecoratedDeclaration> undecorated = undecorate
                                                                ? UndecorateExports(exports, "Lib")
                                                                : std::vector<UndecoratedDeclaration>(exports.size());
    for (std::size_t row = 0; row < exports.size(); ++row)
      AppendDefaultDeclarationLine(fresh, "Lib", row, exports[row], undecorated[row]);
    const DeclsUpdate update = UpdateDeclarations(ReadDeclarationsText(".lib \"Lib.dll\"\r\n"), "Lib.dll", exports,
                                                  options);
    // Compares inside EXPECT_TRUE so that a failure names the mode and does not print two texts
    // that each hold the 40000-character name.
    EXPECT_TRUE(update.text == fresh) << (undecorate ? "undecorated" : "plain");
    if (undecorate) {
      // The comparison above would also pass if both ways left names decorated, so one line is
      // checked literally. Open@12 has 12 bytes of arguments, at 4 bytes each, which gives Int1%
      // to Int3%.
      EXPECT_NE(fresh.find("LibOpen%(Int1%,Int2%,Int3%):\"Open@12\"\r\n"), std::string::npos) << fresh;
    }
  }
}

// _Turn@4 would become PTurn, which the file already declares for TurnLeft, so it keeps its
// decorated name and the two default parameters. The clash counts although the return suffixes
// differ, $ against %. _Move@4 meets no such name and becomes PMove with 4 / 4 = 1 parameter.
TEST(DeclsUpdate, AddedNamesAreNotUndecoratedIntoOnesTheFileDeclares) {
  DeclsUpdateOptions options;
  options.addNew = true;
  options.undecorate = true;
  options.prefix = "P";
  const DeclsUpdate update = UpdateDeclarations(ReadDeclarationsText(".lib \"a.dll\"\r\nPTurn$():\"TurnLeft\"\r\n"),
                                                "a.dll", {"TurnLeft", "_Turn@4", "_Move@4"}, options);
  EXPECT_EQ(update.text,
            ".lib \"a.dll\"\r\nPTurn$():\"TurnLeft\"\r\nP_Turn@4%(Int1%,Int2%):\"_Turn@4\"\r\n"
            "PMove%(Int1%):\"_Move@4\"\r\n");
}

TEST(DeclsCheck, PassesOnlyWhenTheHeaderAndEveryExportMatch) {
  struct Case {
    const char* what;
    std::string file;
    std::string library;
    std::vector<std::string> exports;
    // Exports that no line declares, such as Extra, do not make the check fail; a header that is
    // absent or differs, even in case alone, does.
    bool passed;
    // Zero-based indexes of lines whose export is gone. A wrong header is not listed here, so a
    // check can fail with this empty. A line that calls "" is listed even when the library's list
    // holds an empty name.
    std::vector<std::string> missing;
  } cases[] = {
      {"all there", EditedFile, "C:\\Libs\\MyLib.dll", {"Scale", "GetVersion", "AddNumbers", "Extra"}, true, {}},
      {"an export gone", EditedFile, "MyLib.dll", {"AddNumbers", "Scale"}, false, {"3"}},
      {"two gone", EditedFile, "MyLib.dll", {"GetVersion"}, false, {"1", "5"}},
      {"another library's header", EditedFile, "Other.dll", {"AddNumbers", "GetVersion", "Scale"}, false, {}},
      {"header differs in case only", EditedFile, "MYLIB.DLL", {"AddNumbers", "GetVersion", "Scale"}, false, {}},
      {"no header", "A%():\"A\"\r\n", "a.dll", {"A"}, false, {}},
      {"an empty export name calls nothing", ".lib \"a.dll\"\r\nA%():\"\"\r\n", "a.dll", {"A", ""}, false, {"1"}},
  };
  for (const Case& c : cases) {
    const DeclsCheck check = CheckDeclarations(ReadDeclarationsText(c.file), c.library, c.exports);
    EXPECT_EQ(CheckPassed(check), c.passed) << c.what;
    EXPECT_EQ(Indexes(check.missingLines), c.missing) << c.what;
  }
}
