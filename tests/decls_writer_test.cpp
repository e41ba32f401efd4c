#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "declaration_table.h"
#include "decls_writer.h"
#include "scratch_directory.h"
#include "standalone_view.h"
#include "wine.h"
#include "write_attempt.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#include <thread>

#include "held_file.h"
#include "windows_path.h"
#else
#include <cerrno>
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

// Each test works in a scratch directory of its own.
class WholeFileWriter : public testing::Test {
 protected:
  void TearDown() override {
    // The read-only case leaves a file that must be writable to be removed.
    std::error_code error;
    fs::permissions(scratch_.path / "locked.decls", fs::perms::owner_all, error);
#ifdef _WIN32
    SetFileAttributesA(PathFor("locked.decls").c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
  }

  std::string PathFor(const std::string& name) const { return scratch_.PathFor(name); }

  ScratchDirectory scratch_;
};

TEST_F(WholeFileWriter, WrittenFileHoldsExactlyTheDeclarationsText) {
  const Library library = LibraryWithRows(WorkedExampleRows);
  const std::string path = PathFor("MyLib.decls");
  const FileWriteResult result = WriteDeclarationsFile(path, R"(C:\Libs\MyLib.dll)", "Mylib", library.table,
                                                       library.view);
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

// What must be left where the save was aimed.
enum class Left {
  NothingThere,  // no file, and no folder made on the way
  OldContent,    // the file that was there, unchanged
  FolderAndItsFile,
  Device,  // a device, still there (never removed as if it were a file)
};

struct Target {
  std::string path;
  bool systemLetsThisUserWrite = false;  // see the read-only row
};

struct SaveFault {
  const char* what;
  std::function<Target(ScratchDirectory&)> arrange;
  Attempt attempt;
  std::vector<int> errors;  // the system error the save reports, one of these
  Left left;
  bool onlyUnderWine = false;
};

const std::string OldContent = "old content";
const std::string NewContent(100, 'n');  // more than ChildFileSizeLimit

Target FolderTarget(ScratchDirectory& scratch) {
  fs::create_directory(scratch.path / "target.decls");
  scratch.Write("target.decls/inside.txt", "kept");
  return {scratch.PathFor("target.decls")};
}

Target MissingFolderTarget(ScratchDirectory& scratch) { return {(scratch.path / "missing" / "x.decls").string()}; }

#ifndef _WIN32

Target ReadOnlyTarget(ScratchDirectory& scratch) {
  const std::string path = scratch.Write("locked.decls", OldContent);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The unprivileged user must reach the file through the scratch folder.
  fs::permissions(scratch.path, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  return {path};
}

// No row for a file held open by another program: POSIX files have no share
// modes, so another program's open file never stops a save.
const std::vector<SaveFault> SaveFaults = {
    {"the path names a folder", FolderTarget, Attempt::Here, {EISDIR}, Left::FolderAndItsFile},
    {"a folder of the path is missing", MissingFolderTarget, Attempt::Here, {ENOENT}, Left::NothingThere},
    {"the file is read-only", ReadOnlyTarget, Attempt::AsUnprivilegedUser, {EACCES}, Left::OldContent},
    {"the disk is full from the start (/dev/full)",
     [](ScratchDirectory&) { return Target{"/dev/full"}; },
     Attempt::Here,
     {ENOSPC},
     Left::Device},
    {"the disk fills up during the write (file size limit)",
     [](ScratchDirectory& scratch) { return Target{scratch.PathFor("partial.decls")}; },
     Attempt::UnderFileSizeLimit,
     {EFBIG},
     Left::NothingThere},
};

#else

// Another program holds the file open: one that shares nothing, and one that
// writes it itself.
std::vector<HeldFile> holders;

Target HeldTarget(ScratchDirectory& scratch, const char* access, const char* share) {
  const std::string path = scratch.Write("held.decls", OldContent);
  holders.emplace_back();
  HoldFile(holders.back(), QUARV_FILE_HOLDER, path, access, share);
  EXPECT_TRUE(holders.back().held) << "the holder did not open " << path << ": " << holders.back().holderOutput;
  return {path};
}

// Windows refuses to replace a file with the read-only attribute. Wine maps
// the attribute to the file's Unix mode (0444), and a Wine process run by
// root may write such a file anyway, as root may any file: there the save
// succeeds. The row asks the system first and expects what it does.
Target ReadOnlyTarget(ScratchDirectory& scratch) {
  const std::string path = scratch.Write("locked.decls", OldContent);
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_TRUE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY);
  HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool writable = probe != INVALID_HANDLE_VALUE;
  if (writable) CloseHandle(probe);
  return {path, writable};
}

// Wine shows the Unix device that is always full as Z:\dev\full. It has no
// file attributes there; it opens.
const std::string FullDevice = WineDrivePath("/dev/full");

bool DeviceOpens(const std::string& device) {
  HANDLE handle = CreateFileA(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

const std::vector<SaveFault> SaveFaults = {
    {"the path names a folder", FolderTarget, Attempt::Here, {ERROR_ACCESS_DENIED}, Left::FolderAndItsFile},
    {"a folder of the path is missing", MissingFolderTarget, Attempt::Here, {ERROR_PATH_NOT_FOUND}, Left::NothingThere},
    {"another program holds the file open sharing nothing",
     [](ScratchDirectory& scratch) { return HeldTarget(scratch, "read", "none"); },
     Attempt::Here,
     {ERROR_SHARING_VIOLATION},
     Left::OldContent},
    {"another program holds the file open for writing",
     [](ScratchDirectory& scratch) { return HeldTarget(scratch, "write", "readwrite"); },
     Attempt::Here,
     {ERROR_SHARING_VIOLATION},
     Left::OldContent},
    {"the file is read-only", ReadOnlyTarget, Attempt::Here, {ERROR_ACCESS_DENIED}, Left::OldContent},
    {"the disk is full from the start (Z:\\dev\\full)",
     [](ScratchDirectory&) {
       EXPECT_TRUE(DeviceOpens(FullDevice)) << "no " << FullDevice;
       return Target{FullDevice};
     },
     Attempt::Here,
     {ERROR_DISK_FULL},
     Left::Device,
     true},
};

#endif

void ExpectLeft(Left left, const std::string& path, const fs::path& scratch) {
  switch (left) {
    case Left::NothingThere:
      EXPECT_FALSE(fs::exists(path));
      EXPECT_FALSE(fs::exists(scratch / "missing")) << "a missing folder was made";
      break;
    case Left::OldContent:
      EXPECT_EQ(ReadFileBytes(path), OldContent);
      break;
    case Left::FolderAndItsFile:
      EXPECT_TRUE(fs::is_directory(path));
      EXPECT_EQ(ReadFileBytes(fs::path(path) / "inside.txt"), "kept");
      break;
    case Left::Device:
#ifdef _WIN32
      EXPECT_TRUE(DeviceOpens(path)) << "the device was removed";
#else
      EXPECT_TRUE(fs::is_character_file(path)) << "the device was removed";
#endif
      break;
  }
}

// Every fault: the save says it failed, with the system's error and its
// text; what was there before is left as it was and no incomplete file
// stays; and a save to a good path right after works.
TEST_F(WholeFileWriter, SaveThatCannotBeWrittenFailsAndLeavesWhatWasThere) {
  for (const SaveFault& fault : SaveFaults) {
    if (fault.onlyUnderWine && SkipRowUnlessWine(fault.what, "Wine's drive Z: shows the Unix device")) continue;
    SCOPED_TRACE(fault.what);
    const Target target = fault.arrange(scratch_);
    const FileWriteResult result = TryWrite(fault.attempt, WriteWholeFile, target.path, NewContent);
#ifdef _WIN32
    for (HeldFile& holder : holders) ReleaseFile(holder);
    holders.clear();
#endif
    if (target.systemLetsThisUserWrite) {
      // The system itself lets this user write the file (Wine run by root):
      // the save does what the system allows, and does it completely.
      EXPECT_TRUE(result.written);
      EXPECT_EQ(ReadFileBytes(target.path), NewContent);
    } else {
      EXPECT_FALSE(result.written);
      EXPECT_TRUE(std::find(fault.errors.begin(), fault.errors.end(), result.systemError) != fault.errors.end())
          << "error " << result.systemError << ": " << result.reason;
      EXPECT_FALSE(result.reason.empty());
      ExpectLeft(fault.left, target.path, scratch_.path);
    }

    const std::string good = PathFor("good.decls");
    EXPECT_TRUE(WriteWholeFile(good, "content\r\n").written);
    EXPECT_EQ(ReadFileBytes(good), "content\r\n");
    fs::remove(good);
  }
}

#ifdef _WIN32

// A handle of this process counts as another program's would, by its access
// and sharing: one that only reads does not stop the save, one that may
// write, or shares nothing, does.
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
    HANDLE holder = CreateFileA(path.c_str(), c.access, c.share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                nullptr);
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

// While a save writes, others may open the file for reading, not for writing.
// A thread saves a large content over and over; this thread tries, in turn,
// to open the file for writing, for reading, and for writing again. An
// attempt counts only when it fell inside one save call and both writing
// opens were refused for sharing, so the save's handle was open throughout.
TEST_F(WholeFileWriter, WhileTheFileIsWrittenOthersMayReadItButNotWriteIt) {
  const std::string path = PathFor("busy.decls");
  const std::string large(32u << 20, 'x');
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  std::atomic<bool> stop{false};
  std::thread saver([&] {
    while (!stop) {
      ++started;
      WriteWholeFile(path, large);
      ++finished;
    }
  });
  const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  auto open = [&](DWORD access, DWORD& error) {
    HANDLE handle = CreateFileA(path.c_str(), access, shareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    return handle;
  };
  int landed = 0;
  int readersRefused = 0;
  DWORD readerError = ERROR_SUCCESS;
  const ULONGLONG deadline = GetTickCount64() + 30000;
  while (landed < 5 && GetTickCount64() < deadline) {
    const int startedBefore = started;
    const int finishedBefore = finished;
    if (startedBefore != finishedBefore + 1) continue;
    DWORD firstWriteError = 0, readError = 0, secondWriteError = 0;
    HANDLE firstWriter = open(GENERIC_WRITE, firstWriteError);
    HANDLE reader = open(GENERIC_READ, readError);
    bool readBytes = false;
    if (reader != INVALID_HANDLE_VALUE) {
      char bytes[16];
      DWORD got = 0;
      readBytes = ReadFile(reader, bytes, sizeof bytes, &got, nullptr) != FALSE;
    }
    HANDLE secondWriter = open(GENERIC_WRITE, secondWriteError);
    for (HANDLE handle : {firstWriter, reader, secondWriter})
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    const bool sameSave = started == startedBefore && finished == finishedBefore;
    if (!sameSave || firstWriteError != ERROR_SHARING_VIOLATION || secondWriteError != ERROR_SHARING_VIOLATION)
      continue;
    ++landed;
    if (reader == INVALID_HANDLE_VALUE || !readBytes) {
      ++readersRefused;
      readerError = readError;
    }
  }
  stop = true;
  saver.join();
  EXPECT_GT(landed, 0) << "no attempt fell inside a save whose file was open and closed to writers";
  EXPECT_EQ(readersRefused, 0) << "a reader was refused during a save, error " << readerError;
}

#endif

}  // namespace
