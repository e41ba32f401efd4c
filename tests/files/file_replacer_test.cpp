#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "file_replacer.h"
#include "replacement_steps.h"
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
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "child_write.h"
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
  // The owner and group the replaced file must have (POSIX), -1 for none to
  // check.
  long owner = -1, group = -1;
  WriteRefusal refusal = WriteRefusal::None;  // refused, the system having nothing against it
  // The file must still hold this (checkOldBytes) to be replaced.
  const char* expectedOld = nullptr;
  bool folderWritable = true;  // see TryWrite
  bool onlyUnderWine = false;
  bool onlyAsRoot = false;  // it gives files to other users
};

Arranged OldFile(const ScratchDirectory& scratch, const std::string& name) { return {scratch.Write(name, OldContent)}; }

// A caller's rule of what may be written over: no program's bytes and no
// NUL byte, which no text holds.
std::string WhyNotText(std::string_view oldBytes) {
  if (oldBytes.starts_with("MZ")) return "it starts with \"MZ\"";
  if (oldBytes.find('\0') != std::string_view::npos) return "it holds a NUL byte";
  return "";
}
const OldContentRule TextOnly{WhyNotText, "It is no text: ", {LargestWholeRead, "a text"}};

// The library a case reads.
RunInput LibraryInput(const std::string& path) { return {path, "the library being read"}; }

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
    {.what = "a file holding a NUL byte is refused by the caller's rule",
     .arrange = [](auto& s) { return Arranged{s.Write("data.decls", std::string("a\0b\r\n", 5))}; },
     .bytes = Shorter, .left = {{"data.decls", std::string("a\0b\r\n", 5)}},
     .refusal = WriteRefusal::NotReplaceable},
    {.what = "a file starting with MZ is refused by the caller's rule",
     .arrange = [](auto& s) { return Arranged{s.Write("other.dll", "MZ and text")}; },
     .bytes = Shorter, .left = {{"other.dll", "MZ and text"}}, .refusal = WriteRefusal::NotReplaceable},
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

// A file in a descriptor of this process, opened with `flags`, and the path
// that names the descriptor (/dev/fd/N or /proc/self/fd/N).
Arranged OpenDescriptor(const std::string& file, int flags, const std::string& folder = "/dev/fd/",
                        const std::string& library = "") {
  const int descriptor = open(file.c_str(), flags | O_CLOEXEC);
  EXPECT_GE(descriptor, 0) << file << ": " << SystemErrorText(errno);
  return {folder + std::to_string(descriptor), [descriptor] { close(descriptor); }, library};
}

// The old file under a second name, a hard link.
Arranged HardLinkedFile(const ScratchDirectory& scratch) {
  const std::string path = scratch.Write("work.decls", OldContent);
  fs::create_hard_link(path, scratch.path / "other-name.decls");
  return {path};
}

// Ids that are neither root's nor the unprivileged user's: a file of another
// user, and a group the unprivileged user is not in.
constexpr uid_t AnotherUser = 4321;
constexpr gid_t AnotherGroup = 4321;

// A file of `owner` and `group` with `mode`, in a folder where everyone may
// make files.
Arranged FileOf(const ScratchDirectory& scratch, uid_t owner, gid_t group, mode_t mode) {
  const std::string path = scratch.Write("work.decls", OldContent);
  EXPECT_EQ(chown(path.c_str(), owner, group), 0) << SystemErrorText(errno);
  EXPECT_EQ(chmod(path.c_str(), mode), 0);
  fs::permissions(scratch.path, fs::perms::all);
  return {path};
}

