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
#include "write_attempt.h"

#ifdef _WIN32
#include <windows.h>

#include "held_file.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const std::string OldContent = "old content\r\n";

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
// holds open once the replacement has been tried.
struct Arranged {
  std::string path;
  std::function<void()> release = [] {};
};

struct ReplaceCase {
  const char* what;
  std::function<Arranged(const ScratchDirectory&)> arrange;
  std::string bytes;
  Attempt attempt;
  std::vector<int> errors;  // empty: it is replaced; else the error is one of these
  Entries left;             // exactly what the folder holds afterwards
  // Bits the replaced file must have (POSIX: its permission bits; Windows:
  // its hidden and system attributes), -1 for none to check.
  long bits = -1;
};

Arranged OldFile(const ScratchDirectory& scratch, const std::string& name) { return {scratch.Write(name, OldContent)}; }

const std::string Longer = std::string(5000, 'L') + "\r\n";
const std::string Shorter = "short\r\n";
const std::string NewContent(100, 'n');  // more than ChildFileSizeLimit

// The cases of every platform; those that depend on it follow.
// clang-format off
const std::vector<ReplaceCase> ContentCases = {
    {"longer content replaces the file", [](auto& s) { return OldFile(s, "work.decls"); }, Longer,
     Attempt::Here, {}, {{"work.decls", Longer}}},
    {"shorter content replaces a longer file",
     [](auto& s) { return Arranged{s.Write("work.decls", Longer)}; }, Shorter, Attempt::Here, {},
     {{"work.decls", Shorter}}},
    {"empty content leaves an empty file", [](auto& s) { return OldFile(s, "work.decls"); }, "",
     Attempt::Here, {}, {{"work.decls", ""}}},
    {"the files beside it stay as they are",
     [](auto& s) {
       s.Write("work.decls.bak", "backup");
       s.Write("other.decls", "other");
       return OldFile(s, "work.decls");
     },
     Shorter, Attempt::Here, {},
     {{"work.decls", Shorter}, {"work.decls.bak", "backup"}, {"other.decls", "other"}}},
};
// clang-format on

#ifndef _WIN32

long KeptBits(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return -2;
  return static_cast<long>(status.st_mode & 07777);
}

// Root gives the file to no one and lets everyone make files in the folder:
// only the file's own mode protects it from the unprivileged user.
Arranged ReadOnlyFile(const ScratchDirectory& scratch) {
  const std::string path = scratch.Write("locked.decls", OldContent);
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (geteuid() == 0) fs::permissions(scratch.path, fs::perms::all);
  return {path};
}

Arranged FileWithMode(const ScratchDirectory& scratch, mode_t mode) {
  const std::string path = scratch.Write("work.decls", OldContent);
  EXPECT_EQ(chmod(path.c_str(), mode), 0);
  return {path};
}

