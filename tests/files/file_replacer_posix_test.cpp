// The replacing write on POSIX systems beyond its table of cases: standard
// output and error named by path, a disk that fills while the file is written
// in place, a reader of the old file, and root replacing a user's file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "child_write.h"
#include "file_replacer.h"
#include "replace_case.h"
#include "scratch_directory.h"
#include "system_error_text.h"

namespace fs = std::filesystem;

namespace {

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

}  // namespace
