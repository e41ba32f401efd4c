// quarv-decls on import libraries, in-process, in both builds.
//
// The build makes tests/fixtures/imports.def into four import libraries:
// short import members by llvm-dlltool (imports-short.lib, the names as the
// .def gives them; imports-short-k.lib, -k: without their "@N") and COFF
// members by mingw-w64's dlltool (libimports.a, libimports-k.a). Each lists
// the same imports of "Imports.dll": Scale@8, Tick@0 and lower@4 (stdcall),
// Sum and _Under (cdecl), Counter (data), and one by ordinal only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "cli.h"
#include "cli_run.h"
#include "exit_status.h"
#include "text_lines.h"

namespace fs = std::filesystem;

namespace {

// One import library of the set: where the build put it, the short name the commands and messages
// use, and which of the two expected texts applies to it.
struct Fixture {
  const char* name;  // the file name the test copies it to
  const char* built;
  bool killAt;  // made with -k: the names without their "@N"
};

// Both member formats, each with and without -k. The format makes no difference to the expected
// output, killAt alone does, so a disagreement between the two readers shows up as a failure for
// one of the files.
const Fixture Fixtures[] = {
    {"imports-short.lib", QUARV_SHORT_IMPORT_LIBRARY, false},
    {"imports-short-k.lib", QUARV_SHORT_IMPORT_LIBRARY_K, true},
    {"libimports.a", QUARV_COFF_IMPORT_LIBRARY, false},
    {"libimports-k.a", QUARV_COFF_IMPORT_LIBRARY_K, true},
};

// The names each form lists, in byte order.
std::string ListedNames(bool killAt) {
  // Byte order puts capitals before the underscore and the underscore before small letters, hence
  // _Under ahead of lower. Counter is listed although it is data; the import by ordinal has no
  // name to list.
  return killAt ? "Counter\nScale\nSum\nTick\n_Under\nlower\n" : "Counter\nScale@8\nSum\nTick@0\n_Under\nlower@4\n";
}

// What each form declares: every function, with the parameters its stack
// size states where it states one; Counter, data, gets no line.
std::string DeclaredLines(bool killAt) {
  // Here the names have lost their "@N", but the parameters are still counted from the size: Scale
  // takes 8 bytes, so 8 / 4 = 2 parameters, lower 4 bytes, so one, and Tick 0 bytes, so none. Sum
  // and _Under are cdecl and state no size, so they get the default two.
  if (killAt)
    return ".lib \"Imports.dll\"\r\n"
           "ImportsScale%(Int1%,Int2%):\"Scale\"\r\n"
           "ImportsSum%(Int1%,Int2%):\"Sum\"\r\n"
           "ImportsTick%():\"Tick\"\r\n"
           "Imports_Under%(Int1%,Int2%):\"_Under\"\r\n"
           "Importslower%(Int1%):\"lower\"\r\n";
  // The same counts, with the decoration kept both in the declared name and in the quoted one.
  return ".lib \"Imports.dll\"\r\n"
         "ImportsScale@8%(Int1%,Int2%):\"Scale@8\"\r\n"
         "ImportsSum%(Int1%,Int2%):\"Sum\"\r\n"
         "ImportsTick@0%():\"Tick@0\"\r\n"
         "Imports_Under%(Int1%,Int2%):\"_Under\"\r\n"
         "Importslower@4%(Int1%):\"lower@4\"\r\n";
}

// The note on the import without a name, expected both when listing and when declaring. The
// library is named as it was given on the command line.
std::string OrdinalNote(const std::string& library) {
  return "quarv-decls: " + library +
         ": 1 import by ordinal only is left out: a declaration calls a function by its name\n";
}

// Expected when declaring but not when listing, since a list may well name data.
std::string CounterNote(const std::string& library) {
  return "quarv-decls: " + library + ": \"Counter\" gets no line: " + library +
         " lists it as data, not a function: a call would jump into its data\n";
}

void CopyFixtures() {
  // Without an option copy_file throws if the target exists, so this is called once in each
  // scratch folder, before other files are made.
  for (const Fixture& fixture : Fixtures) fs::copy_file(fixture.built, fixture.name);
}

// The bytes of `source` cut to `size`, as a file named `name`.
void WriteCut(const std::string& source, const std::string& name, std::size_t size) {
  // A size beyond the end would keep the whole content, so the caller has to pass one smaller than
  // the file to get a damaged copy.
  const std::string bytes = ReadFileBytes(source);
  WriteFileBytes(name, bytes.substr(0, size));
}

}  // namespace

