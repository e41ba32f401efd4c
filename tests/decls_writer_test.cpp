#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "declaration_table.h"
#include "decls_writer.h"
#include "scratch_directory.h"
#include "standalone_view.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// One row as the user left it: the list's export name and the table's fields.
struct Row {
  std::string exportName;
  std::string declaredName;
  std::string parameterList;
  std::string returnSuffix;
};

struct Library {
  StandaloneView view;
  DeclarationTable table;
};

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
  EXPECT_EQ(text.size(), 129u);
  const std::vector<unsigned char> lineOne = {0x2E, 0x6C, 0x69, 0x62, 0x20, 0x22, 0x4D, 0x79, 0x4C,
                                              0x69, 0x62, 0x2E, 0x64, 0x6C, 0x6C, 0x22, 0x0D, 0x0A};
  ASSERT_GE(text.size(), lineOne.size());
  EXPECT_EQ(std::vector<unsigned char>(text.begin(), text.begin() + lineOne.size()), lineOne);
}

TEST(DeclarationsText, WritesEveryFieldAsItIs) {
  struct TextCase {
    const char* what;
    std::string libraryPath;
    std::string prefix;
    std::vector<Row> rows;
    std::string expected;
  };
  const std::vector<TextCase> cases = {
      {"every name empty gives the header alone",
       R"(C:\Libs\MyLib.dll)", "Mylib",
       {{"A", "", "Int1%,Int2%", "%"}, {"B", "", "", "$"}},
       ".lib \"MyLib.dll\"\r\n"},
      {"a typed name for the empty export row ends with two double quotes",
       R"(C:\Libs\empty.dll)", "Empty",
       {{"", "Init", "Int1%,Int2%", "%"}},
       ".lib \"empty.dll\"\r\nEmptyInit%(Int1%,Int2%):\"\"\r\n"},
      {"an empty prefix starts lines with the name",
       R"(C:\Libs\MyLib.dll)", "",
       {{"Scale", "Scale", "v#", "#"}},
       ".lib \"MyLib.dll\"\r\nScale#(v#):\"Scale\"\r\n"},
      {"an empty parameter list leaves the parentheses side by side",
       R"(C:\Libs\MyLib.dll)", "P",
       {{"Tick", "Tick", "", "%"}},
       ".lib \"MyLib.dll\"\r\nPTick%():\"Tick\"\r\n"},
      {"a name of one blank is written",
       R"(C:\Libs\MyLib.dll)", "P",
       {{"Odd", " ", "", "$"}},
       ".lib \"MyLib.dll\"\r\nP $():\"Odd\"\r\n"},
      {"an empty file part gives two double quotes",
       R"(C:\Libs\)", "",
       {},
       ".lib \"\"\r\n"},
      {"the header names the file part, never its folders",
       R"("D:\deep\er\Tools.DLL")", "T",
       {{"Go", "Go", "", "%"}},
       ".lib \"Tools.DLL\"\r\nTGo%():\"Go\"\r\n"},
      {"bytes above 0x7F and double quotes go out unchanged",
       "C:\\Libs\\\xC4rger.dll", "\xC4rger",
       {{"Say\"Hi\"\xFF", "N\xE9", "s$=\"\xA0\"", "$"}},
       ".lib \"\xC4rger.dll\"\r\n\xC4rgerN\xE9$(s$=\"\xA0\"):\"Say\"Hi\"\xFF\"\r\n"},
      {"rows keep their order, left-out rows leave no line, equal names give two lines",
       R"(C:\Libs\MyLib.dll)", "M",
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

// Each test works in a scratch directory of its own.
class WholeFileWriter : public testing::Test {
 protected:
  void TearDown() override {
    // The read-only case leaves a file that must be writable to be removed.
    std::error_code error;
    fs::permissions(scratch_.path / "locked.decls", fs::perms::owner_all, error);
  }

  std::string PathFor(const std::string& name) const { return scratch_.PathFor(name); }

  ScratchDirectory scratch_;
};

TEST_F(WholeFileWriter, WrittenFileHoldsExactlyTheDeclarationsText) {
  const Library library = LibraryWithRows(WorkedExampleRows);
  const std::string path = PathFor("MyLib.decls");
  const FileWriteResult result =
      WriteDeclarationsFile(path, R"(C:\Libs\MyLib.dll)", "Mylib", library.table, library.view);
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.systemError, 0);
  EXPECT_EQ(result.reason, "");
  EXPECT_EQ(ReadFileBytes(path), WorkedExampleText);
}

TEST_F(WholeFileWriter, SecondSaveLeavesOnlyTheSecondContent) {
  const std::string path = PathFor("twice.decls");
  ASSERT_TRUE(WriteWholeFile(path, std::string(300, 'a') + "\r\n").written);
  ASSERT_TRUE(WriteWholeFile(path, "short\r\n").written);
  EXPECT_EQ(ReadFileBytes(path), "short\r\n");
}

TEST_F(WholeFileWriter, EmptyContentLeavesAnEmptyFile) {
  const std::string path = scratch_.Write("empty.decls", "old content");
  EXPECT_TRUE(WriteWholeFile(path, "").written);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(WholeFileWriter, MissingFolderFailsWithAReasonAndMakesNothing) {
  const std::string path = (scratch_.path / "missing" / "x.decls").string();
  const FileWriteResult result = WriteWholeFile(path, "content\r\n");
  EXPECT_FALSE(result.written);
  EXPECT_NE(result.systemError, 0);
  EXPECT_FALSE(result.reason.empty());
  EXPECT_FALSE(fs::exists(scratch_.path / "missing"));
  // Nothing is left stuck: a save to a good path works right after.
  EXPECT_TRUE(WriteWholeFile(PathFor("good.decls"), "content\r\n").written);
  EXPECT_EQ(ReadFileBytes(PathFor("good.decls")), "content\r\n");
}

TEST_F(WholeFileWriter, PathOfAFolderFailsAndKeepsTheFolder) {
  const fs::path folder = scratch_.path / "target.decls";
  ASSERT_TRUE(fs::create_directory(folder));
  scratch_.Write("target.decls/inside.txt", "kept");
  const FileWriteResult result = WriteWholeFile(folder.string(), "content\r\n");
  EXPECT_FALSE(result.written);
  EXPECT_NE(result.systemError, 0);
  EXPECT_FALSE(result.reason.empty());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(ReadFileBytes(folder / "inside.txt"), "kept");
}

TEST_F(WholeFileWriter, ReadOnlyFileKeepsItsContent) {
  const fs::path path = scratch_.Write("locked.decls", "old content");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (std::ofstream(path, std::ios::app).is_open())
    GTEST_SKIP() << "this user may write read-only files";
  const FileWriteResult result = WriteWholeFile(path.string(), "new\r\n");
  EXPECT_FALSE(result.written);
  EXPECT_FALSE(result.reason.empty());
  EXPECT_EQ(ReadFileBytes(path), "old content");
}

#ifdef _WIN32

// Another program holding the file open decides by its own access and sharing
// whether the save may open it: one that only reads does not stop the save,
// one that may write, or shares nothing, does.
TEST_F(WholeFileWriter, FileHeldOpenElsewhereBlocksOnlyWhenItMustNotBeShared) {
  struct HolderCase {
    const char* what;
    DWORD access;
    DWORD share;
    bool written;
  };
  const std::vector<HolderCase> cases = {
      {"held open sharing nothing", GENERIC_READ, 0, false},
      {"held open for writing", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},
      {"held open for reading", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
  };
  for (const HolderCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = scratch_.Write("held.decls", "old content");
    HANDLE holder = CreateFileA(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const FileWriteResult result = WriteWholeFile(path, "new\r\n");
    CloseHandle(holder);
    EXPECT_EQ(result.written, c.written);
    if (c.written) {
      EXPECT_EQ(ReadFileBytes(path), "new\r\n");
    } else {
      EXPECT_EQ(result.systemError, static_cast<int>(ERROR_SHARING_VIOLATION));
      EXPECT_FALSE(result.reason.empty());
      EXPECT_EQ(ReadFileBytes(path), "old content");
    }
  }
}

#else

TEST_F(WholeFileWriter, FailedWriteToADeviceLeavesTheDevice) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const FileWriteResult result = WriteWholeFile("/dev/full", "content\r\n");
  EXPECT_FALSE(result.written);
  EXPECT_EQ(result.systemError, ENOSPC);
  EXPECT_FALSE(result.reason.empty());
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// The file size limit stands in for a full disk: the first write stops short
// and the next one fails. It is set in a child so that this process keeps its
// own limit.
TEST_F(WholeFileWriter, WriteFailingPartWayRemovesTheFile) {
  const std::string path = PathFor("partial.decls");
  const std::string content(100, 'x');
  enum ChildVerdict { Removed = 0, ReportedWritten = 1, FileLeft = 2, NoReason = 3, NoLimit = 4 };
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{16, 16};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(NoLimit);
    const FileWriteResult result = WriteWholeFile(path, content);
    std::error_code error;
    if (result.written) _exit(ReportedWritten);
    if (fs::exists(path, error) || error) _exit(FileLeft);
    if (result.reason.empty() || result.systemError != EFBIG) _exit(NoReason);
    _exit(Removed);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), Removed)
      << "1: reported as written, 2: file left behind, 3: no reason or not EFBIG, 4: no limit";
  EXPECT_FALSE(fs::exists(path));
}

#endif

}  // namespace
