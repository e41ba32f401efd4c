// quarv-decls --update, in-process: the user's lines kept, what changed
// told, exports added with --add-new, twins, --retarget, a file left
// untouched when up to date or when it changed meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_run.h"
#include "cli_test_files.h"
#include "command_line.h"
#include "scratch_directory.h"
#include "system_error_text.h"
#include "update_and_check.h"

namespace fs = std::filesystem;

namespace {

// HandEditedDecls with every line ended by CR LF, as an update writes it.
const std::string HandEditedDeclsAsWritten =
    ".lib \"MyLib.dll\"\r\n"
    "MylibAdd%(A%,B%):\"AddNumbers\"\r\n"
    "\r\n"
    "  MylibVersion$():\"GetVersion\"  \r\n"
    "; scale by a float\r\n"
    "MylibScale#(Value#,Factor#):\"Scale\"\r\n";

// The 5 counts every line of HandEditedDecls, the blank third one included, though a blank line
// gets no message of its own.
const std::string UnreadableNote =
    "quarv-decls: MyLib.decls:5: kept as it is, not a line this tool can read: ; scale by a float\n";

}  // namespace

// An update's report shows the export names and the lines of the file as
// they are, but for their control bytes; the file keeps its bytes.
TEST(Cli, UpdateReportShowsControlBytesAsHex) {
  CurrentScratchDirectory folder;
  // A hex escape in a C++ literal runs on through every hex digit that follows. Here '[' and the
  // closing quote end the two escapes; a letter from a to f in their place would be taken into the
  // number.
  WriteImage("Esc.dll", {"Open", "New\x1b[2J\x7f"});
  const std::string decls =
      ".lib \"Esc.dll\"\r\n"
      "EscOpen%(Int1%,Int2%):\"Open\"\r\n"
      "EscGone%(Int1%,Int2%):\"Go\x7fne\"\r\n"
      "; note\x1b[0m\r\n";
  WriteFileBytes("Esc.decls", decls);
  const CliRun run = RunCli({"--update", "Esc.decls", "Esc.dll"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err,
            "quarv-decls: Esc.decls:3: removed, as Esc.dll no longer exports \"Go\\x7Fne\": "
            "EscGone%(Int1%,Int2%):\"Go\\x7Fne\"\n"
            "quarv-decls: Esc.decls:4: kept as it is, not a line this tool can read: ; note\\x1B[0m\n"
            "quarv-decls: Esc.decls: not declared: \"New\\x1B[2J\\x7F\", which Esc.dll exports (--add-new adds it)\n");
  // The note keeps its raw 0x1B byte, so the hex form belongs to the messages alone and must not
  // reach the lines that are written back.
  EXPECT_EQ(ReadFileBytes("Esc.decls"), ".lib \"Esc.dll\"\r\nEscOpen%(Int1%,Int2%):\"Open\"\r\n; note\x1b[0m\r\n");
}

// An export whose name no declaration line can hold is named, and never
// added: its line would read back as other lines, or as another export's.
TEST(Cli, UpdateAddsNoExportWhoseNameCannotStandInALine) {
  CurrentScratchDirectory folder;
  // "Two\r\nLines" would break its declaration over two lines, and "Open(File" has a parenthesis
  // of its own before the one that opens the parameters. Open is there to show that a usable name
  // beside them is still added.
  WriteImage("Odd.dll", {"Open", "Two\r\nLines", "Open(File"});
  const std::string tell = "quarv-decls: Odd.decls: ";
  const std::string header = ".lib \"Odd.dll\"\r\n";
  for (bool addNew : {false, true}) {
    // Starting from an empty file means the update has to write the header itself, which is why
    // both expected reports begin with the header message.
    WriteFileBytes("Odd.decls", "");
    std::vector<std::string> args = {"--update", "Odd.decls", "Odd.dll"};
    // Position 2 is just behind the file name, which gives --update Odd.decls --add-new Odd.dll.
    if (addNew) args.insert(args.begin() + 2, "--add-new");
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 0) << Joined(args) << ": " << run.err;
    const std::string reason = "its name cannot stand in a declaration line";
    // The exports are told in the order the library lists them. A name that cannot be added is
    // only reported: the exit code stays 0 with and without --add-new.
    EXPECT_EQ(run.err,
              tell + "the header now names \"Odd.dll\"\n" +
                  (addNew ? tell + "added OddOpen%(Int1%,Int2%):\"Open\"\n" + tell +
                                "not added: \"Two\\x0D\\x0ALines\", as " + reason + "\n" + tell +
                                "not added: \"Open(File\", as " + reason + "\n"
                          : tell + "not declared: \"Open\", which Odd.dll exports (--add-new adds it)\n" + tell +
                                "not declared: \"Two\\x0D\\x0ALines\", which Odd.dll exports "
                                "(--add-new does not add it: " +
                                reason + ")\n" + tell +
                                "not declared: \"Open(File\", which Odd.dll exports "
                                "(--add-new does not add it: " +
                                reason + ")\n"))
        << Joined(args);
    // The header is written even when no declaration follows it, so without --add-new the file
    // ends up as that one line.
    EXPECT_EQ(ReadFileBytes("Odd.decls"), header + (addNew ? "OddOpen%(Int1%,Int2%):\"Open\"\r\n" : ""))
        << Joined(args);
  }
}