TEST(CliImportLibrary, ListsAndDeclaresEachFormByteForByte) {
  CurrentScratchDirectory scratch;
  CopyFixtures();
  for (const Fixture& fixture : Fixtures) {
    const CliRun list = RunCli({"--list", fixture.name});
    EXPECT_EQ(list.exitCode, ExitSuccess) << fixture.name << ": " << list.err;
    EXPECT_EQ(list.out, ListedNames(fixture.killAt)) << fixture.name;
    // Exact, so Counter must not be mentioned here; when declaring, below, its note follows the
    // one on the ordinal.
    EXPECT_EQ(list.err, OrdinalNote(fixture.name)) << fixture.name;

    const CliRun write = RunCli({"-o", "-", fixture.name});
    EXPECT_EQ(write.exitCode, ExitSuccess) << fixture.name << ": " << write.err;
    EXPECT_EQ(write.out, DeclaredLines(fixture.killAt)) << fixture.name;
    EXPECT_EQ(write.err, OrdinalNote(fixture.name) + CounterNote(fixture.name)) << fixture.name;
  }
}

TEST(CliImportLibrary, TheDllItNamesGivesTheDefaultFileAndPrefix) {
  CurrentScratchDirectory scratch;
  CopyFixtures();
  fs::create_directories("out");
  // Only a folder is given, so the tool has to choose the file name itself: Imports, from the DLL,
  // and not libimports-k, from the archive.
  const CliRun run = RunCli({"-d", "out", "libimports-k.a"});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  EXPECT_EQ(ReadFileBytes("out/Imports.decls"), DeclaredLines(true));
  EXPECT_FALSE(fs::exists("out/libimports-k.decls"));
  // Two import libraries of one DLL would share its file: the second is
  // not written over the first.
  const CliRun two = RunCli({"-d", "out", "--force", "libimports-k.a", "imports-short.lib"});
  EXPECT_EQ(two.exitCode, ExitFailure);
  EXPECT_NE(two.err.find("imports-short.lib: not written: "), std::string::npos) << two.err;
  // The content tells which library won: the first lists names without "@N", while lines from
  // imports-short.lib would carry Scale@8.
  EXPECT_EQ(ReadFileBytes("out/Imports.decls"), DeclaredLines(true));
}

TEST(CliImportLibrary, UndecorateAndOnlyTakeItAsTheyTakeADll) {
  CurrentScratchDirectory scratch;
  CopyFixtures();
  // The names are written as libimports.a lists them, decoration included. Counter is named but is
  // data, so it still gets no line, and the order of the output is the library's, not the list's:
  // Sum before lower@4.
  WriteFileBytes("list.txt", "lower@4\nCounter\nSum\n");
  // In the first case the decoration goes from the declared name alone; the quoted name keeps it,
  // because that is the name the import is found by.
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"--undecorate", "-o", "-", "imports-short.lib"},
       ".lib \"Imports.dll\"\r\n"
       "ImportsScale%(Int1%,Int2%):\"Scale@8\"\r\n"
       "ImportsSum%(Int1%,Int2%):\"Sum\"\r\n"
       "ImportsTick%():\"Tick@0\"\r\n"
       "Imports_Under%(Int1%,Int2%):\"_Under\"\r\n"
       "Importslower%(Int1%):\"lower@4\"\r\n"},
      {{"--only", "list.txt", "--prefix", "", "-o", "-", "libimports.a"},
       ".lib \"Imports.dll\"\r\n"
       "Sum%(Int1%,Int2%):\"Sum\"\r\n"
       "lower@4%(Int1%):\"lower@4\"\r\n"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, ExitSuccess) << Joined(c.args) << ": " << run.err;
    EXPECT_EQ(run.out, c.expected) << Joined(c.args);
  }
}

