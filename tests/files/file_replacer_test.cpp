#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "file_replacer.h"
#include "scratch_directory.h"
#include "system_error_text.h"
#include "wine.h"
#include "write_attempt.h"

#ifdef _WIN32
#include <windows.h>

#include "held_file.h"
#include "windows_path.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const std::string OldContent = "old content\r\n";

#ifdef _WIN32
const int NoSuchFolder = ERROR_PATH_NOT_FOUND;
#else
const int NoSuchFolder = ENOENT;
#endif

// What a folder holds, every entry below it by its relative path ('/'
// between names): a file's content, "[folder]", "[link to TARGET]", or
// "[other]".
using Entries = std::map<std::string, std::string>;

Entries FolderEntries(const fs::path& folder) {
  Entries entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().lexically_relative(folder).generic_string();
    if (it->is_symlink())
      entries[name] = "[link to " + fs::read_symlink(it->path()).generic_string() + "]";
    else if (it->is_directory())
      entries[name] = "[folder]";
    else if (!it->is_regular_file())
      entries[name] = "[other]";  // a pipe, say, which reading would wait on
    else
      entries[name] = ReadFileBytes(it->path());
  }
  if (error) entries["[cannot list]"] = error.message();
  return entries;
}

std::string Describe(const Entries& entries) {
  if (entries.empty()) return "nothing";
  std::string text;
  for (const auto& [name, content] : entries) {
    if (!text.empty()) text += ", ";
    text += name + " (";
    if (content.size() > 40)
      text += std::to_string(content.size()) + " bytes: \"" + content.substr(0, 20) + "...\"";
    else
      text += "\"" + content + "\"";
    text += ")";
  }
  return text;
}

// The path to replace, made ready by a case, and what undoes what the case
// holds open once the replacement has been tried; the library being read,
// when there is one, and the folder a failure to make the new file names.
struct Arranged {
  std::string path = {};
  std::function<void()> release = [] {};
  std::string library = {};
  std::string folderNamed = {};
};

struct ReplaceCase {
  const char* what = "";
  std::function<Arranged(const ScratchDirectory&)> arrange = {};
  std::string bytes = {};
  Attempt attempt = Attempt::Here;
  std::vector<int> errors = {};  // empty: it is replaced (or refused); else the error is one of these
  Entries left = {};             // exactly what the folder holds afterwards
  // Bits the replaced file must have (POSIX: its permission bits; Windows:
  // its hidden and system attributes), -1 for none to check.
  long bits = -1;
  WriteRefusal refusal = WriteRefusal::None;  // refused, the system having nothing against it
  // The file must still hold this (checkOldBytes) to be replaced.
  const char* expectedOld = nullptr;
  bool folderWritable = true;  // see TryWrite
  bool onlyUnderWine = false;
};

Arranged OldFile(const ScratchDirectory& scratch, const std::string& name) { return {scratch.Write(name, OldContent)}; }

const std::string Longer = std::string(5000, 'L') + "\r\n";
const std::string Shorter = "short\r\n";
const std::string NewContent(100, 'n');  // more than ChildFileSizeLimit
const std::string LibraryBytes = std::string("MZ\x90\0\x03\0", 6) + "a library";

// A library in the folder, and the path a case names it by.
Arranged Library(const ScratchDirectory& scratch, const std::string& pathName) {
  const std::string library = scratch.Write("lib.dll", LibraryBytes);
  return {scratch.PathFor(pathName), [] {}, library};
}

