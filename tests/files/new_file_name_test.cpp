// The name of the new file that the replacing write makes beside its target:
// it keeps the folder and as much of the target's name as the system allows,
// and files of the longest names are written and replaced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "file_replacer.h"
#include "replace_case.h"
#include "replacement_steps.h"
#include "scratch_directory.h"

namespace {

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
    {"255 bytes, a two-byte character across the cut", NameOf(255, std::string("x") + Repeated("\xc3\xa9", 124)), 241},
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

}  // namespace
