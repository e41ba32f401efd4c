// The files code on Windows: paths of either path code page (ANSI, as the
// window's dialogs hand them, or UTF-8, as quarv-decls takes them) name the
// files they spell, the ANSI form of a path says what that code page cannot
// hold, and a replaced file with other names (hard links) stays one file, the
// new content seen by every name.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "file_replacer.h"
#include "held_file.h"
#include "scratch_directory.h"
#include "system_error_text.h"
#include "system_path.h"
#include "whole_file_reader.h"

namespace fs = std::filesystem;

namespace {

// The path code page for as long as it lives; ANSI again after it, as a
// process starts.
struct PathCodePageFor {
  explicit PathCodePageFor(PathCodePage codePage) { UsePathCodePage(codePage); }
  ~PathCodePageFor() { UsePathCodePage(PathCodePage::Ansi); }
};

const char* CodePageName(PathCodePage codePage) { return codePage == PathCodePage::Utf8 ? "UTF-8" : "ANSI"; }

std::string Shown(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    shown += c >= 0x20 && c < 0x7F ? std::string(1, static_cast<char>(c)) : std::string(hex);
  }
  return "\"" + shown + "\"";
}

std::vector<std::wstring> WideNamesIn(const fs::path& folder) {
  std::vector<std::wstring> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().wstring());
  std::sort(names.begin(), names.end());
  return names;
}

// The rows' bytes are those of code page 1252, Wine's ANSI code page in the
// C locale.
bool AnsiCodePageIs1252() { return GetACP() == 1252; }

struct AnsiFormCase {
  PathCodePage codePage;
  std::string path;      // in that code page
  std::string expected;  // its ANSI form
  bool exact;
};

TEST(SystemPath, AnsiFormSaysWhatTheCodePageCannotHold) {
  if (!AnsiCodePageIs1252()) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
  const std::vector<AnsiFormCase> cases = {
      {PathCodePage::Utf8, "C:\\Libs\\MyLib.dll", "C:\\Libs\\MyLib.dll", true},
      {PathCodePage::Utf8, "C:\\Libs\\Müller.dll", "C:\\Libs\\M\xFCller.dll", true},
      {PathCodePage::Utf8, "C:\\日本 proj\\MyLib.dll", "C:\\?? proj\\MyLib.dll", false},
      // Not the best fit "O", which would read as another name.
      {PathCodePage::Utf8, "C:\\Libs\\Ωmega.dll", "C:\\Libs\\?mega.dll", false},
      {PathCodePage::Utf8, "C:\\Libs\\MyLib\xF0\x9F\x99\x82.dll", "C:\\Libs\\MyLib??.dll", false},
      // The window's bytes are ANSI already.
      {PathCodePage::Ansi, "C:\\Libs\\M\xFCller.dll", "C:\\Libs\\M\xFCller.dll", true},
  };
  for (const AnsiFormCase& c : cases) {
    PathCodePageFor codePage(c.codePage);
    const AnsiPath got = AnsiFormOfPath(c.path);
    EXPECT_TRUE(got.bytes == c.expected && got.exact == c.exact)
        << CodePageName(c.codePage) << " path " << Shown(c.path) << ": expected " << Shown(c.expected)
        << (c.exact ? " exact" : " not exact") << ", got " << Shown(got.bytes) << (got.exact ? " exact" : " not exact");
  }
}

TEST(SystemPath, NameFromAnsiBytesIsAPathOfThePathCodePage) {
  if (!AnsiCodePageIs1252()) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not 1252";
  for (const auto& [codePage, expected] : {std::pair{PathCodePage::Utf8, std::string("Müller.decls")},
                                           std::pair{PathCodePage::Ansi, std::string("M\xFCller.decls")}}) {
    PathCodePageFor inUse(codePage);
    const std::string got = PathFromAnsi("M\xFCller.decls");
    EXPECT_TRUE(got == expected) << CodePageName(codePage) << ": expected " << Shown(expected) << ", got "
                                 << Shown(got);
  }
}

