// What quarv-decls says, in-process: a failure in one line that says why, a
// wrong command line with its reason, control bytes shown as hex, --help and
// --version, and the options that --help and the README describe.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_run.h"
#include "cli_test_files.h"
#include "scratch_directory.h"

namespace fs = std::filesystem;

// Passes argument lists to RunCli and compares the exit status and the two output streams with
// what is expected. Three tests hold a table of cases and loop over it, labelling each check with
// the joined arguments so that a failing row can be told from its neighbours. Status 1 stands for
// a library or an output file that failed, 2 for a wrong command line, 0 for success. Each test
// makes its scratch directory before anything else, because the cases name their files by relative
// path. The last test holds a list of options against the command line, --help and the README.
TEST(Cli, FailuresExitNonZeroWithOneLineThatSaysWhy) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open"});
  WriteLibrariesWithoutNames();
  // A folder that already has the output's name makes the save to taken.decls fail, although
  // Tools.dll itself can be read.
  fs::create_directories("taken.decls");
  const std::string sixtyFourBit =
      "a 64-bit library (PE32+): Quarv programs are 32-bit and can call only 32-bit libraries\n";
  // Shared by the plain and the --list row of Broken.dll, so both ways of running must report the
  // same damage in the same words.
  const std::string damaged = "damaged: export name pointer table at RVA 0x90000 is in no section of the file\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the start of standard error
  } cases[] = {
      {{"missing.dll"}, "quarv-decls: missing.dll: cannot open the file: "},
      {{"text.dll"}, "quarv-decls: text.dll: not a Windows executable file: no MZ signature at file offset 0\n"},
      {{"Wide.dll"}, "quarv-decls: Wide.dll: " + sixtyFourBit},
      {{"Bare.dll"}, "quarv-decls: Bare.dll: nothing to declare: no export table: the library exports no functions\n"},
      {{"Ordinals.dll"},
       "quarv-decls: Ordinals.dll: nothing to declare: exports 2 functions by ordinal only; none has a name\n"},
      {{"Empty.dll"}, "quarv-decls: Empty.dll: nothing to declare: its export table lists no functions\n"},
      {{"Broken.dll"}, "quarv-decls: Broken.dll: " + damaged},
      {{"--list", "missing.dll"}, "quarv-decls: missing.dll: cannot open the file: "},
      {{"--list", "text.dll"}, "quarv-decls: text.dll: not a Windows executable file: "},
      {{"--list", "Wide.dll"}, "quarv-decls: Wide.dll: " + sixtyFourBit},
      {{"--list", "Broken.dll"}, "quarv-decls: Broken.dll: " + damaged},
      {{"-o", "taken.decls", "Tools.dll"}, "quarv-decls: cannot write taken.decls: "},
      {{"-o", "no/such/folder/x.decls", "Tools.dll"}, "quarv-decls: cannot write no/such/folder/x.decls: "},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    const std::string what = Joined(c.args);
    EXPECT_EQ(run.exitCode, 1) << what;
    // A message ending in ": " leaves the system's own reason open, while one ending in a newline
    // fixes the whole line. If standard error is shorter than the message, substr gives all of it
    // and the comparison fails.
    EXPECT_EQ(run.err.substr(0, c.message.size()), c.message) << what;
    // The first newline must also be the last byte, so there is exactly one line. Empty output
    // would pass here, since npos equals 0 - 1 in size_t, but the check above has already failed
    // it.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << what << ": one line, got " << run.err;
    EXPECT_EQ(run.out, "") << what;
  }
  // Without -o the output is named after the library, so a failed run on Wide.dll must not leave a
  // Wide.decls behind.
  for (const char* name : {"missing", "text", "Wide", "Bare", "Ordinals", "Empty", "Broken"})
    EXPECT_FALSE(fs::exists(std::string(name) + ".decls")) << name;
  EXPECT_TRUE(fs::is_directory("taken.decls"));
}