// A folder of the unprivileged user's that it may write and search but not
// read (0300), holding `oldFile` of its own unless that is empty; the path of
// `name` in it.
Arranged InFolderWithoutReading(const ScratchDirectory& scratch, const std::string& name,
                                const std::string& oldFile = "") {
  fs::create_directory(scratch.path / "dropbox");
  if (!oldFile.empty()) {
    const std::string old = scratch.Write("dropbox/" + oldFile, OldContent);
    EXPECT_EQ(chown(old.c_str(), UnprivilegedUser, UnprivilegedGroup), 0) << SystemErrorText(errno);
  }
  const std::string folder = scratch.PathFor("dropbox");
  EXPECT_EQ(chown(folder.c_str(), UnprivilegedUser, UnprivilegedGroup), 0) << SystemErrorText(errno);
  EXPECT_EQ(chmod(folder.c_str(), 0300), 0);
  fs::permissions(scratch.path, fs::perms::all);
  return {scratch.PathFor("dropbox/" + name)};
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

    // A path that names a descriptor is written as that descriptor: it
    // appends where it appends, and nothing is put in place of its file.
    {.what = "a descriptor open for appending (/dev/fd/N) gets the bytes at the end",
     .arrange = [](auto& s) { return OpenDescriptor(s.Write("log.txt", OldContent), O_WRONLY | O_APPEND); },
     .bytes = Shorter, .left = {{"log.txt", OldContent + Shorter}}},
    {.what = "a descriptor open for appending (/proc/self/fd/N) gets the bytes at the end",
     .arrange = [](auto& s) {
       return OpenDescriptor(s.Write("log.txt", OldContent), O_WRONLY | O_APPEND, "/proc/self/fd/");
     },
     .bytes = Shorter, .left = {{"log.txt", OldContent + Shorter}}},
    {.what = "a descriptor that holds a NUL byte is written all the same, as standard output would be",
     .arrange = [](auto& s) {
       return OpenDescriptor(s.Write("log.bin", std::string("a\0b", 3)), O_WRONLY | O_APPEND);
     },
     .bytes = Shorter, .left = {{"log.bin", std::string("a\0b", 3) + Shorter}}},
    {.what = "a descriptor that is not open", .arrange = [](auto&) { return Arranged{"/dev/fd/999999"}; },
     .bytes = Shorter, .errors = {EBADF}, .left = {}},
    {.what = "a descriptor number that no descriptor has",
     .arrange = [](auto&) { return Arranged{"/proc/self/fd/99999999999999999999"}; }, .bytes = Shorter,
     .errors = {EBADF}, .left = {}},
    {.what = "a descriptor open for reading only",
     .arrange = [](auto& s) { return OpenDescriptor(s.Write("log.txt", OldContent), O_RDONLY); },
     .bytes = Shorter, .errors = {EBADF}, .left = {{"log.txt", OldContent}}},
    {.what = "a descriptor of a device that is always full",
     .arrange = [](auto&) { return OpenDescriptor("/dev/full", O_WRONLY); }, .bytes = Shorter,
     .errors = {ENOSPC}, .left = {}},
    // As standard output under a file size limit: the bytes up to the limit
    // are there, and the write fails with the system's reason.
    {.what = "a descriptor whose file reaches the file size limit",
     .arrange = [](auto& s) { return OpenDescriptor(s.Write("log.txt", OldContent), O_WRONLY | O_APPEND); },
     .bytes = NewContent, .attempt = Attempt::UnderFileSizeLimit, .errors = {EFBIG},
     .left = {{"log.txt", OldContent + NewContent.substr(0, ChildFileSizeLimit - OldContent.size())}}},
    {.what = "the library being read, open in a descriptor",
     .arrange = [](auto& s) {
       const std::string library = s.Write("lib.dll", LibraryBytes);
       return OpenDescriptor(library, O_WRONLY | O_APPEND, "/dev/fd/", library);
     },
     .bytes = Shorter, .left = {{"lib.dll", LibraryBytes}}, .refusal = WriteRefusal::IsRunInput},

    // A file with another name keeps it: it is written in place.
    {.what = "a file with a second hard link: both names get the new content",
     .arrange = HardLinkedFile, .bytes = Shorter,
     .left = {{"work.decls", Shorter}, {"other-name.decls", Shorter}}},
    {.what = "a file with a second hard link keeps its permission bits (0604)",
     .arrange = [](auto& s) {
       Arranged arranged = HardLinkedFile(s);
       EXPECT_EQ(chmod(arranged.path.c_str(), 0604), 0);
       return arranged;
     },
     .bytes = Longer, .left = {{"work.decls", Longer}, {"other-name.decls", Longer}}, .bits = 0604},
    {.what = "a file with a second hard link, through a symbolic link",
     .arrange = [](auto& s) {
       HardLinkedFile(s);
       fs::create_symlink("work.decls", s.path / "link.decls");
       return Arranged{s.PathFor("link.decls")};
     },
     .bytes = Shorter,
     .left = {{"work.decls", Shorter}, {"other-name.decls", Shorter}, {"link.decls", "[link to work.decls]"}}},
    {.what = "a file with a second hard link that still holds what was read",
     .arrange = HardLinkedFile, .bytes = Shorter,
     .left = {{"work.decls", Shorter}, {"other-name.decls", Shorter}}, .expectedOld = "old content\r\n"},
    {.what = "a file with a second hard link that changed since it was read",
     .arrange = HardLinkedFile, .bytes = Shorter,
     .left = {{"work.decls", OldContent}, {"other-name.decls", OldContent}}, .refusal = WriteRefusal::Changed,
     .expectedOld = "what was read\r\n"},
    {.what = "a file with a second hard link, the disk filling up (file size limit)",
     .arrange = HardLinkedFile, .bytes = NewContent, .attempt = Attempt::UnderFileSizeLimit, .errors = {EFBIG},
     .left = {{"work.decls", OldContent}, {"other-name.decls", OldContent}}},

    // An owner or a group the user may not give to a new file stays: the
    // file is written in place.
    {.what = "another user's file that the user's group may write: its owner and group stay",
     .arrange = [](auto& s) { return FileOf(s, AnotherUser, UnprivilegedGroup, 0664); }, .bytes = Shorter,
     .attempt = Attempt::AsUnprivilegedUser, .left = {{"work.decls", Shorter}}, .bits = 0664,
     .owner = AnotherUser, .group = UnprivilegedGroup, .onlyAsRoot = true},
    {.what = "the user's own file of a group the user is not in: its group stays",
     .arrange = [](auto& s) { return FileOf(s, UnprivilegedUser, AnotherGroup, 0640); }, .bytes = Shorter,
     .attempt = Attempt::AsUnprivilegedUser, .left = {{"work.decls", Shorter}}, .bits = 0640,
     .owner = UnprivilegedUser, .group = AnotherGroup, .onlyAsRoot = true},
    {.what = "the user's own file of the user's group: renamed over, its owner and group stay",
     .arrange = [](auto& s) { return FileOf(s, UnprivilegedUser, UnprivilegedGroup, 0600); }, .bytes = Shorter,
     .attempt = Attempt::AsUnprivilegedUser, .left = {{"work.decls", Shorter}}, .bits = 0600,
     .owner = UnprivilegedUser, .group = UnprivilegedGroup, .onlyAsRoot = true},

    // After the rename, a folder that cannot be opened to flush it is no
    // failure: the file is written.
    {.what = "a new file in a folder the user may write but not read (0300)",
     .arrange = [](auto& s) { return InFolderWithoutReading(s, "new.decls"); }, .bytes = Shorter,
     .attempt = Attempt::AsUnprivilegedUser, .left = {{"dropbox", "[folder]"}, {"dropbox/new.decls", Shorter}},
     .onlyAsRoot = true},
    {.what = "a file replaced in a folder the user may write but not read (0300)",
     .arrange = [](auto& s) { return InFolderWithoutReading(s, "work.decls", "work.decls"); }, .bytes = Shorter,
     .attempt = Attempt::AsUnprivilegedUser, .left = {{"dropbox", "[folder]"}, {"dropbox/work.decls", Shorter}},
     .owner = UnprivilegedUser, .onlyAsRoot = true},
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
#ifndef _WIN32
    if (c.onlyAsRoot && geteuid() != 0) {
      std::cout << "skipped, as only root may give files to other users: " << c.what << std::endl;
      continue;
    }
#endif
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const Arranged arranged = c.arrange(scratch);
    FileWriteResult result;
    if (c.attempt == Attempt::Here) {
      FileReplacement replacement;
      replacement.path = arranged.path;
      replacement.bytes = c.bytes;
      if (!arranged.library.empty()) replacement.inputs = {LibraryInput(arranged.library)};
      replacement.oldContentRule = &TextOnly;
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
#ifndef _WIN32
    if (c.owner >= 0 || c.group >= 0) {
      struct stat status {};
      EXPECT_EQ(stat(arranged.path.c_str(), &status), 0) << arranged.path;
      if (c.owner >= 0) {
        EXPECT_EQ(static_cast<long>(status.st_uid), c.owner) << "the owner of " << arranged.path;
      }
      if (c.group >= 0) {
        EXPECT_EQ(static_cast<long>(status.st_gid), c.group) << "the group of " << arranged.path;
      }
    }
#endif

#ifdef _WIN32
    for (const auto& entry : fs::recursive_directory_iterator(scratch.path))
      SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    std::error_code ignored;
    fs::permissions(scratch.path / "shut", fs::perms::owner_all, fs::perm_options::add, ignored);
#endif
  }
}

