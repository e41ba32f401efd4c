// quarv-decls --header with macros, in-process: an export the header
// defines as a macro over a function, and --c-names, the lines of the macros
// that name each typed function.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_run.h"
#include "cli_test_files.h"
#include "text_lines.h"

namespace fs = std::filesystem;

// The Windows build reads no header (cli_header_test.cpp).
#ifndef _WIN32

// An export the header declares only as a macro over a function takes that
// function's parameters, as a C program calling it by the macro would pass
// them; every other macro leaves the default line.
TEST(CliHeader, AnExportTheHeaderDefinesAsAMacroOverAFunctionTakesItsParameters) {
  CurrentScratchDirectory scratch;
  fs::copy_file(Fixtures / "macros.h", "macros.h");
  fs::copy_file(QUARV_MACROS_LIBRARY, "Macros.dll");
  const std::string said = "quarv-decls: Macros.dll: ";
  const std::string noNote =
      said + "no line for the macro Note, which names \"NoteA\": MacrosNote is declared by the export NOTE";
  const std::string noShowNote = said +
                                 "no line for the macro ShowNote, which names \"ShowNoteA\": MacrosShowNote is "
                                 "declared by the export ShowNote";
  const struct Case {
    const char* what;
    std::vector<std::string> options;
    const char* expected;  // the fixture file
    std::string showNote;  // what ShowNote is typed as
    std::vector<std::string> noMacroLines;
  } cases[] = {
      {"as the header stands", {}, "Macros.decls", "ShowNoteA", {}},
      {"with UNICODE defined", {"-D", "UNICODE"}, "Macros-unicode.decls", "ShowNoteW", {}},
      // Tell and Count follow their functions; Note would repeat the export
      // NOTE, ShowNote the export ShowNote; Notify names no export here.
      {"with --c-names", {"--c-names"}, "Macros-c-names.decls", "ShowNoteA", {noNote, noShowNote}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--header", "macros.h"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", c.expected, "Macros.dll"});
    const CliRun run = RunCli(args);
    ASSERT_EQ(run.exitCode, ExitSuccess) << c.what << ": " << run.err;
    EXPECT_EQ(ReadFileBytes(c.expected), ReadFileBytes(Fixtures / c.expected)) << c.what;
    std::vector<std::string> expectedSaid = {
        said + "\"Bump\": typed as _Bump, through the macro Bump",
        said + "\"CopyBytes\": typed as CopyBytesImpl, through the macro CopyBytes(Destination,Source,Length)",
    };
    if (!c.noMacroLines.empty()) expectedSaid.push_back(c.noMacroLines[0]);
    expectedSaid.push_back(said + "\"ShowNote\": typed as " + c.showNote + ", through the macro ShowNote");
    if (c.noMacroLines.size() > 1) expectedSaid.push_back(c.noMacroLines[1]);
    expectedSaid.push_back(
        "quarv-decls: macros.h gave the parameters of 8 of the 14 functions declared for Macros.dll");
    EXPECT_EQ(Lines(run.err), expectedSaid) << c.what;
  }
}

// --update --add-new --c-names adds each added function's macro lines after
// it, never a name the file or an export holds; the check passes the file.
TEST(CliHeader, AnUpdateAddsTheMacroLinesOfWhatItAdds) {
  CurrentScratchDirectory scratch;
  fs::copy_file(Fixtures / "macros.h", "macros.h");
  fs::copy_file(QUARV_MACROS_LIBRARY, "Macros.dll");
  // TellA is declared already: neither it nor its macro's line is added.
  WriteFileBytes("M.decls", std::string(".lib \"Macros.dll\"\r\nMyTELL%(x%):\"TellA\"\r\n"));
  const CliRun run = RunCli({"--update", "M.decls", "--add-new", "--prefix", "My", "--header", "macros.h", "--c-names",
                             "Macros.dll"});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  const std::string file = ReadFileBytes("M.decls");
  EXPECT_NE(file.find("MyCount%(value%):\"__Count\"\r\n"), std::string::npos) << file;
  EXPECT_EQ(file.find("MyTell%("), std::string::npos) << file;
  EXPECT_NE(file.find("My__Count%(value%):\"__Count\"\r\nMyCount%(value%):\"__Count\"\r\n"), std::string::npos) << file;
  const std::vector<std::string> said = Lines(run.err);
  EXPECT_NE(std::find(said.begin(), said.end(), "quarv-decls: M.decls: added MyCount%(value%):\"__Count\""), said.end())
      << run.err;
  EXPECT_NE(std::find(said.begin(), said.end(),
                      "quarv-decls: M.decls: not added: the line of the macro Note, which names \"NoteA\", as MyNote "
                      "is declared by the export NOTE"),
            said.end())
      << run.err;
  const CliRun check = RunCli({"--check", "M.decls", "--header", "macros.h", "Macros.dll"});
  EXPECT_EQ(check.exitCode, ExitSuccess) << check.err;
}

TEST(CliHeader, CNamesGoWithAHeaderWhenWritingOrAddingNewLines) {
  CurrentScratchDirectory scratch;
  fs::copy_file(Fixtures / "macros.h", "macros.h");
  fs::copy_file(QUARV_MACROS_LIBRARY, "Macros.dll");
  WriteFileBytes("M.decls", std::string(".lib \"Macros.dll\"\r\n"));
  const struct Case {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{"--c-names", "-o", "out.decls", "Macros.dll"}, "--c-names goes with --header"},
      {{"--check", "M.decls", "--header", "macros.h", "--c-names", "Macros.dll"},
       "--c-names goes with writing declarations or with --update --add-new"},
      {{"--update", "M.decls", "--header", "macros.h", "--c-names", "Macros.dll"},
       "--c-names goes with writing declarations or with --update --add-new"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, ExitUsage) << Joined(c.args);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << Joined(c.args) << ": " << run.err;
  }
  EXPECT_FALSE(fs::exists("out.decls"));
}

// On Wine's kernel32 with <windows.h>: the exports that the Windows headers
// declare only as macros are typed as the functions a C program calls.
TEST(CliHeader, KernelExportsTheWindowsHeadersDefineAsMacrosAreTyped) {
  CurrentScratchDirectory scratch;
  WriteFileBytes("W.h", std::string("#include <windows.h>\n"));
  const std::string kernel32 = "/usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll";
  ASSERT_TRUE(fs::exists(kernel32));
  const CliRun run = RunCli({"--header", "W.h", "--prefix", "", "-o", "-", kernel32});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  for (const char* expected :
       {"RtlMoveMemory%(Destination%,Source%,Length%):\"RtlMoveMemory\"\r",
        "lstrcat$(lpString1%,lpString2$):\"lstrcat\"\r", "lstrcpy$(lpString1%,lpString2$):\"lstrcpy\"\r",
        "lstrcmp%(lpString1$,lpString2$):\"lstrcmp\"\r", "lstrlen%(lpString$):\"lstrlen\"\r"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected << "\n" << run.out;
  // A macro that adds an argument is no call of the export's own.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "RtlZeroMemory%(Int1%,Int2%):\"RtlZeroMemory\"\r"), lines.end());
}

#endif