// Each case puts the same hand-edited file next to a different MyLib.dll and compares the whole
// file and the whole report. Names, types and spacing typed by hand must survive; what may change
// is the line ends, the lines of exports that are gone, and the lines added at the end.
TEST(Cli, UpdateKeepsTheUsersLinesAndTellsWhatChanged) {
  CurrentScratchDirectory folder;
  // A renamed export is not recognised as such: Scale becoming ScaleBy is one line removed and one
  // new export, so the types typed for Scale are lost. For _Fit@12, --undecorate takes the
  // parameter count from the suffix: 12 bytes at 4 each make three Int parameters.
  struct Case {
    const char* what;
    std::vector<std::string> exports;  // MyLib.dll as it is now
    std::vector<std::string> options;
    std::string expected;  // MyLib.decls afterwards
    std::string err;
  } cases[] = {
      {"unchanged library", {"AddNumbers", "GetVersion", "Scale"}, {}, HandEditedDeclsAsWritten, UnreadableNote},
      {"an export removed",
       {"AddNumbers", "GetVersion"},
       {},
       ".lib \"MyLib.dll\"\r\nMylibAdd%(A%,B%):\"AddNumbers\"\r\n\r\n  MylibVersion$():\"GetVersion\"  \r\n"
       "; scale by a float\r\n",
       UnreadableNote + "quarv-decls: MyLib.decls:6: removed, as MyLib.dll no longer exports \"Scale\": "
                        "MylibScale#(Value#,Factor#):\"Scale\"\n"},
      {"an export added",
       {"AddNumbers", "Resize", "GetVersion", "Scale"},
       {},
       HandEditedDeclsAsWritten,
       UnreadableNote +
           "quarv-decls: MyLib.decls: not declared: \"Resize\", which MyLib.dll exports (--add-new adds it)\n"},
      {"an export added, with --add-new",
       {"AddNumbers", "Resize", "GetVersion", "Scale"},
       {"--add-new"},
       HandEditedDeclsAsWritten + "MylibResize%(Int1%,Int2%):\"Resize\"\r\n",
       UnreadableNote + "quarv-decls: MyLib.decls: added MylibResize%(Int1%,Int2%):\"Resize\"\n"},
      {"an export renamed, with --add-new and a prefix",
       {"AddNumbers", "GetVersion", "ScaleBy"},
       {"--add-new", "--prefix", "my_"},
       ".lib \"MyLib.dll\"\r\nMylibAdd%(A%,B%):\"AddNumbers\"\r\n\r\n  MylibVersion$():\"GetVersion\"  \r\n"
       "; scale by a float\r\nmy_ScaleBy%(Int1%,Int2%):\"ScaleBy\"\r\n",
       UnreadableNote + "quarv-decls: MyLib.decls:6: removed, as MyLib.dll no longer exports \"Scale\": "
                        "MylibScale#(Value#,Factor#):\"Scale\"\n"
                        "quarv-decls: MyLib.decls: added my_ScaleBy%(Int1%,Int2%):\"ScaleBy\"\n"},
      {"a decorated export added, undecorated",
       {"AddNumbers", "GetVersion", "Scale", "_Fit@12"},
       {"--add-new", "--undecorate"},
       HandEditedDeclsAsWritten + "MylibFit%(Int1%,Int2%,Int3%):\"_Fit@12\"\r\n",
       UnreadableNote + "quarv-decls: MyLib.decls: added MylibFit%(Int1%,Int2%,Int3%):\"_Fit@12\"\n"},
  };
  for (const Case& c : cases) {
    // Binary mode matters on Windows, where text mode would turn each LF into CR LF and so spoil
    // the mixed line ends the case starts from.
    std::ofstream("MyLib.decls", std::ios::binary) << HandEditedDecls;
    WriteImage("MyLib.dll", c.exports);
    std::vector<std::string> args = {"--update", "MyLib.decls"};
    // The options go between the declarations file and the library, so these runs also cover
    // options that stand between the two file names.
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("MyLib.dll");
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.what;
    // The comparison is exact, so an extra message fails the case as well as a missing one. The
    // unchanged library still yields the unreadable note, and its file is still rewritten with CR
    // LF.
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(ReadFileBytes("MyLib.decls"), c.expected) << c.what;
    // Updating again changes nothing more.
    const CliRun again = RunCli(args);
    // The second report is not compared, because it rightly differs: lines removed or added by the
    // first run are no longer news. The file must stay the same, which would fail if an added line
    // were not recognised as the declaration of its export.
    EXPECT_EQ(again.exitCode, 0) << c.what << ", again: " << again.err;
    EXPECT_EQ(ReadFileBytes("MyLib.decls"), c.expected) << c.what << ", again";
  }
}