// The cases of every platform; those that depend on it follow.
// clang-format off
const std::vector<ReplaceCase> ContentCases = {
    {.what = "longer content replaces the file", .arrange = [](auto& s) { return OldFile(s, "work.decls"); },
     .bytes = Longer, .left = {{"work.decls", Longer}}},
    {.what = "shorter content replaces a longer file",
     .arrange = [](auto& s) { return Arranged{s.Write("work.decls", Longer)}; }, .bytes = Shorter,
     .left = {{"work.decls", Shorter}}},
    {.what = "empty content leaves an empty file", .arrange = [](auto& s) { return OldFile(s, "work.decls"); },
     .bytes = "", .left = {{"work.decls", ""}}},
    {.what = "the files beside it stay as they are",
     .arrange = [](auto& s) {
       s.Write("work.decls.bak", "backup");
       s.Write("other.decls", "other");
       return OldFile(s, "work.decls");
     },
     .bytes = Shorter, .left = {{"work.decls", Shorter}, {"work.decls.bak", "backup"}, {"other.decls", "other"}}},
    {.what = "a file that does not exist yet is made",
     .arrange = [](auto& s) { return Arranged{s.PathFor("new.decls")}; }, .bytes = Shorter,
     .left = {{"new.decls", Shorter}}},
    {.what = "a folder of the path is missing: the failure names the folder",
     .arrange = [](auto& s) { return Arranged{s.PathFor("missing/x.decls"), [] {}, "", s.PathFor("missing")}; },
     .bytes = Shorter, .errors = {NoSuchFolder}, .left = {}},
    {.what = "a file holding a NUL byte is not a declarations file",
     .arrange = [](auto& s) { return Arranged{s.Write("data.decls", std::string("a\0b\r\n", 5))}; },
     .bytes = Shorter, .left = {{"data.decls", std::string("a\0b\r\n", 5)}},
     .refusal = WriteRefusal::NotDeclarationsFile},
    {.what = "a file starting with MZ is another program's library",
     .arrange = [](auto& s) { return Arranged{s.Write("other.dll", "MZ and text")}; },
     .bytes = Shorter, .left = {{"other.dll", "MZ and text"}}, .refusal = WriteRefusal::NotDeclarationsFile},
    {.what = "the library being read, by the very path",
     .arrange = [](auto& s) { return Library(s, "lib.dll"); }, .bytes = Shorter,
     .left = {{"lib.dll", LibraryBytes}}, .refusal = WriteRefusal::IsRunInput},
    {.what = "the library being read, by a path through ./",
     .arrange = [](auto& s) { return Library(s, "./lib.dll"); }, .bytes = Shorter,
     .left = {{"lib.dll", LibraryBytes}}, .refusal = WriteRefusal::IsRunInput},
    {.what = "the library being read, by a hard link",
     .arrange = [](auto& s) {
       Arranged arranged = Library(s, "hard.dll");
       fs::create_hard_link(arranged.library, arranged.path);
       return arranged;
     },
     .bytes = Shorter, .left = {{"lib.dll", LibraryBytes}, {"hard.dll", LibraryBytes}},
     .refusal = WriteRefusal::IsRunInput},
    {.what = "a declarations file beside the library is written",
     .arrange = [](auto& s) {
       Arranged arranged = Library(s, "lib.decls");
       s.Write("lib.decls", OldContent);
       return arranged;
     },
     .bytes = Shorter, .left = {{"lib.dll", LibraryBytes}, {"lib.decls", Shorter}}},
    {.what = "a file that still holds what was read is replaced",
     .arrange = [](auto& s) { return OldFile(s, "work.decls"); }, .bytes = Shorter,
     .left = {{"work.decls", Shorter}}, .expectedOld = "old content\r\n"},
    {.what = "a file that changed since it was read is kept",
     .arrange = [](auto& s) { return OldFile(s, "work.decls"); }, .bytes = Shorter,
     .left = {{"work.decls", OldContent}}, .refusal = WriteRefusal::Changed, .expectedOld = "what was read\r\n"},
    {.what = "a file that was read and is gone stays gone",
     .arrange = [](auto& s) { return Arranged{s.PathFor("work.decls")}; }, .bytes = Shorter,
     .left = {}, .refusal = WriteRefusal::Changed, .expectedOld = "what was read\r\n"},
};
// clang-format on

#ifndef _WIN32

long KeptBits(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return -2;
  return static_cast<long>(status.st_mode & 07777);
}

// What a plain create gives: 0666 less the umask.
long NewFileBits() {
  const mode_t mask = umask(022);
  umask(mask);
  return static_cast<long>(0666 & ~mask);
}

