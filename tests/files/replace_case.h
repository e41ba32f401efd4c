// The replacing write's table of cases, shared by the common cases and their
// runner (file_replacer_test.cpp), each platform's own cases
// (file_replacer_posix_cases.cpp, file_replacer_windows_cases.cpp) and the
// folder's other tests of the replacing write: the case record, what a
// folder holds as the tests read it, and the contents the cases write.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "scratch_directory.h"
#include "whole_file_writer.h"
#include "write_attempt.h"

// The contents the cases write and expect.
inline const std::string OldContent = "old content\r\n";
inline const std::string Longer = std::string(5000, 'L') + "\r\n";
inline const std::string Shorter = "short\r\n";
inline const std::string NewContent(100, 'n');  // more than ChildFileSizeLimit
inline const std::string LibraryBytes = std::string("MZ\x90\0\x03\0", 6) + "a library";

// What a folder holds, every entry below it by its relative path ('/'
// between names): a file's content, "[folder]", "[link to TARGET]", or
// "[other]".
using Entries = std::map<std::string, std::string>;

// What `folder` holds.
Entries FolderEntries(const std::filesystem::path& folder);

// The entries one line, a long content cut short.
std::string Describe(const Entries& entries);

// The path to replace, made ready by a case, and what undoes what the case
// holds open once the replacement has been tried; the library being read,
// when there is one, and the folder a failure to make the new file names.
struct Arranged {
  std::string path = {};
  std::function<void()> release = [] {};
  std::string library = {};
  std::string folderNamed = {};
};

// One case of the replacing write: how it is arranged, what is written and
// how, and what must come of it.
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

// The old file, `name` in the folder, holding OldContent.
Arranged OldFile(const ScratchDirectory& scratch, const std::string& name);

// A library in the folder, and the path a case names it by.
Arranged Library(const ScratchDirectory& scratch, const std::string& pathName);

// The cases of this platform only, joined to the cases of every platform.
extern const std::vector<ReplaceCase> PlatformCases;

// The bits of ReplaceCase::bits that the file at `path` has; -2 when it
// cannot be asked.
long KeptBits(const std::string& path);