// With --undecorate an update adds a function exported by a plain name and a
// decorated twin at one address under the plain name alone, and tells of the
// twin only when the plain name gets no line either.
TEST(Cli, UpdateAddsTwinsAtOneAddressOnlyUnderThePlainName) {
  CurrentScratchDirectory folder;
  // The name at index 2, _Fit@12, is pointed at the function of index 1, Fit. That shared address
  // makes them twins; Other stays a separate function.
  WriteImageWithTwins("MyLib.dll", {"Other", "Fit", "_Fit@12"}, 1, 2);
  const std::string header = ".lib \"MyLib.dll\"\r\n";
  // The plain name's line takes its parameter count from the twin: Fit alone tells nothing, but
  // the 12 of _Fit@12 gives three Ints. In the last case Other is declared under MylibFit, the
  // very name Fit would get, so neither twin can be added and both are reported.
  struct Case {
    const char* what;
    std::string file;  // MyLib.decls before
    std::string expected;
    std::string err;
  } cases[] = {
      {"neither declared", header + "MylibOther%(A%):\"Other\"\r\n",
       header + "MylibOther%(A%):\"Other\"\r\nMylibFit%(Int1%,Int2%,Int3%):\"Fit\"\r\n",
       "quarv-decls: MyLib.decls: added MylibFit%(Int1%,Int2%,Int3%):\"Fit\"\n"},
      {"the plain name declared", header + "MylibOther%(A%):\"Other\"\r\nFit%(A%,B%,C%):\"Fit\"\r\n",
       header + "MylibOther%(A%):\"Other\"\r\nFit%(A%,B%,C%):\"Fit\"\r\n", ""},
      {"the plain name's declared name taken", header + "MylibFit$():\"Other\"\r\n",
       header + "MylibFit$():\"Other\"\r\n",
       "quarv-decls: MyLib.decls: not added: \"Fit\", as MyLib.decls:2 declares the name MylibFit already\n"
       "quarv-decls: MyLib.decls: not added: \"_Fit@12\", the same function as \"Fit\", which is not added either\n"},
  };
  for (const Case& c : cases) {
    std::ofstream("MyLib.decls", std::ios::binary) << c.file;
    const std::vector<std::string> args = {"--update", "MyLib.decls", "--add-new", "--undecorate", "MyLib.dll"};
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
    // The second case expects an empty report: a declaration of Fit covers _Fit@12 too, so the
    // twin is not told as undeclared.
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(ReadFileBytes("MyLib.decls"), c.expected) << c.what;
    // The run is repeated on a file that now declares Fit in the first case; adding _Fit@12 this
    // time would show as a changed file.
    const CliRun again = RunCli(args);
    EXPECT_EQ(again.exitCode, 0) << c.what << ", again: " << again.err;
    EXPECT_EQ(ReadFileBytes("MyLib.decls"), c.expected) << c.what << ", again";
  }
}