// Root gives the file to no one and lets everyone make files in the folder:
// only the file's own mode protects it from the unprivileged user.
Arranged ReadOnlyFile(const ScratchDirectory& scratch) {
  const std::string path = scratch.Write("locked.decls", OldContent);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (geteuid() == 0) fs::permissions(scratch.path, fs::perms::all);
  return {path};
}

// A file everyone may write, in a folder no one but root may change: only
// the folder stops the unprivileged user.
Arranged FileInReadOnlyFolder(const ScratchDirectory& scratch) {
  fs::create_directory(scratch.path / "shut");
  const std::string path = scratch.Write("shut/work.decls", OldContent);
  fs::permissions(path, fs::perms::all);
  fs::permissions(scratch.path, fs::perms::all);
  fs::permissions(scratch.path / "shut", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
  return {path, [] {}, "", scratch.PathFor("shut")};
}

Arranged FileWithMode(const ScratchDirectory& scratch, mode_t mode) {
  const std::string path = scratch.Write("work.decls", OldContent);
  EXPECT_EQ(chmod(path.c_str(), mode), 0);
  return {path};
}

// A pipe with a reader at its other end: the bytes go through it, and it
// stays a pipe.
Arranged PipeWithReader(const ScratchDirectory& scratch) {
  const std::string path = scratch.PathFor("pipe.decls");
  EXPECT_EQ(mkfifo(path.c_str(), 0644), 0);
  const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  EXPECT_GE(reader, 0);
  return {path, [reader] {
            std::string got;
            char buffer[256];
            for (ssize_t count; (count = ::read(reader, buffer, sizeof buffer)) > 0;)
              got.append(buffer, static_cast<std::size_t>(count));
            close(reader);
            EXPECT_EQ(got, Shorter) << "what came through the pipe";
          }};
}

// clang-format off
const std::vector<ReplaceCase> PlatformCases = {
    {.what = "the permission bits stay (0604)", .arrange = [](auto& s) { return FileWithMode(s, 0604); },
     .bytes = Shorter, .left = {{"work.decls", Shorter}}, .bits = 0604},
    {.what = "the permission bits stay (0755)", .arrange = [](auto& s) { return FileWithMode(s, 0755); },
     .bytes = Shorter, .left = {{"work.decls", Shorter}}, .bits = 0755},
    {.what = "a new file gets the mode of a plain create",
     .arrange = [](auto& s) { return Arranged{s.PathFor("new.decls")}; }, .bytes = Shorter,
     .left = {{"new.decls", Shorter}}, .bits = NewFileBits()},
    {.what = "a symbolic link to a file in another folder: the file gets the content, the link stays",
     .arrange = [](auto& s) {
       fs::create_directory(s.path / "sub");
       s.Write("sub/real.decls", OldContent);
       fs::create_symlink("sub/real.decls", s.path / "link.decls");
       return Arranged{s.PathFor("link.decls")};
     },
     .bytes = Shorter,
     .left = {{"link.decls", "[link to sub/real.decls]"}, {"sub", "[folder]"}, {"sub/real.decls", Shorter}}},
    {.what = "a symbolic link that points at nothing",
     .arrange = [](auto& s) {
       fs::create_symlink("gone.decls", s.path / "link.decls");
       return Arranged{s.PathFor("link.decls")};
     },
     .bytes = Shorter, .errors = {ENOENT}, .left = {{"link.decls", "[link to gone.decls]"}}},
    {.what = "the library being read, by a symbolic link",
     .arrange = [](auto& s) {
       Arranged arranged = Library(s, "link.dll");
       fs::create_symlink("lib.dll", arranged.path);
       return arranged;
     },
     .bytes = Shorter, .left = {{"lib.dll", LibraryBytes}, {"link.dll", "[link to lib.dll]"}},
     .refusal = WriteRefusal::IsRunInput},
    {.what = "the path names a folder",
     .arrange = [](auto& s) {
       fs::create_directory(s.path / "target.decls");
       s.Write("target.decls/inside.txt", "kept");
       return Arranged{s.PathFor("target.decls")};
     },
     .bytes = Shorter, .errors = {EISDIR}, .left = {{"target.decls", "[folder]"}, {"target.decls/inside.txt", "kept"}}},
    {.what = "a pipe is written directly", .arrange = PipeWithReader, .bytes = Shorter,
     .left = {{"pipe.decls", "[other]"}}},
    {.what = "a device is written directly (/dev/null)", .arrange = [](auto&) { return Arranged{"/dev/null"}; },
     .bytes = Shorter, .left = {}},
    {.what = "a device that is always full (/dev/full)", .arrange = [](auto&) { return Arranged{"/dev/full"}; },
     .bytes = Shorter, .errors = {ENOSPC}, .left = {}},
    {.what = "the file is read-only", .arrange = ReadOnlyFile, .bytes = Shorter,
     .attempt = Attempt::AsUnprivilegedUser, .errors = {EACCES}, .left = {{"locked.decls", OldContent}}, .bits = 0444},
    {.what = "the folder is read-only: the failure names the folder", .arrange = FileInReadOnlyFolder,
     .bytes = Shorter, .attempt = Attempt::AsUnprivilegedUser, .errors = {EACCES},
     .left = {{"shut", "[folder]"}, {"shut/work.decls", OldContent}}, .folderWritable = false},
    {.what = "the disk fills up during the write over a file (file size limit)",
     .arrange = [](auto& s) { return OldFile(s, "work.decls"); }, .bytes = NewContent,
     .attempt = Attempt::UnderFileSizeLimit, .errors = {EFBIG}, .left = {{"work.decls", OldContent}}},
    {.what = "the disk fills up during the write of a new file (file size limit)",
     .arrange = [](auto& s) { return Arranged{s.PathFor("partial.decls")}; }, .bytes = NewContent,
     .attempt = Attempt::UnderFileSizeLimit, .errors = {EFBIG}, .left = {}},
};
// clang-format on

#else

constexpr DWORD CheckedAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

long KeptBits(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return -2;
  return static_cast<long>(attributes & CheckedAttributes);
}

Arranged FileWithAttributes(const ScratchDirectory& scratch, DWORD attributes) {
  const std::string path = scratch.Write("work.decls", OldContent);
  EXPECT_TRUE(SetFileAttributesA(path.c_str(), attributes)) << "error " << GetLastError();
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & CheckedAttributes, attributes & CheckedAttributes);
  return {path};
}