TEST(CliImportLibrary, FromCodeSaysItHoldsNoCodeInOneLine) {
  CurrentScratchDirectory scratch;
  CopyFixtures();
  // Present so that the update and the check below have a valid file to read and can fail for
  // nothing but the import library.
  WriteFileBytes("Imports.decls", DeclaredLines(true));
  // Writing, listing, updating and checking must all give the same single line. The library is the
  // last argument in each, which lets the expected text take it from args.back().
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"--from-code", "-o", "out.decls", "libimports-k.a"},
           std::vector<std::string>{"--from-code", "--list", "imports-short.lib"},
           std::vector<std::string>{"--from-code", "--update", "Imports.decls", "libimports-k.a"},
           std::vector<std::string>{"--from-code", "--check", "Imports.decls", "libimports-k.a"},
       }) {
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, ExitFailure) << Joined(args);
    EXPECT_EQ(run.out, "") << Joined(args);
    EXPECT_EQ(run.err,
              "quarv-decls: " + args.back() + ": an import library holds no code: --from-code reads the DLL itself\n")
        << Joined(args);
  }
  EXPECT_FALSE(fs::exists("out.decls"));
  // The refused update must leave the file as it was.
  EXPECT_EQ(ReadFileBytes("Imports.decls"), DeclaredLines(true));
}