// A file name of `bytes` bytes: `start`, then as many "a" as make it up, and
// ".decls".
std::string NameOf(std::size_t bytes, const std::string& start = "") {
  return start + std::string(bytes - start.size() - 6, 'a') + ".decls";
}

std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int time = 0; time < times; ++time) repeated += text;
  return repeated;
}

struct LongName {
  const char* what;
  std::string name;
  std::size_t kept;  // bytes of it that the new file's name keeps
};

// "\xc3\xa9" is two bytes of UTF-8, "\xe2\x82\xac" three, "\xf0\x9d\x84\x9e" four: a
// cut at 242 bytes lands inside the character.
const std::vector<LongName> LongNames = {
    {"a short name, kept whole", "work.decls", 10},
    {"242 bytes, kept whole", NameOf(242), 242},
    {"243 bytes", NameOf(243), 242},
    {"250 bytes", NameOf(250), 242},
    {"255 bytes", NameOf(255), 242},
    {"255 bytes, a two-byte character across the cut", NameOf(255, "x" + Repeated("\xc3\xa9", 124)), 241},
    {"250 bytes, a three-byte character across the cut", NameOf(250, std::string(241, 'b') + "\xe2\x82\xac"), 241},
    {"250 bytes, a four-byte character across the cut", NameOf(250, std::string(240, 'b') + "\xf0\x9d\x84\x9e"), 240},
};