// A header that names another library's file is moved to the library given
// only with --retarget: without it, a mistyped library would take every
// declaration away.
TEST(Cli, UpdateMovesAFileToAnotherLibraryOnlyWithRetarget) {
  CurrentScratchDirectory folder;
  fs::create_directories("v2");
  WriteImage("v2/MyLib2.dll", {"AddNumbers"});
  // The lower-case file name is compared with headers spelled MYLIB.DLL and MyLib.DLL. Case is
  // ignored in that comparison, so neither header counts as naming another library.
  WriteImage("mylib.dll", {"AddNumbers", "Scale"});
  const std::string declarations = "MylibAdd%(A%,B%):\"AddNumbers\"\r\nMylibScale%():\"Scale\"\r\n";
  // The header is compared with the last part of the library's path, hence "MyLib2.dll" without
  // its folder here, while the removal message below gives the path as typed, v2/MyLib2.dll.
  const std::string refused =
      "quarv-decls: MyLib.decls: the header names \"MyLib.dll\", not \"MyLib2.dll\": nothing written (with "
      "--retarget, the header names \"MyLib2.dll\")\n";
  // The second case has LF line ends in its first two lines. A rewrite would turn them into CR LF,
  // so the expected bytes show that a refusal writes nothing at all. In the last case --retarget
  // keeps the header's own spelling, as it already names this library.
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> options;
    std::string library;
    int exitCode;
    std::string expected;  // the file afterwards
    std::string err;
    // clang-format off
  } cases[] = {
      {"another library", ".lib \"MyLib.dll\"\r\n" + declarations, {}, "v2/MyLib2.dll", 1,
       ".lib \"MyLib.dll\"\r\n" + declarations, refused},
      {"another library, adding", ".lib \"MyLib.dll\"\n; note\n" + declarations, {"--add-new"}, "v2/MyLib2.dll", 1,
       ".lib \"MyLib.dll\"\n; note\n" + declarations, refused},
      {"another library, retargeted", ".lib \"MyLib.dll\"\r\n" + declarations, {"--retarget"}, "v2/MyLib2.dll", 0,
       ".lib \"MyLib2.dll\"\r\nMylibAdd%(A%,B%):\"AddNumbers\"\r\n",
       "quarv-decls: MyLib.decls: the header now names \"MyLib2.dll\"\n"
       "quarv-decls: MyLib.decls:3: removed, as v2/MyLib2.dll no longer exports \"Scale\": MylibScale%():\"Scale\"\n"},
      {"the library's file in another case", ".lib \"MYLIB.DLL\"\r\n" + declarations, {}, "mylib.dll", 0,
       ".lib \"MYLIB.DLL\"\r\n" + declarations, ""},
      {"the library's file in another case, retargeted", ".lib \"MyLib.DLL\"\r\n" + declarations, {"--retarget"},
       "mylib.dll", 0, ".lib \"MyLib.DLL\"\r\n" + declarations, ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    WriteFileBytes("MyLib.decls", c.file);
    std::vector<std::string> args = {"--update", "MyLib.decls"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.library);
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err;
    // With --retarget the report gives the header change first, then the removals that follow from
    // the new library.
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(ReadFileBytes("MyLib.decls"), c.expected) << c.what;
  }
}