TEST(CliImportLibrary, UpdateAddsWhatItStatesAndNoLineForData) {
  CurrentScratchDirectory scratch;
  CopyFixtures();
  // A line of the user's, and a default line the stated size types.
  WriteFileBytes("Imports.decls",
                 ".lib \"Imports.dll\"\r\n"
                 "Scale%(x%,y%):\"Scale\"\r\n"
                 "ImportsTick%(Int1%,Int2%):\"Tick\"\r\n");
  // The user's Scale line has no prefix but names an import of the library, so it counts as its
  // declaration: it stays as written and no second one is added.
  const CliRun run = RunCli({"--update", "Imports.decls", "--add-new", "libimports-k.a"});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  // Tick goes from the default two parameters to none, as its stated size is 0. The three missing
  // functions are appended after the existing lines in byte order.
  EXPECT_EQ(ReadFileBytes("Imports.decls"),
            ".lib \"Imports.dll\"\r\n"
            "Scale%(x%,y%):\"Scale\"\r\n"
            "ImportsTick%():\"Tick\"\r\n"
            "ImportsSum%(Int1%,Int2%):\"Sum\"\r\n"
            "Imports_Under%(Int1%,Int2%):\"_Under\"\r\n"
            "Importslower%(Int1%):\"lower\"\r\n");
  EXPECT_NE(run.err.find("Imports.decls: not added: \"Counter\", as libimports-k.a lists it as data, not a function"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("Imports.decls:3: counted from the stack size libimports-k.a states: ImportsTick%():\"Tick\""),
            std::string::npos)
      << run.err;
}

// Compares the bytes a line declares, 4 for each parameter, with the size the import library
// states. Three parameters for Scale make 12 bytes against @8 and fail; Sum is cdecl and states no
// size, so any count passes.
TEST(CliImportLibrary, CheckFailsEachLineThatDoesNotFitTheImports) {
  CurrentScratchDirectory scratch;
  CopyFixtures();
  // Put before each case's line. The first case takes the generated text without its own .lib
  // line, which would otherwise stand there twice.
  const std::string header = ".lib \"Imports.dll\"\r\n";
  struct Case {
    const char* what;
    std::string line;
    std::string says;  // after "Imports.decls:2: "; empty: passes
  } cases[] = {
      {"the lines it writes", DeclaredLines(true).substr(header.size()), ""},
      {"a cdecl function with any count", "Sum%(a%,b%,c%):\"Sum\"\r\n", ""},
      {"data", "Counter%():\"Counter\"\r\n",
       "Counter%():\"Counter\": libimports-k.a lists it as data, not a function: a call would jump into its data"},
      {"fewer bytes than stated", "lower%():\"lower\"\r\n",
       "lower%():\"lower\": declares no parameters (0 bytes), but libimports-k.a states @4"},
      {"more bytes than stated", "Scale%(a%,b%,c%):\"Scale\"\r\n",
       "Scale%(a%,b%,c%):\"Scale\": declares 3 parameters (12 bytes), but libimports-k.a states @8"},
      {"a name it does not list", "Hidden%(a%):\"Hidden\"\r\n",
       "libimports-k.a does not export \"Hidden\": Hidden%(a%):\"Hidden\""},
  };
  for (const Case& c : cases) {
    WriteFileBytes("Imports.decls", header + c.line);
    const CliRun run = RunCli({"--check", "Imports.decls", "libimports-k.a"});
    // A passing case is judged by its exit status alone; the message check below would have
    // nothing to look for.
    if (c.says.empty()) {
      EXPECT_EQ(run.exitCode, ExitSuccess) << c.what << ": " << run.err;
      continue;
    }
    EXPECT_EQ(run.exitCode, ExitFailure) << c.what;
    EXPECT_NE(run.err.find("quarv-decls: Imports.decls:2: " + c.says + "\n"), std::string::npos)
        << c.what << ": expected " << c.says << ", got " << run.err;
  }
}

// Four kinds of input that read as far as an archive but yield no declarations: one cut short, one
// without members, and two whose DLL name does not fit into a .lib line. Each must end in a single
// line on standard error and no file.
TEST(CliImportLibrary, WhatGivesNoDeclarationsIsRefusedAndNothingWritten) {
  CurrentScratchDirectory scratch;
  CopyFixtures();
  const std::string archive = ReadFileBytes("libimports.a");
  // Removing 40 bytes from the end leaves an archive whose start is intact, so the damage is met
  // at a member and the message has to say so.
  WriteCut("libimports.a", "cut.a", archive.size() - 40);
  // Only the signature every archive begins with, and no member after it.
  WriteFileBytes("plain.a", "!<arch>\n");
  // A DLL name that a header line could not hold: a line end, a quote.
  const auto importFrom = [](const std::string& dll) {
    ShortImport import;
    import.symbol = "_Beep@8";
    import.dll = dll;
    // An archive with a single short import member is enough, as just the DLL name matters.
    return BuildArchive({{"a.o", ShortImportMember(import)}}).bytes;
  };
  WriteFileBytes("line-end.a", importFrom("Two\nLines.dll"));
  WriteFileBytes("quote.a", importFrom("My\"Lib.dll"));
  struct Case {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"-o", "out.decls", "cut.a"}, "quarv-decls: cut.a: damaged import library: member "},
      {{"--list", "cut.a"}, "quarv-decls: cut.a: damaged import library: member "},
      {{"-o", "out.decls", "plain.a"}, "quarv-decls: plain.a: "},
      {{"--list", "plain.a"}, "quarv-decls: plain.a: "},
      {{"-o", "out.decls", "line-end.a"},
       "quarv-decls: line-end.a: not written: it names the DLL \"Two\\x0ALines.dll\", and a header line cannot name a "
       "file whose name holds a control byte\n"},
      {{"-o", "out.decls", "quote.a"},
       "quarv-decls: quote.a: not written: it names the DLL \"My\"Lib.dll\", and a header line cannot name a file "
       "whose name holds '\"'\n"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, ExitFailure) << Joined(c.args);
    EXPECT_EQ(run.out, "") << Joined(c.args);
    // Also guards the escaping: the line end inside the DLL name has to be printed as \x0A, or the
    // message would fall into two lines.
    EXPECT_EQ(Lines(run.err).size(), 1u) << Joined(c.args) << ": " << run.err;
    // rfind with position 0 looks at the very start, so this asks whether the message begins with
    // the expected text; the reason after "damaged import library: member" is left open.
    EXPECT_EQ(run.err.rfind(c.says, 0), 0u) << Joined(c.args) << ": expected " << c.says << ", got " << run.err;
    EXPECT_FALSE(fs::exists("out.decls")) << Joined(c.args);
  }
}