// Another program (tests/support/file_holder.cpp) holds the file open.
Arranged HeldByAnotherProgram(const ScratchDirectory& scratch, const char* access, const char* share) {
  const std::string path = scratch.Write("held.decls", OldContent);
  auto holder = std::make_shared<HeldFile>();
  HoldFile(*holder, QUARV_FILE_HOLDER, path, access, share);
  EXPECT_TRUE(holder->held) << "the holder did not open " << path << ": " << holder->holderOutput;
  return {path, [holder] { ReleaseFile(*holder); }};
}

// A handle of this process, for sharing that the holder does not offer: one
// that lets others delete or rename the file.
Arranged HeldHere(const ScratchDirectory& scratch, DWORD access, DWORD share) {
  const std::string path = scratch.Write("held.decls", OldContent);
  HANDLE handle = CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  return {path, [handle] {
            if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
          }};
}

// A file another program has open cannot be renamed over, however it shares
// it (Wine refuses the move with ERROR_ACCESS_DENIED even when the holder lets
// others delete the file, as Windows does). One that lets others read and
// write is written in place; any other holder keeps it as it is.
const DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// clang-format off
const std::vector<ReplaceCase> PlatformCases = {
    {.what = "a hidden file stays hidden", .arrange = [](auto& s) { return FileWithAttributes(s, FILE_ATTRIBUTE_HIDDEN); },
     .bytes = Shorter, .left = {{"work.decls", Shorter}}, .bits = FILE_ATTRIBUTE_HIDDEN},
    {.what = "the library being read, by its name in other letter case",
     .arrange = [](auto& s) { return Library(s, "LIB.DLL"); }, .bytes = Shorter,
     .left = {{"lib.dll", LibraryBytes}}, .refusal = WriteRefusal::IsRunInput},
    {.what = "the path names a folder",
     .arrange = [](auto& s) {
       fs::create_directory(s.path / "target.decls");
       s.Write("target.decls/inside.txt", "kept");
       return Arranged{s.PathFor("target.decls")};
     },
     .bytes = Shorter, .errors = {ERROR_ACCESS_DENIED},
     .left = {{"target.decls", "[folder]"}, {"target.decls/inside.txt", "kept"}}},
    {.what = "a device is written directly (NUL)", .arrange = [](auto&) { return Arranged{"NUL"}; },
     .bytes = Shorter, .left = {}},
    {.what = "a device that is always full (Z:\\dev\\full)",
     .arrange = [](auto&) { return Arranged{WineDrivePath("/dev/full")}; }, .bytes = Shorter,
     .errors = {ERROR_DISK_FULL}, .left = {}, .onlyUnderWine = true},
    // Refused whoever runs it, root under Wine too: the attribute is asked
    // for, not left to the file's Unix mode.
    {.what = "the file is read-only", .arrange = [](auto& s) { return FileWithAttributes(s, FILE_ATTRIBUTE_READONLY); },
     .bytes = Shorter, .errors = {ERROR_ACCESS_DENIED}, .left = {{"work.decls", OldContent}}},
    {.what = "another program holds the file open sharing nothing",
     .arrange = [](auto& s) { return HeldByAnotherProgram(s, "read", "none"); }, .bytes = Shorter,
     .errors = {ERROR_SHARING_VIOLATION}, .left = {{"held.decls", OldContent}}},
    {.what = "another program holds the file open for reading, letting others read and write: written in place",
     .arrange = [](auto& s) { return HeldByAnotherProgram(s, "read", "readwrite"); }, .bytes = Shorter,
     .left = {{"held.decls", Shorter}}},
    {.what = "another program holds the file open for reading, letting others read only",
     .arrange = [](auto& s) { return HeldByAnotherProgram(s, "read", "read"); }, .bytes = Shorter,
     .errors = {ERROR_SHARING_VIOLATION}, .left = {{"held.decls", OldContent}}},
    {.what = "another program holds the file open for writing",
     .arrange = [](auto& s) { return HeldByAnotherProgram(s, "write", "readwrite"); }, .bytes = Shorter,
     .errors = {ERROR_SHARING_VIOLATION}, .left = {{"held.decls", OldContent}}},
    {.what = "the file is open for reading, letting others delete it",
     .arrange = [](auto& s) { return HeldHere(s, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE); },
     .bytes = Shorter, .errors = {ERROR_SHARING_VIOLATION}, .left = {{"held.decls", OldContent}}},
    {.what = "the file is open for writing, sharing everything",
     .arrange = [](auto& s) { return HeldHere(s, GENERIC_WRITE, ShareAll); }, .bytes = Shorter,
     .errors = {ERROR_SHARING_VIOLATION}, .left = {{"held.decls", OldContent}}},
};
// clang-format on