struct FolderCase {
  PathCodePage codePage;
  std::wstring folder;       // the folder's name as the system holds it
  std::string folderInPage;  // ... and in the path code page
  bool needs1252;
};

// In a folder of each row's name, through paths of its code page: a file is
// made, read, replaced when it still holds what was read, and the library
// being read is known by its identity; nothing else is left in the folder.
TEST(WindowsFiles, PathsOfEitherCodePageNameTheirFiles) {
  const std::vector<FolderCase> cases = {
      {PathCodePage::Utf8, L"\u65E5\u672C proj", "日本 proj", false},
      {PathCodePage::Utf8, L"\U0001F642 \u03A9", "\xF0\x9F\x99\x82 Ω", false},
      {PathCodePage::Ansi, L"M\u00FCller", "M\xFCller", true},
  };
  for (const FolderCase& c : cases) {
    const std::string row = std::string(CodePageName(c.codePage)) + " folder " + Shown(c.folderInPage);
    if (c.needs1252 && !AnsiCodePageIs1252()) {
      std::cout << "row left out, as the ANSI code page is not 1252: " << row << std::endl;
      continue;
    }
    SCOPED_TRACE(row);
    ScratchDirectory scratch;
    const fs::path folder = scratch.path / c.folder;
    ASSERT_TRUE(fs::create_directory(folder));
    WriteFileBytes(folder / L"lib.dll", std::string("MZ a library"));
    PathCodePageFor codePage(c.codePage);
    // The scratch folder's own path is ASCII, the same in either code page.
    const std::string inFolder = scratch.path.string() + "\\" + c.folderInPage + "\\";
    const std::string path = inFolder + "x.decls";

    const FileWriteResult made = ReplaceFileWhole(path, "first\r\n");
    EXPECT_TRUE(made.written) << "made: " << made.reason;
    EXPECT_EQ(ReadFileBytes(folder / L"x.decls"), "first\r\n");
    const FileReadResult read = ReadWholeFile(path, {LargestWholeRead, "a text"});
    EXPECT_TRUE(read.read && read.bytes == "first\r\n") << "read back: " << read.reason;

    FileReplacement replacement;
    replacement.path = path;
    const std::string second = "second\r\n";
    replacement.bytes = second;
    replacement.checkOldBytes = true;
    replacement.expectedOldBytes = "first\r\n";
    const FileWriteResult replaced = ReplaceFileWhole(replacement);
    EXPECT_TRUE(replaced.written) << "replaced: " << replaced.reason;
    EXPECT_EQ(ReadFileBytes(folder / L"x.decls"), second);

    FileReplacement overLibrary;
    overLibrary.path = inFolder + "lib.dll";
    overLibrary.bytes = second;
    overLibrary.inputs = {{inFolder + "lib.dll", "the library being read"}};
    const FileWriteResult refused = ReplaceFileWhole(overLibrary);
    EXPECT_EQ(static_cast<int>(refused.refusal), static_cast<int>(WriteRefusal::IsRunInput))
        << "over the library: " << refused.reason;
    EXPECT_EQ(ReadFileBytes(folder / L"lib.dll"), "MZ a library");

    EXPECT_TRUE(WideNamesIn(folder) == (std::vector<std::wstring>{L"lib.dll", L"x.decls"}))
        << "the folder holds " << WideNamesIn(folder).size() << " names, not lib.dll and x.decls alone";
  }
}

// One file's identity and its count of names.
struct FileIdentity {
  bool known = false;
  DWORD volume = 0, indexHigh = 0, indexLow = 0, links = 0;
};

