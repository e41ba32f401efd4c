// quarv-decls --check, in-process, and what --update and --check both
// refuse to work on.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_run.h"
#include "cli_test_files.h"
#include "scratch_directory.h"
#include "system_error_text.h"
#include "wine.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// What a path names, for telling that a refusal left it as it was: a file's
// bytes, or what else is there.
std::string WhatIsAt(const std::string& path) {
  // The link itself is looked at, not its target, so null.decls is reported as a link to /dev/null
  // and a link with no target still counts as something there.
  const fs::file_status status = fs::symlink_status(path);
  if (!fs::exists(status)) return "[nothing]";
  if (fs::is_symlink(status)) return "[link to " + fs::read_symlink(path).string() + "]";
  if (fs::is_directory(status)) return "[folder]";
  // This has to come before the read, since opening a pipe with no writer would block the test.
  if (!fs::is_regular_file(status)) return "[other]";
  return ReadFileBytes(path);
}

}  // namespace

// What is no declarations file, or not one that can be worked on, is refused
// by --update and --check alike, before anything is written, and stays as it
// was; so does the library when FILE and LIBRARY are swapped.
TEST(Cli, UpdateAndCheckRefuseWhatIsNoDeclarationsFileToWorkOn) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close"});
  const std::string header = ".lib \"Tools.dll\"\r\n";
  const std::string open = "ToolsOpen%(Int1%,Int2%):\"Open\"\r\n";
  WriteFileBytes("notes.txt", "remember to update the library\n");
  // The content is a good declaration, so the missing .decls ending is the sole reason left for
  // refusing this file.
  WriteFileBytes("README", "ToolsOpen%(Int1%,Int2%):\"Open\"\n");
  // The NUL is appended as a one-character string because a "\0" literal would be taken as an
  // empty C string and add nothing.
  WriteFileBytes("zero.decls", header + open + std::string(1, '\0'));
  WriteFileBytes("mz.decls", "MZ" + header + open);
  // Lines with text but no header or declaration are refused outright, whereas an empty or blank
  // file is accepted as a declarations file and fails the check for its missing header.
  WriteFileBytes("text.decls", "# declarations to come\nsee README\n");
  WriteFileBytes("two.decls", header + open + "\r\n.lib \"Other.dll\"\r\nOtherX%():\"X\"\r\n");
  WriteFileBytes("late.decls", "; Tools\r\n" + open + header);
  fs::create_directories("folder.decls");
  const std::string notNamed = ": not a declarations file: its name does not end in .decls\n";
  struct Case {
    std::string file;
    std::string err;
    bool onlyUnderWine = false;
  } cases[] = {
      {"notes.txt", "quarv-decls: notes.txt" + notNamed},
      {"README", "quarv-decls: README" + notNamed},
      {"Tools.dll", "quarv-decls: Tools.dll" + notNamed},
      {"zero.decls", "quarv-decls: zero.decls: not a declarations file: it holds a NUL byte\n"},
      {"mz.decls",
       "quarv-decls: mz.decls: not a declarations file: it starts with \"MZ\", as a program or library does\n"},
      {"text.decls", "quarv-decls: text.decls: not a declarations file: no line is a .lib header or a declaration\n"},
      {"two.decls",
       "quarv-decls: two.decls: more than one header line, at two.decls:1 and two.decls:4: a declarations file "
       "declares one library\n"},
      {"late.decls",
       "quarv-decls: late.decls:3: the header line comes after the declaration at late.decls:2: it must come before "
       "every declaration\n"},
      {"folder.decls", "quarv-decls: cannot read folder.decls: not a regular file\n"},
      {"missing.decls", "quarv-decls: cannot read missing.decls: " + SystemErrorText(NoSuchFile) + "\n"},
#ifdef _WIN32
      // The device NUL, as Windows before 11 reads the name too.
      {"NUL.decls", "quarv-decls: cannot read NUL.decls: not a regular file\n", true},
#else
      // Neither is read: reading a pipe would wait for a writer.
      {"pipe.decls", "quarv-decls: cannot read pipe.decls: not a regular file\n"},
      {"null.decls", "quarv-decls: cannot read null.decls: not a regular file\n"},
#endif
  };
#ifndef _WIN32
  // Asserted, because without the pipe its row would only meet a missing file.
  ASSERT_EQ(mkfifo("pipe.decls", 0600), 0) << SystemErrorText(errno);
  fs::create_symlink("/dev/null", "null.decls");
#endif
  for (const Case& c : cases) {
    if (c.onlyUnderWine && SkipRowUnlessWine(c.file, "Wine reads NUL.decls as the device NUL")) continue;
    // Taken once, before the first command, so a change made by any of the runs below shows up.
    const std::string before = WhatIsAt(c.file);
    for (const char* command : {"--update", "--check"}) {
      // Each file gets three runs: --update alone, --update with --add-new, and --check alone.
      for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--add-new"}}) {
        if (!options.empty() && std::string(command) == "--check") continue;
        std::vector<std::string> args = {command, c.file};
        args.insert(args.end(), options.begin(), options.end());
        // In the swapped row LIBRARY is Tools.decls, which does not exist. The expected error
        // speaks only of FILE's name, so FILE must be judged before a missing library is reported.
        args.push_back(c.file == "Tools.dll" ? "Tools.decls" : "Tools.dll");
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.exitCode, 1) << Joined(args);
        EXPECT_EQ(run.err, c.err) << Joined(args);
        EXPECT_EQ(run.out, "") << Joined(args);
        EXPECT_TRUE(WhatIsAt(c.file) == before) << Joined(args) << ": " << c.file << " changed";
      }
    }
  }
  // Tools.decls is both the default output name for Tools.dll and the LIBRARY of the swapped row,
  // and no refused run may create it.
  EXPECT_FALSE(fs::exists("Tools.decls"));
}