#endif

// Every case in a folder of its own: it is replaced completely, or it fails
// with the system's error and reason, or is refused, and leaves the folder as
// it was; either way the folder holds nothing else afterwards, no new file
// left beside it.
TEST(FileReplacer, ReplacesTheFileOrFailsLeavingTheFolderAsItWas) {
  std::vector<ReplaceCase> cases = ContentCases;
  cases.insert(cases.end(), PlatformCases.begin(), PlatformCases.end());
  for (const ReplaceCase& c : cases) {
    if (c.onlyUnderWine && SkipRowUnlessWine(c.what, "Wine's drive Z: shows the Unix device")) continue;
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const Arranged arranged = c.arrange(scratch);
    FileWriteResult result;
    if (c.attempt == Attempt::Here) {
      FileReplacement replacement;
      replacement.path = arranged.path;
      replacement.bytes = c.bytes;
      if (!arranged.library.empty()) replacement.inputs = {LibraryInput(arranged.library)};
      replacement.checkOldBytes = c.expectedOld != nullptr;
      if (c.expectedOld) replacement.expectedOldBytes = c.expectedOld;
      result = ReplaceFileWhole(replacement);
    } else {
      result = TryWrite(c.attempt, ReplaceFileWhole, arranged.path, c.bytes, c.folderWritable);
    }
    arranged.release();

    if (c.refusal != WriteRefusal::None) {
      EXPECT_FALSE(result.written);
      EXPECT_EQ(static_cast<int>(result.refusal), static_cast<int>(c.refusal))
          << "expected another refusal, got: " << result.reason;
      EXPECT_EQ(result.systemError, 0);
      EXPECT_FALSE(result.reason.empty());
    } else if (c.errors.empty()) {
      EXPECT_TRUE(result.written) << "error " << result.systemError << ": " << result.reason;
      EXPECT_EQ(result.systemError, 0);
      EXPECT_EQ(result.reason, "");
    } else {
      EXPECT_FALSE(result.written);
      EXPECT_TRUE(std::find(c.errors.begin(), c.errors.end(), result.systemError) != c.errors.end())
          << "expected error " << c.errors.front() << " (" << SystemErrorText(c.errors.front()) << "), got "
          << result.systemError << " (" << result.reason << ")";
      const std::string expectedReason = (arranged.folderNamed.empty()
                                              ? ""
                                              : "cannot create a file in the folder " + arranged.folderNamed + ": ") +
                                         SystemErrorText(result.systemError);
      EXPECT_EQ(result.reason, expectedReason);
    }
    const Entries left = FolderEntries(scratch.path);
    EXPECT_TRUE(left == c.left) << "the folder holds: expected " << Describe(c.left) << ", got " << Describe(left);
    if (c.bits >= 0) {
      const long bits = KeptBits(arranged.path);
      EXPECT_EQ(bits, c.bits) << "the bits of " << arranged.path << ": expected octal " << std::oct << c.bits
                              << ", got " << bits << std::dec;
    }

#ifdef _WIN32
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path))
      SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    std::error_code ignored;
    fs::permissions(scratch.path / "shut", fs::perms::owner_all, fs::perm_options::add, ignored);