FileIdentity IdentityOf(const fs::path& path) {
  FileIdentity identity;
  HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return identity;
  BY_HANDLE_FILE_INFORMATION information{};
  identity.known = GetFileInformationByHandle(file, &information) != FALSE;
  CloseHandle(file);
  identity.volume = information.dwVolumeSerialNumber;
  identity.indexHigh = information.nFileIndexHigh;
  identity.indexLow = information.nFileIndexLow;
  identity.links = information.nNumberOfLinks;
  return identity;
}

const std::string OldContent = "old content\r\n";
const std::string NewContent = "new content, longer than the old\r\n";

struct HardLinkCase {
  const char* what;
  const wchar_t* written;  // the name the replacement is given
  const char* holdAccess = nullptr;
  const char* holdShare = nullptr;  // another program holds the file so
  bool readOnly = false;
  DWORD error = ERROR_SUCCESS;  // else the old content stays at both names
};

// A file with two names, first.decls and other.decls, replaced by one of
// them: both names see the new content of the one file, or, when the write
// fails, the old content; nothing else is left beside them.
TEST(WindowsFiles, FileWithHardLinksStaysOneFile) {
  const std::vector<HardLinkCase> cases = {
      {"replaced through its first name", L"first.decls"},
      {"replaced through its other name", L"other.decls"},
      {"held by a program that lets others read and write", L"first.decls", "read", "readwrite"},
      {"held by a program that writes it", L"first.decls", "write", "readwrite", false, ERROR_SHARING_VIOLATION},
      {"read-only", L"other.decls", nullptr, nullptr, true, ERROR_ACCESS_DENIED},
  };
  for (const HardLinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const fs::path first = scratch.path / L"first.decls", other = scratch.path / L"other.decls";
    WriteFileBytes(first, OldContent);
    ASSERT_TRUE(CreateHardLinkW(other.c_str(), first.c_str(), nullptr)) << "error " << GetLastError();
    if (c.readOnly) SetFileAttributesW(first.c_str(), FILE_ATTRIBUTE_READONLY);
    const FileIdentity before = IdentityOf(first);
    ASSERT_TRUE(before.known && before.links == 2) << "the file has " << before.links << " names";

    HeldFile held;
    if (c.holdAccess) {
      HoldFile(held, QUARV_FILE_HOLDER, first.string(), c.holdAccess, c.holdShare);
      ASSERT_TRUE(held.held) << "the holder did not open the file: " << held.holderOutput;
    }
    const FileWriteResult result = ReplaceFileWhole((scratch.path / c.written).string(), NewContent);
    if (c.holdAccess) ReleaseFile(held);
    if (c.readOnly) SetFileAttributesW(first.c_str(), FILE_ATTRIBUTE_NORMAL);

    if (c.error == ERROR_SUCCESS) {
      EXPECT_TRUE(result.written) << "error " << result.systemError << ": " << result.reason;
    } else {
      EXPECT_TRUE(!result.written && result.systemError == static_cast<int>(c.error))
          << "expected error " << c.error << " (" << SystemErrorText(static_cast<int>(c.error)) << "), got "
          << result.systemError << " (" << result.reason << ")";
    }
    const std::string expected = c.error == ERROR_SUCCESS ? NewContent : OldContent;
    for (const fs::path& name : {first, other}) {
      const std::string got = ReadFileBytes(name);
      EXPECT_TRUE(got == expected) << name.filename().string() << ": expected " << Shown(expected) << ", got "
                                   << Shown(got);
    }
    const FileIdentity after = IdentityOf(other);
    EXPECT_TRUE(after.known && after.links == 2 && after.volume == before.volume &&
                after.indexHigh == before.indexHigh && after.indexLow == before.indexLow)
        << "the names are no longer one file: other.decls has " << after.links << " names";
    EXPECT_TRUE(WideNamesIn(scratch.path) == (std::vector<std::wstring>{L"first.decls", L"other.decls"}))
        << "the folder holds " << WideNamesIn(scratch.path).size() << " names, not the two alone";
  }
}

}  // namespace
