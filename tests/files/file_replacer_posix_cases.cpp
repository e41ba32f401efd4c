// The replacing write's cases of POSIX systems: permission bits, owners and
// groups, symbolic and hard links, pipes, devices and descriptors named by
// path, read-only files and folders, and a disk that fills up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "child_write.h"
#include "replace_case.h"
#include "system_error_text.h"
#include "write_attempt.h"

namespace fs = std::filesystem;

long KeptBits(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return -2;
  return static_cast<long>(status.st_mode & 07777);
}

namespace {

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

}  // namespace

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