#ifdef _WIN32
const std::string Separator = "\\";
#else
const std::string Separator = "/";
#endif

// The new file's name keeps the folder as it is and as much of the target's
// file name as leaves room for its own ending, whole characters only.
TEST(FileReplacer, NewFileBesideTheTargetHasANameTheSystemAllows) {
  const std::string folder = std::string("some") + Separator + "folder";
  for (const LongName& c : LongNames) {
    const std::string candidate = CandidateName(folder + Separator + c.name, 0);
    const std::string expectedStart = folder + Separator + c.name.substr(0, c.kept) + ".";
    const std::size_t nameBytes = candidate.size() - folder.size() - Separator.size();
    EXPECT_TRUE(candidate.starts_with(expectedStart) && candidate.size() == expectedStart.size() + 12 &&
                candidate.ends_with(".new"))
        << c.what << ": expected the new file's name to start with " << c.kept << " bytes of the name, got "
        << candidate;
    EXPECT_LE(nameBytes, 255u) << c.what << ": the new file's name has " << nameBytes << " bytes";
  }
}

// Files of the longest names are written, and then replaced: the new file
// beside has a name the file system takes.
TEST(FileReplacer, WritesAndReplacesFilesOfTheLongestNames) {
  for (const LongName& c : LongNames) {
#ifdef _WIN32
    // The tests' own paths there (std::filesystem's) are in the ANSI code
    // page, which does not spell these names.
    if (std::any_of(c.name.begin(), c.name.end(), [](char byte) { return byte & 0x80; })) {
      std::cout << "skipped, as the tests spell no UTF-8 path on Windows: " << c.what << std::endl;
      continue;
    }
#endif
    ScratchDirectory scratch;
    const std::string path = scratch.PathFor(c.name);
    const FileWriteResult made = ReplaceFileWhole(path, Shorter);
    EXPECT_TRUE(made.written) << c.what << ": the first write: " << made.reason;
    const FileWriteResult replaced = ReplaceFileWhole(path, Longer);
    EXPECT_TRUE(replaced.written) << c.what << ": the replacement: " << replaced.reason;
    const Entries expected = {{c.name, Longer}};
    const Entries left = FolderEntries(scratch.path);
    EXPECT_TRUE(left == expected) << c.what << ": the folder holds: expected " << Describe(expected) << ", got "
                                  << Describe(left);
  }
}

