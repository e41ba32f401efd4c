/*
 * Checks the text made from a declaration table and the file written from it. LibraryWithRows
 * turns a list of rows into a view and a table that match row for row, and the tests hand both to
 * the writer. The text tests compare the result with literal expected bytes. The last test saves
 * into a scratch directory and compares the file with what DeclarationsText gives for the same
 * input, so it leans on the text tests for the format.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "declaration_table.h"
#include "decls_writer.h"
#include "scratch_directory.h"
#include "standalone_view.h"

namespace fs = std::filesystem;

namespace {

// One row as the user left it: the list's export name and the table's fields.
struct Row {
  std::string exportName;
  // Decides whether the row gets a line: an empty name leaves it out, while a single blank is a
  // name and is written. An empty export name does not leave a row out.
  std::string declaredName;
  std::string parameterList;
  std::string returnSuffix;
};

struct Library {
  StandaloneView view;
  DeclarationTable table;
};

// The order matters: the rows go into the view first, the table is built from that view with one
// entry per row, and its defaults are then replaced by the case's fields. Built before the rows
// were added, the table would have no entries to index.
Library LibraryWithRows(const std::vector<Row>& rows) {
  Library library;
  for (const Row& row : rows) AppendRow(library.view, row.exportName);
  BuildDeclarationTable(library.table, library.view);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    library.table.declaredNames[i] = rows[i].declaredName;
    library.table.parameterLists[i] = rows[i].parameterList;
    library.table.returnSuffixes[i] = rows[i].returnSuffix;
  }
  return library;
}

// InternalSetup has no declared name, so four rows give three declarations.
const std::vector<Row> WorkedExampleRows = {
    {"AddNumbers", "AddNumbers", "Int1%,Int2%", "%"},
    {"GetVersion", "Version", "", "$"},
    {"InternalSetup", "", "Int1%,Int2%", "%"},
    {"Scale", "Scale", "Value#,Factor#", "#"},
};

const std::string WorkedExampleText =
    ".lib \"MyLib.dll\"\r\n"
    "MylibAddNumbers%(Int1%,Int2%):\"AddNumbers\"\r\n"
    "MylibVersion$():\"GetVersion\"\r\n"
    "MylibScale#(Value#,Factor#):\"Scale\"\r\n";

TEST(DeclarationsText, WorkedExampleIsExactly129Bytes) {
  const Library library = LibraryWithRows(WorkedExampleRows);
  const std::string text = DeclarationsText(R"(C:\Libs\MyLib.dll)", "Mylib", library.table, library.view);
  EXPECT_EQ(text, WorkedExampleText);
  // 18 bytes for the header, 44 for AddNumbers, 30 for Version and 37 for Scale, each with its CR
  // LF.
  EXPECT_EQ(text.size(), 129u);
  // The header spelled as bytes: the text begins with the dot, with no byte order mark before it,
  // and the line ends with 0D 0A.
  const std::vector<unsigned char> lineOne = {0x2E, 0x6C, 0x69, 0x62, 0x20, 0x22, 0x4D, 0x79, 0x4C,
                                              0x69, 0x62, 0x2E, 0x64, 0x6C, 0x6C, 0x22, 0x0D, 0x0A};
  // Stops here on a short text; the next line would step past its end.
  ASSERT_GE(text.size(), lineOne.size());
  EXPECT_EQ(std::vector<unsigned char>(text.begin(), text.begin() + lineOne.size()), lineOne);
}

TEST(DeclarationsText, WritesEveryFieldAsItIs) {
  struct TextCase {
    const char* what;
    // May come with folders and with quotes around it: the quoted path to Tools.DLL gives a header
    // with one pair of quotes and the letter case kept.
    std::string libraryPath;
    std::string prefix;
    std::vector<Row> rows;
    std::string expected;
  };
  const std::vector<TextCase> cases = {
      {"every name empty gives the header alone",
       R"(C:\Libs\MyLib.dll)",
       "Mylib",
       {{"A", "", "Int1%,Int2%", "%"}, {"B", "", "", "$"}},
       ".lib \"MyLib.dll\"\r\n"},
      {"a typed name for the empty export row ends with two double quotes",
       R"(C:\Libs\empty.dll)",
       "Empty",
       {{"", "Init", "Int1%,Int2%", "%"}},
       ".lib \"empty.dll\"\r\nEmptyInit%(Int1%,Int2%):\"\"\r\n"},
      {"an empty prefix starts lines with the name",
       R"(C:\Libs\MyLib.dll)",
       "",
       {{"Scale", "Scale", "v#", "#"}},
       ".lib \"MyLib.dll\"\r\nScale#(v#):\"Scale\"\r\n"},
      {"an empty parameter list leaves the parentheses side by side",
       R"(C:\Libs\MyLib.dll)",
       "P",
       {{"Tick", "Tick", "", "%"}},
       ".lib \"MyLib.dll\"\r\nPTick%():\"Tick\"\r\n"},
      {"a name of one blank is written",
       R"(C:\Libs\MyLib.dll)",
       "P",
       {{"Odd", " ", "", "$"}},
       ".lib \"MyLib.dll\"\r\nP $():\"Odd\"\r\n"},
      {"an empty file part gives two double quotes", R"(C:\Libs\)", "", {}, ".lib \"\"\r\n"},
      {"the header names the file part, never its folders",
       R"("D:\deep\er\Tools.DLL")",
       "T",
       {{"Go", "Go", "", "%"}},
       ".lib \"Tools.DLL\"\r\nTGo%():\"Go\"\r\n"},
      {"bytes above 0x7F and double quotes go out unchanged",
       "C:\\Libs\\\xC4rger.dll",
       "\xC4rger",
       {{"Say\"Hi\"\xFF", "N\xE9", "s$=\"\xA0\"", "$"}},
       ".lib \"\xC4rger.dll\"\r\n\xC4rgerN\xE9$(s$=\"\xA0\"):\"Say\"Hi\"\xFF\"\r\n"},
      {"rows keep their order, left-out rows leave no line, equal names give two lines",
       R"(C:\Libs\MyLib.dll)",
       "M",
       {{"Zed", "", "", "%"},
        {"Beta", "Same", "a%", "%"},
        {"Gap", "", "", "%"},
        {"Alpha", "Same", "b$", "#"},
        {"Last", "", "", "%"}},
       ".lib \"MyLib.dll\"\r\nMSame%(a%):\"Beta\"\r\nMSame#(b$):\"Alpha\"\r\n"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Library library = LibraryWithRows(c.rows);
    EXPECT_EQ(DeclarationsText(c.libraryPath, c.prefix, library.table, library.view), c.expected);
  }
}

// The file a save writes holds exactly the text; a save aimed at the library
// it declares, or at another program's library, is refused and leaves it
// byte for byte. (The faults of the write itself are the replacer's: the
// cases of tests/files, file_replacer_*_cases.cpp among them.)
TEST(DeclarationsFileWriter, WritesTheTextAndNeverOverALibrary) {
  ScratchDirectory scratch;
  const Library library = LibraryWithRows(WorkedExampleRows);
  // The length is given because the bytes include a zero, at which a plain literal would end. MZ
  // opens a Windows executable.
  const std::string libraryBytes = std::string("MZ\x90\0", 4) + "the library";
  const std::string libraryPath = scratch.Write("MyLib.dll", libraryBytes);
  const std::string otherBytes = std::string("MZ\x90\0", 4) + "another library";
  const std::string otherPath = scratch.Write("Other.dll", otherBytes);
  struct Case {
    const char* what;
    std::string outputPath;
    WriteRefusal refusal;
  };
  // Run in this order: the second case saves over the file the first one made.
  const std::vector<Case> cases = {
      {"a new declarations file", scratch.PathFor("MyLib.decls"), WriteRefusal::None},
      {"the same file again", scratch.PathFor("MyLib.decls"), WriteRefusal::None},
      {"the library itself", libraryPath, WriteRefusal::IsRunInput},
      {"another library", otherPath, WriteRefusal::NotReplaceable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileWriteResult result = WriteDeclarationsFile(c.outputPath, libraryPath, "Mylib", library.table,
                                                         library.view);
    EXPECT_EQ(result.written, c.refusal == WriteRefusal::None) << result.reason;
    EXPECT_EQ(static_cast<int>(result.refusal), static_cast<int>(c.refusal)) << result.reason;
    // A refusal is not a system error, so this is 0 in the refused cases too.
    EXPECT_EQ(result.systemError, 0);
    if (c.refusal == WriteRefusal::None) {
      EXPECT_EQ(ReadFileBytes(c.outputPath), DeclarationsText(libraryPath, "Mylib", library.table, library.view));
    }
    EXPECT_EQ(ReadFileBytes(libraryPath), libraryBytes) << "the library changed";
    EXPECT_EQ(ReadFileBytes(otherPath), otherBytes) << "the other library changed";
  }
  // A temporary file left behind by a save would raise the count above 3.
  EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator()), 3)
      << "the folder holds the two libraries and the one declarations file";
}

}  // namespace