// A wrong command line gets its reason and where the usage is, not the
// whole usage.
TEST(Cli, BadUsageSaysWhyInOneLineAndExits2) {
  // The folder stays empty: a.dll does not exist, so these rows also show that a wrong command
  // line is reported in preference to a library that cannot be opened, which would give status 1.
  CurrentScratchDirectory folder;
  const std::string listTakesNoMore = "--list takes no -o, -d, --prefix, --undecorate or --add-new";
  struct Case {
    std::vector<std::string> args;
    // Only the words between the program's name and the hint about --help; the loop adds both.
    std::string reason;
  } cases[] = {
      {{}, "no library given"},
      {{"-o", "x", "a.dll", "b.dll"}, "-o takes one library; -d FOLDER takes many"},
      {{"-o", "x", "-d", "folder", "a.dll"}, "-o and -d go one at a time"},
      {{"-d", "folder"}, "no library given"},
      {{"--list", "--prefix", "p", "a.dll"}, listTakesNoMore},
      {{"--list", "--undecorate", "a.dll"}, listTakesNoMore},
      {{"--update", "a.decls"}, "no library given"},
      {{"--update", "a.decls", "a.dll", "b.dll"}, "--update takes one library"},
      {{"--update", "a.decls", "-o", "x", "a.dll"}, "--update writes FILE itself: no -o or -d"},
      {{"--update", "a.decls", "--prefix", "p", "a.dll"}, "--prefix and --undecorate go with --add-new in an update"},
      {{"--update", "a.decls", "--check", "a.decls", "a.dll"}, "--update or --check given twice"},
      {{"--update", "a.decls", "--list", "a.dll"}, "--list, --update and --check go one at a time"},
      {{"--check", "a.decls", "--add-new", "a.dll"}, "--check takes FILE and LIBRARY only"},
      {{"--check", "a.decls", "a.dll", "b.dll"}, "--check takes one library"},
      {{"--check"}, "option --check needs a value"},
      {{"--add-new", "a.dll"}, "--add-new goes with --update"},
      {{"--retarget", "a.dll"}, "--retarget goes with --update"},
      {{"--retarget", "-o", "a.decls", "a.dll"}, "--retarget goes with --update"},
      {{"--list", "--retarget", "a.dll"}, "--retarget goes with --update"},
      {{"--check", "a.decls", "--retarget", "a.dll"}, "--retarget goes with --update"},
      {{"-o"}, "option -o needs a value"},
      {{"--prefix"}, "option --prefix needs a value"},
      {{"-x", "a.dll"}, "unknown option -x"},
      {{"--frobnicate", "a.dll"}, "unknown option --frobnicate"},
      {{"--list", "-o", "x", "a.dll"}, listTakesNoMore},
      {{"-o", "x", "-o", "y", "a.dll"}, "-o given twice"},
      {{"--typed-only", "a.dll"}, "--typed-only goes with --header"},
      {{"--windows-headers", "/usr/i686-w64-mingw32/include", "a.dll"}, "--windows-headers goes with --header"},
      {{"--header", "a.h", "--windows-headers", "a", "--windows-headers", "b", "a.dll"},
       "--windows-headers given twice"},
      {{"--header", "a.h", "a.dll", "--windows-headers"}, "option --windows-headers needs a value"},
      {{"--only", "names.txt", "--list", "a.dll"}, "--only and --typed-only go with writing declarations"},
      {{"--update", "a.decls", "--only", "names.txt", "a.dll"}, "--only and --typed-only go with writing declarations"},
      {{"--update", "a.decls", "--header", "a.h", "--typed-only", "a.dll"},
       "--only and --typed-only go with writing declarations"},
      {{"--only", "a.txt", "--only", "b.txt", "a.dll"}, "--only given twice"},
      {{"--only"}, "option --only needs a value"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    const std::string what = Joined(c.args);
    EXPECT_EQ(run.exitCode, 2) << what;
    // Compared whole, not by its start, so any usage text after the hint fails the row. For -x the
    // expected text is "quarv-decls: unknown option -x", then the hint on a second line.
    EXPECT_EQ(run.err, "quarv-decls: " + c.reason + "\nTry 'quarv-decls --help'\n") << what;
    EXPECT_EQ(run.out, "") << what;
  }
}

// Control bytes from a path, an option or an export name would act on the
// terminal: a message shows each as \xNN, and only those.
TEST(Cli, MessagesShowControlBytesAsHex) {
  CurrentScratchDirectory folder;
  // The row that saves to no/such needs a library that can be read, so that the failure is about
  // the output path.
  WriteImage("Tools.dll", {"Open"});
  // The arguments hold raw bytes, while the doubled backslashes in err stand for visible text:
  // byte 0x07 goes in and the four characters \x07 come out. Byte 0xE4 is above 0x7F and must come
  // out unchanged.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // the start of standard error
  } cases[] = {
      {{"bell\a tab\t line\n end\x1f.dll"},
       1,
       "quarv-decls: bell\\x07 tab\\x09 line\\x0A end\\x1F.dll: cannot open the file: "},
      {{"--list", "esc\x1b[2J del\x7f \xE4.dll"},
       1,
       "quarv-decls: esc\\x1B[2J del\\x7F \xE4.dll: cannot open the file: "},
      {{"-o", "no/such\x1b/x\r.decls", "Tools.dll"}, 1, "quarv-decls: cannot write no/such\\x1B/x\\x0D.decls: "},
      {{"--frob\x1b[0m", "Tools.dll"}, 2, "quarv-decls: unknown option --frob\\x1B[0m\nTry 'quarv-decls --help'\n"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    const std::string what = Joined(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << what;
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << what;
    // A newline inside a path must appear as \x0A, so it adds nothing to this count: one line for
    // a failure, two for a wrong command line, its reason and the hint.
    const std::size_t lines = static_cast<std::size_t>(std::count(run.err.begin(), run.err.end(), '\n'));
    EXPECT_EQ(lines, c.exitCode == 2 ? 2u : 1u) << what << ": " << run.err;
    EXPECT_EQ(run.err.back(), '\n') << what;
    // Newlines are exempt because they end the message's own lines; the count above covers them.
    // The cast matters where char is signed: 0xE4 would be -28, below 0x20, and be taken for a
    // control byte.
    const auto control = std::find_if(run.err.begin(), run.err.end(), [](char byte) {
      return byte != '\n' && (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F);
    });
    EXPECT_TRUE(control == run.err.end()) << what << ": a control byte in " << run.err;
  }
}

TEST(Cli, HelpAndVersion) {
  CurrentScratchDirectory folder;
  const CliRun help = RunCli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(help.out.rfind("Usage: quarv-decls", 0), 0u) << help.out;
  const CliRun version = RunCli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("quarv-decls ", 0), 0u) << version.out;
}

#ifdef QUARV_ORDINAL_ONLY_LIBRARY
// The same message as for Ordinals.dll above, here from a library the build supplies; the test
// exists only when the build defines its path. The text is searched for, not compared whole,
// because that path comes before it.
TEST(Cli, LibraryExportingByOrdinalOnlyCannotBeDeclared) {
  CurrentScratchDirectory folder;
  const CliRun run = RunCli({QUARV_ORDINAL_ONLY_LIBRARY});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("nothing to declare: exports 2 functions by ordinal only; none has a name"), std::string::npos)
      << run.err;
}
#endif