#ifndef _WIN32

// /dev/stdout and /dev/stderr are the process's descriptors 1 and 2: in a
// child whose descriptor is a log open for appending, the bytes go to the end
// of the log, which stays the file it was.
TEST(FileReplacer, StandardOutputAndErrorByNameAreTheirDescriptors) {
  for (const auto& [name, descriptorNumber] : {std::pair<std::string, int>{"/dev/stdout", 1}, {"/dev/stderr", 2}}) {
    // Copies: a lambda may not capture a structured binding before C++20's
    // rules, which clang 14 does not have.
    const std::string path = name;
    const int number = descriptorNumber;
    ScratchDirectory scratch;
    const std::string log = scratch.Write("log.txt", OldContent);
    struct stat before {};
    ASSERT_EQ(stat(log.c_str(), &before), 0);
    ChildWrite child;
    child.prepare = [&]() -> std::string {
      const int descriptor = open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (descriptor < 0 || dup2(descriptor, number) != number) return "cannot open the log as " + path;
      close(descriptor);
      return "";
    };
    child.write = [&] { return ReplaceFileWhole(path, Shorter); };
    const ChildWriteReport report = RunWriteInChild(child);
    ASSERT_TRUE(report.tried) << path << ": " << report.problem;
    EXPECT_TRUE(report.result.written) << path << ": " << report.result.reason;
    const Entries expected = {{"log.txt", OldContent + Shorter}};
    const Entries left = FolderEntries(scratch.path);
    EXPECT_TRUE(left == expected) << path << ": the folder holds: expected " << Describe(expected) << ", got "
                                  << Describe(left);
    struct stat after {};
    EXPECT_EQ(stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << path << ": the log is another file now";
  }
}

// Why the in-place test below cannot make its small disk.
const std::string NoSmallDisk = "no file system of the child's own: ";

// A disk that fills up while the file is written in place: a file system of a
// few pages, mounted in a mount namespace of a child's own, which ends with
// the child. The new file beside the target fits, the target grown to the new
// size does not fit beside it: the write fails and the old content is back
// under both names.
TEST(FileReplacer, InPlaceWriteThatFillsTheDiskPutsTheOldContentBack) {
  ScratchDirectory scratch;
  fs::create_directory(scratch.path / "small");
  const std::string folder = scratch.PathFor("small");
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // The target takes a page, the new file three, and five are there.
  const std::string newBytes(3 * page, 'n');
  ChildWrite child;
  child.prepare = [&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return NoSmallDisk + SystemErrorText(errno);
    const std::string size = "size=" + std::to_string(5 * page);
    if (mount("quarv-test", folder.c_str(), "tmpfs", 0, size.c_str()) != 0) return NoSmallDisk + SystemErrorText(errno);
    std::error_code error;
    WriteFileBytes(folder + "/work.decls", OldContent);
    fs::create_hard_link(folder + "/work.decls", folder + "/other-name.decls", error);
    return error ? "cannot make the hard link: " + error.message() : "";
  };
  child.write = [&] { return ReplaceFileWhole(folder + "/work.decls", newBytes); };
  child.afterwards = [&] { return Describe(FolderEntries(folder)); };
  const ChildWriteReport report = RunWriteInChild(child);
  if (!report.tried && report.problem.starts_with(NoSmallDisk)) GTEST_SKIP() << report.problem;
  ASSERT_TRUE(report.tried) << report.problem;
  EXPECT_FALSE(report.result.written);
  EXPECT_EQ(report.result.systemError, ENOSPC) << report.result.reason;
  EXPECT_EQ(report.result.reason, SystemErrorText(ENOSPC));
  const std::string expected = Describe({{"other-name.decls", OldContent}, {"work.decls", OldContent}});
  EXPECT_EQ(report.afterwards, expected) << "what the small disk holds";
}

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