// Exit code 0 needs a matching header, every declared export present and every line readable; one
// complaint is enough for 1. An export that the file does not declare, such as More, is no
// complaint. Other.dll exports all the declared names and still fails, because the header names
// MyLib.dll.
TEST(Cli, CheckPassesOnlyWhenTheFileFitsTheLibrary) {
  CurrentScratchDirectory folder;
  const std::string unchecked = "quarv-decls: MyLib.decls:5: cannot be read as a declaration: ; scale by a float\n";
  std::string withoutTheNote = HandEditedDecls;
  // The line goes together with its line end, so no blank line stays behind. If the note were not
  // in the text, erase would throw on the position npos, and the row could not pass by accident.
  withoutTheNote.erase(withoutTheNote.find("; scale"), std::string("; scale by a float\n").size());
  struct Case {
    const char* what;
    std::string library;
    std::vector<std::string> exports;
    int exitCode;
    std::string err;
    std::string file = HandEditedDecls;
    // clang-format off
  } cases[] = {
      {"every export there", "MyLib.dll", {"AddNumbers", "GetVersion", "Scale", "More"}, 1, unchecked},
      {"every export there, every line readable", "MyLib.dll", {"AddNumbers", "GetVersion", "Scale", "More"}, 0, "",
       withoutTheNote},
      {"an export gone", "MyLib.dll", {"AddNumbers", "Scale"}, 1,
       "quarv-decls: MyLib.decls:4: MyLib.dll does not export \"GetVersion\":   "
                                "MylibVersion$():\"GetVersion\"  \n" + unchecked},
      {"another library", "Other.dll", {"AddNumbers", "GetVersion", "Scale"}, 1,
       "quarv-decls: MyLib.decls: the header names \"MyLib.dll\", not \"Other.dll\"\n" + unchecked},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the run. Binary mode stops Windows from turning LF into CR LF.
    std::ofstream("MyLib.decls", std::ios::binary) << c.file;
    // Written again for each row, as the rows give MyLib.dll different exports.
    WriteImage(c.library, c.exports);
    const CliRun run = RunCli({"--check", "MyLib.decls", c.library});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(ReadFileBytes("MyLib.decls"), c.file) << c.what << ": the check changed the file";
  }
}

// Files as users have them, checked: what an update takes is checked alike,
// and a name declared twice fails, each line that declares it again named.
TEST(Cli, CheckTakesTheFilesUsersHaveAndNamesEveryNameDeclaredTwice) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close"});
  const std::string header = ".lib \"Tools.dll\"\r\n";
  struct Case {
    const char* what;
    std::string file;
    int exitCode;
    std::string err;
    // clang-format off
  } cases[] = {
      {"a byte order mark", "\xEF\xBB\xBF" + TwoNamesDecls, 0, ""},
      {"CR line ends", ".lib \"Tools.dll\"\rToolsOpen%():\"Open\"\r\rToolsClose%():\"Close\"", 0, ""},
      {"the library's file in another case", ".lib \"TOOLS.DLL\"\nToolsOpen%():\"Open\"\n", 0, ""},
      {"an empty file", "", 1, "quarv-decls: Tools.decls: no header line .lib \"Tools.dll\"\n"},
      {"blank lines", "\r\n\r\n", 1, "quarv-decls: Tools.decls: no header line .lib \"Tools.dll\"\n"},
      {"a name declared three times", header + "ToolsOpen%():\"Open\"\r\nToolsOPEN%():\"Close\"\r\n"
       "toolsopen$(A$):\"Open\"\r\n", 1,
       "quarv-decls: Tools.decls:3: the name ToolsOPEN is declared again, after Tools.decls:2: "
       "ToolsOPEN%():\"Close\"\n"
       "quarv-decls: Tools.decls:4: the name toolsopen is declared again, after Tools.decls:2: "
       "toolsopen$(A$):\"Open\"\n"},
      {"a name declared twice, for an export that is gone", header + "Go%():\"Gone\"\r\nGo%():\"Open\"\r\n", 1,
       "quarv-decls: Tools.decls:2: Tools.dll does not export \"Gone\": Go%():\"Gone\"\n"
       "quarv-decls: Tools.decls:3: the name Go is declared again, after Tools.decls:2: Go%():\"Open\"\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    WriteFileBytes("Tools.decls", c.file);
    const CliRun run = RunCli({"--check", "Tools.decls", "Tools.dll"});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err;
    EXPECT_EQ(run.err, c.err) << c.what;
    // Compared inside EXPECT_TRUE, so a failure prints the row's description and not the raw
    // bytes, which may hold a byte order mark or bare CRs.
    EXPECT_TRUE(ReadFileBytes("Tools.decls") == c.file) << c.what << ": the check changed the file";
  }
}