#endif
  }
}

#ifndef _WIN32

// A program that has the old file open goes on reading the old content,
// complete, while the path gives the new one: the file was replaced, not
// written over.
TEST(FileReplacer, ReaderOfTheOldFileKeepsTheOldContent) {
  ScratchDirectory scratch;
  const std::string path = scratch.Write("work.decls", Longer);
  const int reader = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const FileWriteResult result = ReplaceFileWhole(path, Shorter);
  std::string read;
  char buffer[1024];
  for (ssize_t count; (count = ::read(reader, buffer, sizeof buffer)) > 0;)
    read.append(buffer, static_cast<std::size_t>(count));
  close(reader);
  EXPECT_TRUE(result.written) << result.reason;
  EXPECT_EQ(read.size(), Longer.size());
  EXPECT_TRUE(read == Longer) << "the open file changed under its reader";
  EXPECT_EQ(ReadFileBytes(path), Shorter);
}

// Root replacing a user's file leaves it the user's, with its mode: a root
// run must not hand the file to root.
TEST(FileReplacer, RootReplacingAUsersFileLeavesItTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  ScratchDirectory scratch;
  const std::string path = scratch.Write("theirs.decls", OldContent);
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  const FileWriteResult result = ReplaceFileWhole(path, Shorter);
  EXPECT_TRUE(result.written) << result.reason;
  struct stat status {};
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u) << "the owner";
  EXPECT_EQ(status.st_gid, 65534u) << "the group";
  EXPECT_EQ(status.st_mode & 07777, 0640u) << "the mode, octal " << std::oct << (status.st_mode & 07777);
  EXPECT_EQ(ReadFileBytes(path), Shorter);
}

#endif

}  // namespace