TEST(CliImportLibrary, OneOfSeveralDllsIsListedButNotDeclared) {
  // mingw-w64's libvfw32.a imports from AVICAP32.DLL, AVIFIL32.DLL and
  // MSVFW32.DLL.
  const fs::path several = "/usr/i686-w64-mingw32/lib/libvfw32.a";
  // Skipped rather than failed where the package is not installed, as no fixture takes its place.
  if (!fs::exists(several)) GTEST_SKIP() << several << " is not there";
  CurrentScratchDirectory scratch;
  fs::copy_file(several, "libvfw32.a");
  const CliRun list = RunCli({"--list", "libvfw32.a"});
  EXPECT_EQ(list.exitCode, ExitSuccess) << list.err;
  // A lower bound, since the exact number depends on the installed mingw-w64.
  EXPECT_GT(Lines(list.out).size(), 100u);
  const CliRun write = RunCli({"-o", "out.decls", "libvfw32.a"});
  EXPECT_EQ(write.exitCode, ExitFailure);
  // Two of the three DLLs are named and the rest shortened to "...", in the order the tool meets
  // them and not by alphabet.
  EXPECT_EQ(write.err,
            "quarv-decls: libvfw32.a: not written: its imports come from 3 DLLs (\"AVIFIL32.DLL\", \"AVICAP32.DLL\", "
            "...), and a declarations file declares one library\n");
  EXPECT_FALSE(fs::exists("out.decls"));
}

#ifndef _WIN32

// Sets a header against the sizes stated in the import library: where they agree or no size is
// stated the header wins, and where they differ the stated size does.
TEST(CliImportLibrary, AHeaderTypesItsFunctionsWhereTheStatedSizeAgrees) {
  CurrentScratchDirectory scratch;
  CopyFixtures();
  // Scale fits, as 2 parameters make 8 bytes. lower is declared with two as well, but its import
  // states 4 bytes. Sum is cdecl without a stated size, so its three parameters are taken as they
  // are. Tick and _Under are not declared at all.
  WriteFileBytes("imports.h",
                 "int __stdcall Scale(int a, int b);\n"
                 "int __stdcall lower(int a, int b);\n"
                 "int Sum(int a, int b, int c);\n"
                 "extern int Counter;\n");
  const CliRun run = RunCli({"--header", "imports.h", "--prefix", "", "-o", "-", "libimports-k.a"});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  // lower therefore keeps the one parameter its 4 bytes allow under the default name Int1, Tick
  // has none by its size of 0, and _Under, with neither a header nor a size to go by, has the
  // default two.
  EXPECT_EQ(run.out,
            ".lib \"Imports.dll\"\r\n"
            "Scale%(a%,b%):\"Scale\"\r\n"
            "Sum%(a%,b%,c%):\"Sum\"\r\n"
            "Tick%():\"Tick\"\r\n"
            "_Under%(Int1%,Int2%):\"_Under\"\r\n"
            "lower%(Int1%):\"lower\"\r\n");
  EXPECT_NE(run.err.find("quarv-decls: libimports-k.a: \"lower\" is declared from the stack size its symbol states: "
                         "imports.h cannot type it: its import library states @4, not the 8 bytes of its parameters\n"),
            std::string::npos)
      << run.err;
  // Both the header and the library mark Counter as data; the reason reported is the one from the
  // header.
  EXPECT_NE(run.err.find("\"Counter\" is left out: it is declared as a variable"), std::string::npos) << run.err;
}

#endif