// clang-format off
const std::vector<ReplaceCase> PlatformCases = {
    {"the permission bits stay (0604)", [](auto& s) { return FileWithMode(s, 0604); }, Shorter, Attempt::Here,
     {}, {{"work.decls", Shorter}}, 0604},
    {"the permission bits stay (0755)", [](auto& s) { return FileWithMode(s, 0755); }, Shorter, Attempt::Here,
     {}, {{"work.decls", Shorter}}, 0755},
    {"a symbolic link to a file in another folder: the file gets the content, the link stays",
     [](auto& s) {
       fs::create_directory(s.path / "sub");
       s.Write("sub/real.decls", OldContent);
       fs::create_symlink("sub/real.decls", s.path / "link.decls");
       return Arranged{s.PathFor("link.decls")};
     },
     Shorter, Attempt::Here, {},
     {{"link.decls", "[link to sub/real.decls]"}, {"sub", "[folder]"}, {"sub/real.decls", Shorter}}},
    {"a symbolic link that points at nothing",
     [](auto& s) {
       fs::create_symlink("gone.decls", s.path / "link.decls");
       return Arranged{s.PathFor("link.decls")};
     },
     Shorter, Attempt::Here, {ENOENT}, {{"link.decls", "[link to gone.decls]"}}},
    {"the file does not exist", [](auto& s) { return Arranged{s.PathFor("missing.decls")}; }, Shorter,
     Attempt::Here, {ENOENT}, {}},
    {"a folder of the path is missing", [](auto& s) { return Arranged{s.PathFor("missing/x.decls")}; }, Shorter,
     Attempt::Here, {ENOENT}, {}},
    {"the path names a folder",
     [](auto& s) {
       fs::create_directory(s.path / "target.decls");
       s.Write("target.decls/inside.txt", "kept");
       return Arranged{s.PathFor("target.decls")};
     },
     Shorter, Attempt::Here, {EISDIR}, {{"target.decls", "[folder]"}, {"target.decls/inside.txt", "kept"}}},
    {"the path names a pipe",
     [](auto& s) {
       EXPECT_EQ(mkfifo(s.PathFor("pipe.decls").c_str(), 0644), 0);
       return Arranged{s.PathFor("pipe.decls")};
     },
     Shorter, Attempt::Here, {EINVAL}, {{"pipe.decls", "[other]"}}},
    {"the file is read-only", ReadOnlyFile, Shorter, Attempt::AsUnprivilegedUser, {EACCES},
     {{"locked.decls", OldContent}}, 0444},
    {"the disk fills up during the write (file size limit)", [](auto& s) { return OldFile(s, "work.decls"); },
     NewContent, Attempt::UnderFileSizeLimit, {EFBIG}, {{"work.decls", OldContent}}},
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

// A file another program has open cannot be replaced, however it shares it:
// Wine refuses the move with ERROR_ACCESS_DENIED even when the holder lets
// others delete the file, as Windows does when the file it replaces is open.
const DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// clang-format off
const std::vector<ReplaceCase> PlatformCases = {
    {"a hidden file stays hidden", [](auto& s) { return FileWithAttributes(s, FILE_ATTRIBUTE_HIDDEN); }, Shorter,
     Attempt::Here, {}, {{"work.decls", Shorter}}, FILE_ATTRIBUTE_HIDDEN},
    {"the file does not exist", [](auto& s) { return Arranged{s.PathFor("missing.decls")}; }, Shorter,
     Attempt::Here, {ERROR_FILE_NOT_FOUND}, {}},
    {"a folder of the path is missing", [](auto& s) { return Arranged{s.PathFor("missing/x.decls")}; }, Shorter,
     Attempt::Here, {ERROR_PATH_NOT_FOUND}, {}},
    {"the path names a folder",
     [](auto& s) {
       fs::create_directory(s.path / "target.decls");
       s.Write("target.decls/inside.txt", "kept");
       return Arranged{s.PathFor("target.decls")};
     },
     Shorter, Attempt::Here, {ERROR_ACCESS_DENIED},
     {{"target.decls", "[folder]"}, {"target.decls/inside.txt", "kept"}}},
    // Refused whoever runs it, root under Wine too: the attribute is asked
    // for, not left to the file's Unix mode.
    {"the file is read-only", [](auto& s) { return FileWithAttributes(s, FILE_ATTRIBUTE_READONLY); }, Shorter,
     Attempt::Here, {ERROR_ACCESS_DENIED}, {{"work.decls", OldContent}}},
    {"another program holds the file open sharing nothing",
     [](auto& s) { return HeldByAnotherProgram(s, "read", "none"); }, Shorter, Attempt::Here,
     {ERROR_ACCESS_DENIED}, {{"held.decls", OldContent}}},
    {"another program holds the file open for reading, letting others read and write",
     [](auto& s) { return HeldByAnotherProgram(s, "read", "readwrite"); }, Shorter, Attempt::Here,
     {ERROR_ACCESS_DENIED}, {{"held.decls", OldContent}}},
    {"another program holds the file open for writing",
     [](auto& s) { return HeldByAnotherProgram(s, "write", "readwrite"); }, Shorter, Attempt::Here,
     {ERROR_ACCESS_DENIED}, {{"held.decls", OldContent}}},
    {"the file is open for reading, letting others delete it",
     [](auto& s) { return HeldHere(s, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE); }, Shorter,
     Attempt::Here, {ERROR_ACCESS_DENIED}, {{"held.decls", OldContent}}},
    {"the file is open for writing, sharing everything",
     [](auto& s) { return HeldHere(s, GENERIC_WRITE, ShareAll); }, Shorter, Attempt::Here,
     {ERROR_ACCESS_DENIED}, {{"held.decls", OldContent}}},
};
// clang-format on

#endif

// Every case in a folder of its own: it is replaced completely, or it fails
// with the system's error and reason and leaves the folder as it was; either
// way the folder holds nothing else afterwards, no new file left beside it.
TEST(FileReplacer, ReplacesTheFileOrFailsLeavingTheFolderAsItWas) {
  std::vector<ReplaceCase> cases = ContentCases;
  cases.insert(cases.end(), PlatformCases.begin(), PlatformCases.end());
  for (const ReplaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const Arranged arranged = c.arrange(scratch);
    const FileWriteResult result = TryWrite(c.attempt, ReplaceFileWhole, arranged.path, c.bytes, true);
    arranged.release();

    if (c.errors.empty()) {
      EXPECT_TRUE(result.written) << "error " << result.systemError << ": " << result.reason;
      EXPECT_EQ(result.systemError, 0);
      EXPECT_EQ(result.reason, "");
    } else {
      EXPECT_FALSE(result.written);
      EXPECT_TRUE(std::find(c.errors.begin(), c.errors.end(), result.systemError) != c.errors.end())
          << "expected error " << c.errors.front() << " (" << SystemErrorText(c.errors.front()) << "), got "
          << result.systemError << " (" << result.reason << ")";
      EXPECT_FALSE(result.reason.empty());
      EXPECT_EQ(result.reason, SystemErrorText(result.systemError));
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

#endif

}  // namespace