// A file that is already up to date is not written at all, so that what
// depends on it is not made again for nothing.
TEST(Cli, UpdateLeavesAnUpToDateFileUntouched) {
  CurrentScratchDirectory folder;
  WriteImage("MyLib.dll", {"AddNumbers"});
  // The text must be exactly what an update would write: CR LF ends, a matching header, and a line
  // for the only export. Any difference would call for a real write and defeat the test.
  std::ofstream("MyLib.decls", std::ios::binary) << ".lib \"MyLib.dll\"\r\nMylibAdd%(A%,B%):\"AddNumbers\"\r\n";
  // A time 8760 hours back cannot be mistaken for that of a fresh write, even where the file
  // system keeps times coarsely. With the current time, a write within the same tick could go
  // unseen.
  const fs::file_time_type longAgo = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  fs::last_write_time("MyLib.decls", longAgo);
  // As the file system keeps it, which may be coarser.
  const fs::file_time_type before = fs::last_write_time("MyLib.decls");
  const CliRun run = RunCli({"--update", "MyLib.decls", "MyLib.dll"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(fs::last_write_time("MyLib.decls") == before) << "the file was written";
}

// An update that cannot be done leaves the file as it was, and says why.
TEST(Cli, UpdateThatCannotBeDoneLeavesTheFileAsItWas) {
  CurrentScratchDirectory folder;
  WriteImage("MyLib.dll", {"AddNumbers"});
  WriteImage("Empty.dll", {});
  // The first library cannot be opened at all; the second opens but exports nothing. An empty
  // export list must stop the update, since otherwise every declaration would count as gone and be
  // removed.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--update", "MyLib.decls", "missing.dll"},
       "quarv-decls: missing.dll: cannot open the file: " + SystemErrorText(NoSuchFile) + "\n"},
      {{"--update", "MyLib.decls", "Empty.dll"},
       "quarv-decls: Empty.dll: nothing to declare: its export table lists no functions\n"},
  };
  // Written once for both cases, as neither may touch it. Its LF line ends help: an update that
  // went through would change them to CR LF, so even a rewrite that kept every declaration would
  // be noticed.
  std::ofstream("MyLib.decls", std::ios::binary) << HandEditedDecls;
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 1) << Joined(c.args);
    EXPECT_EQ(run.err, c.err) << Joined(c.args);
    EXPECT_TRUE(ReadFileBytes("MyLib.decls") == HandEditedDecls) << Joined(c.args) << ": MyLib.decls changed";
  }
}

