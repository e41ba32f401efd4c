// The replacing write's table of cases: the cases of every platform, joined
// to the platform's own (replace_case.h), each run in a folder of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "file_replacer.h"
#include "replace_case.h"
#include "scratch_directory.h"
#include "system_error_text.h"
#include "wine.h"
#include "write_attempt.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
const int NoSuchFolder = ERROR_PATH_NOT_FOUND;
#else
const int NoSuchFolder = ENOENT;
#endif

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

// The cases of every platform; each platform's own are its PlatformCases.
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

// Whether the case cannot be tried here, said when it is not.
bool SkippedHere(const ReplaceCase& c) {
  if (c.onlyUnderWine && SkipRowUnlessWine(c.what, "Wine's drive Z: shows the Unix device")) return true;
#ifndef _WIN32
  if (c.onlyAsRoot && geteuid() != 0) {
    std::cout << "skipped, as only root may give files to other users: " << c.what << std::endl;
    return true;
  }
#endif
  return false;
}

// The replacement as the case tries it: here, under the caller's rule, or as
// its attempt says.
FileWriteResult TryTheCase(const ReplaceCase& c, const Arranged& arranged) {
  if (c.attempt != Attempt::Here)
    return TryWrite(c.attempt, ReplaceFileWhole, arranged.path, c.bytes, c.folderWritable);
  FileReplacement replacement;
  replacement.path = arranged.path;
  replacement.bytes = c.bytes;
  if (!arranged.library.empty()) replacement.inputs = {LibraryInput(arranged.library)};
  replacement.oldContentRule = &TextOnly;
  replacement.checkOldBytes = c.expectedOld != nullptr;
  if (c.expectedOld) replacement.expectedOldBytes = c.expectedOld;
  return ReplaceFileWhole(replacement);
}

// Refused, written, or failed with one of the case's errors and the system's
// reason for it.
void ExpectTheOutcome(const ReplaceCase& c, const Arranged& arranged, const FileWriteResult& result) {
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
}

// The bits, owner and group that the case says the file at `path` has.
void ExpectWhatTheFileKeeps(const ReplaceCase& c, const std::string& path) {
  if (c.bits >= 0) {
    const long bits = KeptBits(path);
    EXPECT_EQ(bits, c.bits) << "the bits of " << path << ": expected octal " << std::oct << c.bits << ", got " << bits
                            << std::dec;
  }
#ifndef _WIN32
  if (c.owner >= 0 || c.group >= 0) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    if (c.owner >= 0) {
      EXPECT_EQ(static_cast<long>(status.st_uid), c.owner) << "the owner of " << path;
    }
    if (c.group >= 0) {
      EXPECT_EQ(static_cast<long>(status.st_gid), c.group) << "the group of " << path;
    }
  }
#endif
}

// Takes back the attributes and modes that would stop the scratch folder's
// removal.
void LetTheScratchGo(const ScratchDirectory& scratch) {
#ifdef _WIN32
  for (const auto& entry : fs::recursive_directory_iterator(scratch.path))
    SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
#else
  std::error_code ignored;
  fs::permissions(scratch.path / "shut", fs::perms::owner_all, fs::perm_options::add, ignored);
#endif
}

// Every case in a folder of its own: it is replaced completely, or it fails
// with the system's error and reason, or is refused, and leaves the folder as
// it was; either way the folder holds nothing else afterwards, no new file
// left beside it.
TEST(FileReplacer, ReplacesTheFileOrFailsLeavingTheFolderAsItWas) {
  std::vector<ReplaceCase> cases = ContentCases;
  cases.insert(cases.end(), PlatformCases.begin(), PlatformCases.end());
  for (const ReplaceCase& c : cases) {
    if (SkippedHere(c)) continue;
    SCOPED_TRACE(c.what);
    ScratchDirectory scratch;
    const Arranged arranged = c.arrange(scratch);
    const FileWriteResult result = TryTheCase(c, arranged);
    arranged.release();

    ExpectTheOutcome(c, arranged, result);
    const Entries left = FolderEntries(scratch.path);
    EXPECT_TRUE(left == c.left) << "the folder holds: expected " << Describe(c.left) << ", got " << Describe(left);
    ExpectWhatTheFileKeeps(c, arranged.path);
    LetTheScratchGo(scratch);
  }
}

}  // namespace