// Every option is taken by the command line and described both by --help
// and by the README.
TEST(Cli, HelpAndReadmeDescribeEveryOption) {
  CurrentScratchDirectory folder;
  const std::string help = RunCli({"--help"}).out;
  const std::string readme = ReadFileBytes(fs::path(QUARV_SOURCE_DIR) / "README.md");
  // Stops here, since with an empty README each option below would fail for the same reason.
  ASSERT_FALSE(readme.empty()) << "no README.md in " << QUARV_SOURCE_DIR;
  // Kept by hand: an option gets these three checks only once it is added here.
  for (const char* option : {"-o", "-d", "--prefix", "--undecorate", "--list", "--update", "--add-new", "--retarget",
                             "--check", "--header", "-I", "-D", "--force", "--help", "--version"}) {
    // Given alone, an option may still fail, as -o does for want of a value; only being unknown
    // counts.
    EXPECT_EQ(RunCli({option}).err.find("unknown option"), std::string::npos) << option;
    // The two spaces before and one after keep -d from matching inside --add-new, and require
    // --help to set each option off that way.
    EXPECT_NE(help.find(std::string("  ") + option + " "), std::string::npos) << option << " not in --help";
    // No closing backtick is asked for, so an option written together with its value matches too.
    EXPECT_NE(readme.find(std::string("`") + option), std::string::npos) << option << " not in README.md";
  }
}