// Files as users have them: every line end, a byte order mark, no content
// at all, names that are declared already.
TEST(Cli, UpdateTakesTheFilesUsersHave) {
  CurrentScratchDirectory folder;
  // Close and CLOSE differ in case alone, and declared names are compared without regard to case.
  // ToolsClose therefore blocks ToolsCLOSE, and CLOSE stays undeclared in every case below.
  WriteImage("Tools.dll", {"OpenFile", "Open", "Close", "CLOSE"});
  const std::string bom = "\xEF\xBB\xBF";
  const std::string header = ".lib \"Tools.dll\"\r\n";
  // This line gives OpenFile the name that Open would get by default, so Open cannot be added
  // beside it although no line declares that export.
  const std::string custom = "ToolsOpen%(A%):\"OpenFile\"\r\n";
  const std::string defaults =
      "ToolsOpenFile%(Int1%,Int2%):\"OpenFile\"\r\nToolsOpen%(Int1%,Int2%):\"Open\"\r\n"
      "ToolsClose%(Int1%,Int2%):\"Close\"\r\n";
  const std::string tell = "quarv-decls: Tools.decls: ";
  const std::string newHeader = tell + "the header now names \"Tools.dll\"\n";
  const std::string notDeclaredEnd = "\", which Tools.dll exports (--add-new adds it)\n";
  const std::string closeClashes =
      tell + "not added: \"CLOSE\", as Tools.decls:4, added for \"Close\", declares the name ToolsCLOSE already\n";
  // A byte order mark is kept in front of the header. A leading blank line stays when the file has
  // a header, but a file of blank lines alone counts as empty and its blanks are dropped. Without
  // --add-new, a clash is also told against a line that would be added, as with Close and CLOSE.
  struct Case {
    const char* what;
    std::string file;
    std::vector<std::string> options;
    std::string expected;  // the file afterwards
    std::string err;
    // clang-format off
  } cases[] = {
      {"a byte order mark", bom + header + defaults, {}, bom + header + defaults,
       tell + "not declared: \"CLOSE\", which Tools.dll exports (--add-new does not add it: Tools.decls:4 declares "
              "the name ToolsCLOSE already)\n"},
      {"CR line ends", "\r.lib \"Tools.dll\"\rToolsOpen%(A%):\"OpenFile\"\r",
       {"--add-new"},
       "\r\n" + header + custom + "ToolsClose%(Int1%,Int2%):\"Close\"\r\n",
       tell + "not added: \"Open\", as Tools.decls:3 declares the name ToolsOpen already\n" +
       tell + "added ToolsClose%(Int1%,Int2%):\"Close\"\n" + closeClashes},
      {"a name the file declares, shown", header + custom, {}, header + custom,
       tell + "not declared: \"Open\", which Tools.dll exports (--add-new does not add it: Tools.decls:2 declares the "
              "name ToolsOpen already)\n" +
       tell + "not declared: \"Close" + notDeclaredEnd +
       tell + "not declared: \"CLOSE\", which Tools.dll exports (--add-new does not add it: the line it adds for "
              "\"Close\" declares the name ToolsCLOSE already)\n"},
      {"an empty file", "", {}, header,
       newHeader + tell + "not declared: \"OpenFile" + notDeclaredEnd + tell + "not declared: \"Open" +
       notDeclaredEnd + tell + "not declared: \"Close" + notDeclaredEnd +
       tell + "not declared: \"CLOSE\", which Tools.dll exports (--add-new does not add it: the line it adds for "
              "\"Close\" declares the name ToolsCLOSE already)\n"},
      {"an empty file, adding", "", {"--add-new"}, header + defaults,
       newHeader + tell + "added ToolsOpenFile%(Int1%,Int2%):\"OpenFile\"\n" +
       tell + "added ToolsOpen%(Int1%,Int2%):\"Open\"\n" + tell + "added ToolsClose%(Int1%,Int2%):\"Close\"\n" +
       closeClashes},
      {"blank lines and a byte order mark, adding", bom + "\r\n \t\n", {"--add-new", "--prefix", "t_"},
       bom + header + "t_OpenFile%(Int1%,Int2%):\"OpenFile\"\r\nt_Open%(Int1%,Int2%):\"Open\"\r\n"
       "t_Close%(Int1%,Int2%):\"Close\"\r\n",
       newHeader + tell + "added t_OpenFile%(Int1%,Int2%):\"OpenFile\"\n" +
       tell + "added t_Open%(Int1%,Int2%):\"Open\"\n" + tell + "added t_Close%(Int1%,Int2%):\"Close\"\n" +
       tell + "not added: \"CLOSE\", as Tools.decls:4, added for \"Close\", declares the name t_CLOSE already\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    WriteFileBytes("Tools.decls", c.file);
    std::vector<std::string> args = {"--update", "Tools.decls"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("Tools.dll");
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(ReadFileBytes("Tools.decls"), c.expected) << c.what;
    // A second update finds nothing more to do, and the file checks.
    const CliRun again = RunCli(args);
    EXPECT_EQ(again.exitCode, 0) << c.what << ", again: " << again.err;
    EXPECT_EQ(ReadFileBytes("Tools.decls"), c.expected) << c.what << ", again";
    // An export that is not declared does not fail the check: CLOSE is missing from each of these
    // files, and the one that began empty may hold nothing but its header.
    const CliRun check = RunCli({"--check", "Tools.decls", "Tools.dll"});
    EXPECT_EQ(check.exitCode, 0) << c.what << ", checked: " << check.err;
  }
}

// The update's last step finds the file as it read it, or writes nothing:
// a line another program added meanwhile is not lost.
TEST(Cli, UpdateOfAFileChangedMeanwhileWritesNothing) {
  // RunCli would plan and write in one go, so this test calls the two steps itself and changes the
  // file between them.
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close"});
  const std::string header = ".lib \"Tools.dll\"\r\n";
  const std::string changed = "quarv-decls: Tools.decls: changed while being updated; nothing written\n";
  struct Case {
    const char* what;
    // A dash marks a missing file, since an empty string already means a file that exists with no
    // content.
    std::string meanwhile;  // the file's content between the two steps; "-" for none
    int exitCode;
    std::string expected;  // the file afterwards; "-" for none
    std::string err;
  } cases[] = {
      {"a line added", header + "ToolsMine%():\"Open\"\r\n", 1, header + "ToolsMine%():\"Open\"\r\n", changed},
      {"other bytes of the same length", ".lib \"Tools.DLL\"\r\n", 1, ".lib \"Tools.DLL\"\r\n", changed},
      {"emptied", "", 1, "", changed},
      {"removed", "-", 1, "-", changed},
      {"left as it was", header, 0, TwoNamesDecls,
       "quarv-decls: Tools.decls: added ToolsOpen%(Int1%,Int2%):\"Open\"\n"
       "quarv-decls: Tools.decls: added ToolsClose%(Int1%,Int2%):\"Close\"\n"},
  };
  for (const Case& c : cases) {
    WriteFileBytes("Tools.decls", header);
    CliRequest request;
    std::string problem;
    ASSERT_TRUE(ParseArguments({"--update", "Tools.decls", "--add-new", "Tools.dll"}, request, problem)) << problem;
    const fs::path errPath = fs::current_path() / "update-stderr.txt";
    // The mode w+b empties the file for each case, allows the report to be read back through the
    // same stream, and leaves line ends as they are written.
    std::FILE* err = std::fopen(errPath.string().c_str(), "w+b");
    ASSERT_NE(err, nullptr);
    // Declared inside the loop, so each case begins with a fresh plan and no lock left from the
    // one before.
    PlannedUpdate plan;
    // Planning reads the file and works out the new text without writing it. An assertion is used
    // because carrying out a plan that failed would tell nothing.
    ASSERT_TRUE(PlanUpdate(request, plan, err)) << c.what << ": " << ReadStream(err);
    if (c.meanwhile == "-")
      fs::remove("Tools.decls");
    else
      WriteFileBytes("Tools.decls", c.meanwhile);
    // The additions are reported only when the file is really written. Both steps share one
    // stream, and the changed cases expect nothing but the refusal, so planning must not announce
    // them early.
    const int exitCode = CarryOutUpdate(request, plan, err);
    // The report has to be read before the stream is closed, and the stream closed before its file
    // is removed, as Windows normally refuses to delete a file that is open.
    const std::string said = ReadStream(err);
    std::fclose(err);
    fs::remove(errPath);
    EXPECT_EQ(exitCode, c.exitCode) << c.what;
    EXPECT_EQ(said, c.err) << c.what;
    // A file removed in between must stay removed: the update may not bring it back from what it
    // read earlier.
    EXPECT_EQ(fs::exists("Tools.decls") ? ReadFileBytes("Tools.decls") : "-", c.expected) << c.what;
    // The lock must be given up on the refusals as well as after a successful write, and while the
    // plan still exists, not merely when it is destroyed.
    EXPECT_FALSE(plan.lock.held) << c.what << ": the lock is still held";
  }
}
