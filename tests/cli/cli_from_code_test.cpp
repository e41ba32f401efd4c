// quarv-decls --from-code: parameter counts from a library's own machine
// code, in-process. The same cases run in both builds: the Windows program
// under Wine writes the same bytes as the native one.
//
// FromCode.dll (tests/fixtures/from_code.c, built -O1) holds, in table order:
//   Add@8      stdcall: ret 8                     -> stdcall 8
//   Counter    a variable in .data                -> data
//   Differ     ret 4 on one path, ret 8 on another -> unknown
//   Format     va_start: lea of the second slot   -> unknown (address taken)
//   Forwarded  forwarder to MYLIB.AddNumbers, which reads [esp+4] and
//              [esp+8] and returns with ret       -> reads 2 (MyLib.dll beside)
//   Halt       jmp to itself                      -> unknown (no return)
//   Jump       jmp *%eax                          -> unknown (indirect jump)
//   Missing    forwarder to Absent.Thing          -> unknown (no such library)
//   Scale@4    stdcall of three ints: ret 12      -> stdcall 12
//   Sum        cdecl, reads [esp+4..esp+12]: ret  -> reads 3
//   Version    mov $3,%eax; ret                   -> none
// Every function of Typed.dll is `mov $N,%eax; ret`: none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_run.h"
#include "export_reader.h"
#include "text_lines.h"

#include "windows_path.h"
#ifdef _WIN32
#include "wine.h"
#endif

namespace fs = std::filesystem;

namespace {

// The verdict constants hold the text that --list --from-code prints after an export's tab. The
// tests compare whole output, so a changed word in the program's message has to be changed here
// too.
const std::string DifferVerdict = "unknown: its returns pop 4 and 8 bytes";
const std::string FormatVerdict = "unknown: it takes an argument's address";
const std::string HaltVerdict = "unknown: no path of it returns";
// No test puts an Absent.dll in its folder, so this verdict for the forwarder Missing holds
// whether or not MyLib.dll was copied.
const std::string MissingVerdict = "unknown: Absent.dll is not beside it";

// Jump's verdict: its jmp is its second instruction, after 4 bytes, named
// by its RVA.
std::string JumpVerdict(const std::string& library) {
  // The address is read from the library itself, so a fixture rebuilt with another layout needs no
  // edit here. The file must therefore already be in place when this is called.
  const ExportReadResult exports = ReadExportNameListWithAddresses(library);
  // Names and addresses are parallel lists: the position found among the names is the index into
  // the addresses. If Jump were not found, the index would be the number of names.
  const auto jump = std::find(exports.names.begin(), exports.names.end(), "Jump");
  // The longest text is 0x, eight hex digits and the closing null, 11 characters in all, so 16 is
  // enough for a 32-bit address.
  char at[16];
  std::snprintf(at, sizeof at, "0x%X", exports.addresses.at(jump - exports.names.begin()) + 4);
  return std::string("unknown: an indirect jump (jmp eax) at RVA ") + at;
}

// What the run says last of FromCode.dll with MyLib.dll beside it.
const std::string FromCodeSummary =
    "quarv-decls: FromCode.dll: the code of its 11 exports: 2 stdcall, 1 none, 2 reads, 1 data, 5 unknown "
    "(returns that differ: 1, no return: 1, an indirect jump: 1, a library not found: 1, an argument's address "
    "taken: 1)";
// Standard error carries this line whenever Counter would have been declared. A run that has
// chosen other exports or other options still words it the same way.
const std::string CounterNoLine =
    "quarv-decls: FromCode.dll: \"Counter\" gets no line: its address is in no executable section: it is data, not "
    "a function: a call would jump into its data";

// The fixture libraries in the current folder, as a user would name them;
// MyLib.dll only when `withMyLib`, for the forwarder into it.
void CopyFromCodeFixtures(bool withMyLib = true) {
  // fs::copy_file without options throws if the target exists, so this can be called once per
  // folder, and the current folder must already be a fresh one.
  fs::copy_file(QUARV_FROM_CODE_LIBRARY, "FromCode.dll");
  if (withMyLib) fs::copy_file(QUARV_SAMPLE_LIBRARY, "MyLib.dll");
}

// Gives the exact bytes expected of a written declarations file: each line, the last one included,
// ends in carriage return and line feed. An empty list gives an empty string.
std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

// Compares the complete listing of each case, so the order of the exports, the tab between name
// and verdict and the line ends are all checked along with the verdicts.
TEST(CliFromCode, ListsEachExportWithWhatItsCodeSays) {
  CurrentScratchDirectory scratch;
  CopyFromCodeFixtures();
  fs::copy_file(QUARV_TYPED_LIBRARY, "Typed.dll");
  // This folder gets FromCode.dll but no MyLib.dll, while the current folder has both. It shows
  // that a forwarder is looked up beside the library being read and not in the folder the program
  // runs in.
  fs::create_directory("alone");
  fs::copy_file(QUARV_FROM_CODE_LIBRARY, "alone/FromCode.dll");
  std::string typedNone;
  // The expected text is built from the plain listing, so the export names of Typed.dll need not
  // be repeated here. Only the verdict added to each name is then under test.
  for (const std::string& line : Lines(RunCli({"--list", "Typed.dll"}).out)) typedNone += line + "\tnone\n";
  // Without this count an empty plain listing would make the expected text empty as well, and the
  // typed cases would prove little.
  ASSERT_EQ(Lines(typedNone).size(), 33u);
  // The table calls JumpVerdict while it is being initialised, so it has to stand below the copies
  // of both FromCode.dll files. With two libraries, each block opens with an empty line and the
  // library's name, as the last case spells out.
  const struct Case {
    const char* what;
    std::vector<std::string> libraries;
    std::string expected;
  } cases[] = {
      {"the fixture, its forwarder led into MyLib.dll though it names MYLIB",
       {"FromCode.dll"},
       "Add@8\tstdcall 8\nCounter\tdata\nDiffer\t" + DifferVerdict + "\nFormat\t" + FormatVerdict +
           "\nForwarded\treads 2\nHalt\t" + HaltVerdict + "\nJump\t" + JumpVerdict("FromCode.dll") + "\nMissing\t" +
           MissingVerdict + "\nScale@4\tstdcall 12\nSum\treads 3\nVersion\tnone\n"},
      {"the forwarder's library not beside it",
       {"alone/FromCode.dll"},
       "Add@8\tstdcall 8\nCounter\tdata\nDiffer\t" + DifferVerdict + "\nFormat\t" + FormatVerdict +
           "\nForwarded\tunknown: MYLIB.dll is not beside it\nHalt\t" + HaltVerdict + "\nJump\t" +
           JumpVerdict("alone/FromCode.dll") + "\nMissing\t" + MissingVerdict +
           "\nScale@4\tstdcall 12\nSum\treads 3\nVersion\tnone\n"},
      {"cdecl functions that read their arguments",
       {"MyLib.dll"},
       "AddNumbers\treads 2\nGetVersion\tnone\nScale\treads 2\n"},
      {"the typed fixture", {"Typed.dll"}, typedNone},
      {"two libraries, each under its name",
       {"MyLib.dll", "Typed.dll"},
       "\nMyLib.dll:\nAddNumbers\treads 2\nGetVersion\tnone\nScale\treads 2\n\nTyped.dll:\n" + typedNone},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--list", "--from-code"};
    // The libraries follow the options in the order the case gives them, and the output is
    // expected in that same order.
    args.insert(args.end(), c.libraries.begin(), c.libraries.end());
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, ExitSuccess) << c.what << ": " << run.err;
    // An unknown verdict is a normal result of a listing: it goes to standard output, the exit
    // code stays a success and nothing is said on standard error.
    EXPECT_EQ(run.err, "") << c.what;
    EXPECT_EQ(run.out, c.expected) << c.what;
  }
}

// A library that gives nothing is told as it is without --from-code.
TEST(CliFromCode, ALibraryThatCannotBeReadFailsAsWithoutIt) {
  // Each argument list is run twice, with and without the option, and the two runs are compared
  // with each other. The wording of the errors is thus left to other tests.
  CurrentScratchDirectory scratch;
  // Text.dll exists but is no library, while Absent.dll is deliberately not created, so both an
  // unreadable and a missing input are covered, each for listing and for writing.
  WriteFileBytes("Text.dll", std::string("not a library"));
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"--list", "Text.dll"},
           std::vector<std::string>{"-o", "-", "Text.dll"},
           std::vector<std::string>{"--list", "Absent.dll"},
           std::vector<std::string>{"-o", "-", "Absent.dll"},
       }) {
    const CliRun without = RunCli(args);
    std::vector<std::string> withArgs = args;
    // The option goes in front, since at the end it would follow the library's name and between -o
    // and its value it would be taken apart from them.
    withArgs.insert(withArgs.begin(), "--from-code");
    const CliRun with = RunCli(withArgs);
    EXPECT_EQ(with.exitCode, without.exitCode) << Joined(withArgs);
    // Equal exit codes alone would also hold if both runs succeeded, so failure is asked for
    // separately.
    EXPECT_NE(with.exitCode, ExitSuccess) << Joined(withArgs);
    EXPECT_EQ(with.err, without.err) << Joined(withArgs);
    EXPECT_EQ(with.out, without.out) << Joined(withArgs);
  }
}

// Follows the counts into written declarations. Add@8 pops 8 bytes and gets two parameters, Sum
// reads three, Version gets an empty list, and an unknown such as Halt falls back to Int1%,Int2%.
// Counter is left out and reported.
TEST(CliFromCode, WritesTheCountsTheCodeGivesAndNoLineForData) {
  CurrentScratchDirectory scratch;
  CopyFromCodeFixtures();
  // Counter is named on purpose: choosing a data export does not bring its line back, it only
  // brings the message about it. The other two show one counted list and one empty list.
  WriteFileBytes("names.txt", std::string("Sum\nCounter\nVersion\n"));
  const std::string header = ".lib \"FromCode.dll\"";
  // Each case gives the whole file and the whole of standard error in order. Under --undecorate
  // Add@8 raises no message because 8 bytes agree with its code, while Scale@4 does, 4 against 12.
  // With --only, 11 exports less the 3 named leaves 8 out, yet the summary still counts all 11.
  const struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> lines;
    std::vector<std::string> err;
  } cases[] = {
      {"the counts",
       {},
       {header, "FromcodeAdd@8%(Int1%,Int2%):\"Add@8\"", "FromcodeDiffer%(Int1%,Int2%):\"Differ\"",
        "FromcodeFormat%(Int1%,Int2%):\"Format\"", "FromcodeForwarded%(Int1%,Int2%):\"Forwarded\"",
        "FromcodeHalt%(Int1%,Int2%):\"Halt\"", "FromcodeJump%(Int1%,Int2%):\"Jump\"",
        "FromcodeMissing%(Int1%,Int2%):\"Missing\"", "FromcodeScale@4%(Int1%,Int2%,Int3%):\"Scale@4\"",
        "FromcodeSum%(Int1%,Int2%,Int3%):\"Sum\"", "FromcodeVersion%():\"Version\""},
       {CounterNoLine, FromCodeSummary}},
      {"undecorated: the code wins over the decoration, and says so",
       {"--undecorate", "--prefix", "fc"},
       {header, "fcAdd%(Int1%,Int2%):\"Add@8\"", "fcDiffer%(Int1%,Int2%):\"Differ\"",
        "fcFormat%(Int1%,Int2%):\"Format\"", "fcForwarded%(Int1%,Int2%):\"Forwarded\"", "fcHalt%(Int1%,Int2%):\"Halt\"",
        "fcJump%(Int1%,Int2%):\"Jump\"", "fcMissing%(Int1%,Int2%):\"Missing\"",
        "fcScale%(Int1%,Int2%,Int3%):\"Scale@4\"", "fcSum%(Int1%,Int2%,Int3%):\"Sum\"", "fcVersion%():\"Version\""},
       {CounterNoLine,
        "quarv-decls: FromCode.dll: \"Scale@4\": its decoration says 4 bytes of parameters; its code takes 12 bytes "
        "off the stack: declared from its code with 3 parameters",
        FromCodeSummary}},
      {"a chosen few, the data one among them",
       {"--only", "names.txt"},
       {header, "FromcodeSum%(Int1%,Int2%,Int3%):\"Sum\"", "FromcodeVersion%():\"Version\""},
       {CounterNoLine, "quarv-decls: FromCode.dll: 8 of its 11 exports left out: 8 not named in names.txt",
        FromCodeSummary}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--from-code"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // These three must stay last and in this order: the output name is replaced further down by
    // its place, second from the end.
    args.insert(args.end(), {"-o", "out.decls", "FromCode.dll"});
    // A file left by the case before could otherwise be compared in place of one this run failed
    // to write. Removing a file that is not there is no error.
    fs::remove("out.decls");
    const CliRun run = RunCli(args);
    ASSERT_EQ(run.exitCode, ExitSuccess) << c.what << ": " << run.err;
    // The file is compared as bytes, so a lost carriage return or a missing last line end fails
    // the test.
    EXPECT_EQ(ReadFileBytes("out.decls"), CrLf(c.lines)) << c.what;
    EXPECT_EQ(Lines(run.err), c.err) << c.what;
    // Standard output gets the same bytes.
    args[args.size() - 2] = "-";
    // The same argument list is used again with only the output name changed, so any difference in
    // the text comes from the destination.
    const CliRun toOutput = RunCli(args);
    EXPECT_EQ(toOutput.exitCode, ExitSuccess) << c.what << ": " << toOutput.err;
    EXPECT_EQ(toOutput.out, CrLf(c.lines)) << c.what;
  }

  // Several libraries: each file and each last word its own.
  fs::create_directory("out");
  // With -d each library gets a file named after it, .dll becoming .decls, inside a folder that
  // was created beforehand.
  const CliRun several = RunCli({"--from-code", "-d", "out", "MyLib.dll", "FromCode.dll"});
  ASSERT_EQ(several.exitCode, ExitSuccess) << several.err;
  EXPECT_EQ(ReadFileBytes("out/MyLib.decls"),
            CrLf({".lib \"MyLib.dll\"", "MylibAddNumbers%(Int1%,Int2%):\"AddNumbers\"",
                  "MylibGetVersion%():\"GetVersion\"", "MylibScale%(Int1%,Int2%):\"Scale\""}));
  // The first case can be reused because it ran without options too: the result for one library
  // must not depend on another being read before it.
  EXPECT_EQ(ReadFileBytes("out/FromCode.decls"), CrLf(cases[0].lines));
  // The messages come in the order of the libraries. MyLib.dll has no unknown export, so its
  // summary ends without the list of reasons in brackets that FromCode.dll's has.
  EXPECT_EQ(Lines(several.err),
            (std::vector<std::string>{
                "quarv-decls: MyLib.dll: the code of its 3 exports: 0 stdcall, 1 none, 2 reads, 0 data, 0 unknown",
                CounterNoLine, FromCodeSummary}));
}

// When the choice leaves only data, the run fails and no output file is created, not even one
// holding just the header line.
TEST(CliFromCode, ALibraryOfDataAloneWritesNothing) {
  CurrentScratchDirectory scratch;
  CopyFromCodeFixtures();
  WriteFileBytes("data.txt", std::string("Counter\n"));
  const CliRun run = RunCli({"--from-code", "--only", "data.txt", "-o", "out.decls", "FromCode.dll"});
  EXPECT_EQ(run.exitCode, ExitFailure) << run.err;
  EXPECT_FALSE(fs::exists("out.decls"));
  // Only the last line is checked, since other messages may come before it.
  EXPECT_EQ(Lines(run.err).back(), "quarv-decls: FromCode.dll: nothing written: every export it would declare is data");
}

// An update changes a line only if it still has the default kind of list and the code gives
// another count. Here Sum goes from two parameters to three and Version from one to none.
TEST(CliFromCode, UpdateCountsOnlyUntypedLinesThatDifferFromTheCode) {
  CurrentScratchDirectory scratch;
  CopyFromCodeFixtures();
  // These lines must come through unchanged. Scale@4 is the telling one: its code pops 12 bytes
  // and the line has one parameter, but the name factor marks it as typed, so it stays.
  const std::vector<std::string> kept = {
      ".lib \"FromCode.dll\"",
      "FromcodeAdd@8%(Int1%,Int2%):\"Add@8\"",      // the code's count already
      "FromcodeScale@4%(factor%):\"Scale@4\"",      // typed by hand
      "FromcodeHalt%(Int1%,Int2%):\"Halt\"",        // the code does not say
      "FromcodeCounter%(Int1%,Int2%):\"Counter\"",  // data, but the user's line
  };
  std::vector<std::string> old = kept;
  old.insert(old.end(), {"FromcodeSum%(Int1%,Int2%):\"Sum\"", "  FromcodeVersion%(Int1%):\"Version\""});
  std::vector<std::string> updated = kept;
  // Version's two leading spaces are in both lists: the update must replace the parameter list and
  // leave the line's indentation alone.
  updated.insert(updated.end(), {"FromcodeSum%(Int1%,Int2%,Int3%):\"Sum\"", "  FromcodeVersion%():\"Version\""});
  const std::string notDeclared = "quarv-decls: FromCode.decls: not declared: ";
  const std::string added = "quarv-decls: FromCode.decls: added ";
  // Both cases start from the same old file. Differ, Format, Forwarded, Jump and Missing are the
  // exports it lacks: without --add-new they are only reported, with it they are added. Halt and
  // Counter are in neither list because the file already has their lines.
  const struct Case {
    const char* what;
    std::vector<std::string> options;
    std::vector<std::string> lines;
    std::vector<std::string> err;
  } cases[] = {
      {"update",
       {},
       updated,
       {"quarv-decls: FromCode.decls:5: FromCode.dll: \"Counter\" keeps its line, though its address is in no "
        "executable section: it is data, not a function: a call would jump into its data",
        "quarv-decls: FromCode.decls:6: counted from its code: FromcodeSum%(Int1%,Int2%,Int3%):\"Sum\"",
        "quarv-decls: FromCode.decls:7: counted from its code:   FromcodeVersion%():\"Version\"",
        notDeclared + "\"Differ\", which FromCode.dll exports (--add-new adds it)",
        notDeclared + "\"Format\", which FromCode.dll exports (--add-new adds it)",
        notDeclared + "\"Forwarded\", which FromCode.dll exports (--add-new adds it)",
        notDeclared + "\"Jump\", which FromCode.dll exports (--add-new adds it)",
        notDeclared + "\"Missing\", which FromCode.dll exports (--add-new adds it)", FromCodeSummary}},
      {"adding new exports with their counts",
       {"--add-new"},
       [&] {
         // New lines go to the end of the file in the library's table order. Forwarded has two
         // parameters because its target reads two, while the other four get the default list, as
         // their code does not say.
         std::vector<std::string> lines = updated;
         lines.insert(lines.end(),
                      {"FromcodeDiffer%(Int1%,Int2%):\"Differ\"", "FromcodeFormat%(Int1%,Int2%):\"Format\"",
                       "FromcodeForwarded%(Int1%,Int2%):\"Forwarded\"", "FromcodeJump%(Int1%,Int2%):\"Jump\"",
                       "FromcodeMissing%(Int1%,Int2%):\"Missing\""});
         return lines;
       }(),
       {"quarv-decls: FromCode.decls:5: FromCode.dll: \"Counter\" keeps its line, though its address is in no "
        "executable section: it is data, not a function: a call would jump into its data",
        "quarv-decls: FromCode.decls:6: counted from its code: FromcodeSum%(Int1%,Int2%,Int3%):\"Sum\"",
        "quarv-decls: FromCode.decls:7: counted from its code:   FromcodeVersion%():\"Version\"",
        added + "FromcodeDiffer%(Int1%,Int2%):\"Differ\"", added + "FromcodeFormat%(Int1%,Int2%):\"Format\"",
        added + "FromcodeForwarded%(Int1%,Int2%):\"Forwarded\"", added + "FromcodeJump%(Int1%,Int2%):\"Jump\"",
        added + "FromcodeMissing%(Int1%,Int2%):\"Missing\"", FromCodeSummary}},
  };
  for (const Case& c : cases) {
    // --update rewrites its file in place, so it has to be put back before each case, or the
    // second would start from the first one's result.
    WriteFileBytes("FromCode.decls", CrLf(old));
    std::vector<std::string> args = {"--update", "FromCode.decls", "--from-code"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("FromCode.dll");
    const CliRun run = RunCli(args);
    ASSERT_EQ(run.exitCode, ExitSuccess) << c.what << ": " << run.err;
    EXPECT_EQ(ReadFileBytes("FromCode.decls"), CrLf(c.lines)) << c.what;
    // Comparing the whole list also proves what is not said: no message may appear for Add@8,
    // Scale@4 or Halt.
    EXPECT_EQ(Lines(run.err), c.err) << c.what;
  }

  // Data is never added: a file that lacks its line does not get one.
  WriteFileBytes("Data.decls", CrLf({".lib \"FromCode.dll\"", "FromcodeSum%(Int1%,Int2%,Int3%):\"Sum\""}));
  // This file has no Counter line, unlike the one above, so --add-new meets the data export as a
  // candidate for adding.
  const CliRun addNew = RunCli({"--update", "Data.decls", "--from-code", "--add-new", "FromCode.dll"});
  ASSERT_EQ(addNew.exitCode, ExitSuccess) << addNew.err;
  // The name is searched for with its quotes, as it would stand at the end of a declaration. The
  // message is then checked as well, so the omission is known to be reported.
  EXPECT_EQ(ReadFileBytes("Data.decls").find("\"Counter\""), std::string::npos);
  EXPECT_NE(addNew.err.find("quarv-decls: Data.decls: not added: \"Counter\", as its address is in no executable "
                            "section: it is data, not a function\n"),
            std::string::npos)
      << addNew.err;
}

// The check weighs bytes, not names or types: a declaration's parameters count 4 bytes each and
// must add up to what the code pops. Two for Add@8 make 8 and pass, one makes 4 and fails.
TEST(CliFromCode, CheckFailsEachDeclarationThatTakesOtherBytesThanItsCode) {
  CurrentScratchDirectory scratch;
  CopyFromCodeFixtures();
  // Lines the check does not hold against the code: it pops nothing (any
  // count may be cdecl), or it does not say.
  const std::vector<std::string> notCompared = {
      "FromcodeSum%(Int1%,Int2%,Int3%,Int4%,Int5%):\"Sum\"",
      "FromcodeVersion%(Int1%):\"Version\"",
      "FromcodeHalt%(a%,b%,c%):\"Halt\"",
  };
  const std::string notComparedCount = "; 2 whose code pops nothing, 1 whose code does not say";
  // An empty fault means the check must succeed. The compared text always speaks of 4
  // declarations, the case's own and the three fixed ones, of which only the first is compared.
  const struct Case {
    const char* what;
    std::string line;  // the line 2 of the file, before those not compared
    std::string fault;
    std::string compared;
  } cases[] = {
      {"right", "FromcodeAdd@8%(a%,b%):\"Add@8\"", "", "1 of 4 declarations compared with their code, 0 differ"},
      {"right, any suffix", "FromcodeScale@4#(a$,b#,c%):\"Scale@4\"", "",
       "1 of 4 declarations compared with their code, 0 differ"},
      {"too few", "FromcodeAdd@8%(Int1%):\"Add@8\"",
       "FromCode.decls:2: FromcodeAdd@8%(Int1%):\"Add@8\": declares 1 parameter (4 bytes); its code takes 8 bytes "
       "off the stack",
       "1 of 4 declarations compared with their code, 1 differ"},
      {"none at all", "FromcodeAdd@8%():\"Add@8\"",
       "FromCode.decls:2: FromcodeAdd@8%():\"Add@8\": declares no parameters (0 bytes); its code takes 8 bytes off "
       "the stack",
       "1 of 4 declarations compared with their code, 1 differ"},
      {"as the decoration says", "FromcodeScale@4%(Int1%):\"Scale@4\"",
       "FromCode.decls:2: FromcodeScale@4%(Int1%):\"Scale@4\": declares 1 parameter (4 bytes); its code takes 12 "
       "bytes off the stack",
       "1 of 4 declarations compared with their code, 1 differ"},
      {"too many", "FromcodeScale@4%(a%,b%,c%,d%):\"Scale@4\"",
       "FromCode.decls:2: FromcodeScale@4%(a%,b%,c%,d%):\"Scale@4\": declares 4 parameters (16 bytes); its code "
       "takes 12 bytes off the stack",
       "1 of 4 declarations compared with their code, 1 differ"},
      {"data", "FromcodeCounter%():\"Counter\"",
       "FromCode.decls:2: FromcodeCounter%():\"Counter\": its address is in no executable section: it is data, not "
       "a function: a call would jump into its data",
       "1 of 4 declarations compared with their code, 1 differ"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = {".lib \"FromCode.dll\"", c.line};
    lines.insert(lines.end(), notCompared.begin(), notCompared.end());
    WriteFileBytes("FromCode.decls", CrLf(lines));
    const CliRun run = RunCli({"--check", "FromCode.decls", "--from-code", "FromCode.dll"});
    std::vector<std::string> expected;
    if (!c.fault.empty()) expected.push_back("quarv-decls: " + c.fault);
    // The summary comes after the fault, if there is one, and is printed for a passing check too.
    expected.push_back("quarv-decls: FromCode.dll: " + c.compared + notComparedCount);
    // One differing declaration is enough to fail the run. The case with data fails as well,
    // though its declaration has no parameters to count.
    EXPECT_EQ(run.exitCode, c.fault.empty() ? ExitSuccess : ExitFailure) << c.what << ": " << run.err;
    EXPECT_EQ(Lines(run.err), expected) << c.what;
    // Without --from-code every one of them passes.
    const CliRun names = RunCli({"--check", "FromCode.decls", "FromCode.dll"});
    // This shows that the faults above come from reading the code: the same file names only real
    // exports, and the check by names accepts it.
    EXPECT_EQ(names.exitCode, ExitSuccess) << c.what << ": " << names.err;
  }
}

#ifndef _WIN32

// The header's prototype stands where the code does not contradict it.
TEST(CliFromCode, TheHeaderIsUsedOnlyWhereItsStackSizeIsWhatTheCodePops) {
  // The five prototypes cover agreement, contradiction and silence. Add, Sum and Format keep the
  // header's parameter names, while Scale and Version lose theirs to the code's count.
  CurrentScratchDirectory scratch;
  CopyFromCodeFixtures();
  WriteFileBytes("from_code.h", std::string("int __stdcall Add(int a, int b);\n"      // stdcall 8, as the code
                                            "int Scale(int factor);\n"                // cdecl over ret 12
                                            "int Sum(int a, int b, int c);\n"         // cdecl, reads 3
                                            "int __stdcall Version(int x);\n"         // stdcall 4 over ret
                                            "int Format(const char* format, ...);\n"  // the code does not say
                                            ));
  const CliRun run = RunCli({"--from-code", "--header", "from_code.h", "-o", "-", "FromCode.dll"});
  ASSERT_EQ(run.exitCode, ExitSuccess) << run.err;
  // The header's names show where it was used: a%,b% for Add and format$ for Format, against
  // Int1%,Int2%,Int3% for Scale@4. Exports without a prototype are declared as they would be with
  // no header.
  EXPECT_EQ(run.out,
            CrLf({".lib \"FromCode.dll\"", "FromcodeAdd@8%(a%,b%):\"Add@8\"", "FromcodeDiffer%(Int1%,Int2%):\"Differ\"",
                  "FromcodeFormat%(format$):\"Format\"", "FromcodeForwarded%(Int1%,Int2%):\"Forwarded\"",
                  "FromcodeHalt%(Int1%,Int2%):\"Halt\"", "FromcodeJump%(Int1%,Int2%):\"Jump\"",
                  "FromcodeMissing%(Int1%,Int2%):\"Missing\"", "FromcodeScale@4%(Int1%,Int2%,Int3%):\"Scale@4\"",
                  "FromcodeSum%(a%,b%,c%):\"Sum\"", "FromcodeVersion%():\"Version\""}));
  const std::string said = "quarv-decls: FromCode.dll: ";
  // Of the 10 functions declared, that is 11 exports less Counter, the header served 3: Add,
  // Format and Sum. The two rejected prototypes are each explained, and the run still succeeds.
  EXPECT_EQ(Lines(run.err),
            (std::vector<std::string>{
                CounterNoLine, said + "\"Format\": it takes further arguments (...), which are not declared",
                said + "\"Scale@4\": from_code.h declares it cdecl (the caller takes its 4 bytes of parameters off the "
                       "stack); its code takes 12 bytes off the stack: declared from its code with 3 parameters",
                said + "\"Version\": from_code.h declares it stdcall with 4 bytes of parameters; its code takes "
                       "nothing off the stack and reads no argument: declared from its code with no parameters",
                "quarv-decls: from_code.h gave the parameters of 3 of the 10 functions declared for FromCode.dll",
                FromCodeSummary}));
}

#endif

namespace {

// The parameters of a written line `Name%(LIST):"EXPORT"`, and its export.
bool ParseDeclaration(const std::string& line, std::string& exportName, std::string& parameters) {
  // The closing mark is searched for as the three characters ):" together, which tells the end of
  // the list from a bracket standing elsewhere.
  const std::size_t open = line.find('('), close = line.find("):\"");
  // On failure both outputs are left as they were, so the caller must look at the result before
  // using them.
  if (open == std::string::npos || close == std::string::npos || close < open || line.back() != '"') return false;
  parameters = line.substr(open + 1, close - open - 1);
  // Adding 3 skips the closing mark, and the 4 taken from the length is that mark and the last
  // quote. In V%():"Ab" the mark is at 3 and the size is 9, so 2 characters are taken from place
  // 6: Ab.
  exportName = line.substr(close + 3, line.size() - close - 4);
  return true;
}

// The parameter list a verdict gives a line: the code's count, or the
// default list where the code does not say.
std::string ListOfVerdict(const std::string& verdict) {
  // This works out the list separately from the program, from the verdict's text alone. The count
  // stays 0 for none, which makes the list empty.
  std::uint32_t count = 0;
  if (verdict.rfind("stdcall ", 0) == 0) {
    // The verdict gives bytes and a parameter takes 4, so stdcall 12 becomes 3. The 8 is the
    // length of the prefix with its space.
    count = static_cast<std::uint32_t>(std::stoul(verdict.substr(8))) / 4;
  } else if (verdict.rfind("reads ", 0) == 0) {
    // This number is already a count of parameters and is not divided: reads 3 gives three.
    count = static_cast<std::uint32_t>(std::stoul(verdict.substr(6)));
  } else if (verdict != "none") {
    // Any other verdict ends here, the unknown ones whatever their reason. Data would too, so the
    // caller has to sort it out first.
    return "Int1%,Int2%";
  }
  std::string list;
  // Numbering starts at 1 and the comma goes before every item but the first: a count of 3 gives
  // Int1%,Int2%,Int3%.
  for (std::uint32_t i = 1; i <= count; ++i) list += (i > 1 ? ",Int" : "Int") + std::to_string(i) + "%";
  return list;
}

}  // namespace

// Over Wine's own libraries, with the libraries beside them: every line that
// -o writes follows its export's verdict as --list prints it, and data gets
// no line.
TEST(CliFromCode, EveryLineWrittenFollowsItsListedVerdict) {
#ifdef _WIN32
  // The skip has to come before the loop, as the paths built there do not exist on a Windows
  // machine without Wine.
  if (!RunningUnderWine()) GTEST_SKIP() << "only under Wine: it reads Wine's own libraries at their Linux paths";
#endif
  for (const char* name : {"user32.dll", "kernel32.dll", "gdi32.dll", "msvcrt.dll"}) {
    const std::string library = OpenablePath(std::string(QUARV_WINE_LIBRARY_DIR) + "/" + name);
    // The two runs read the same library in place, so its forwarders find their targets beside it.
    // No counts are written down here, so the test holds for any build of these libraries.
    const CliRun listed = RunCli({"--list", "--from-code", library});
    const CliRun written = RunCli({"--from-code", "-o", "-", library});
    ASSERT_EQ(listed.exitCode, 0) << name << ": " << listed.err;
    ASSERT_EQ(written.exitCode, 0) << name << ": " << written.err;
    // A list of pairs and not a map: the written lines are matched with it by position, which a
    // sorted container would lose.
    std::vector<std::pair<std::string, std::string>> verdicts;  // in table order
    for (const std::string& line : Lines(listed.out)) {
      const std::size_t tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << name << ": listed line without a verdict: " << line;
      // Data exports are dropped here because they get no written line. Keeping them would shift
      // every later row against its declaration.
      if (line.substr(tab + 1) != "data") verdicts.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    std::vector<std::string> lines = Lines(written.out);
    ASSERT_FALSE(lines.empty()) << name;
    lines.erase(lines.begin());  // the header line
    // This must stop the test on a mismatch, since the loop below uses one row number for both
    // lists.
    ASSERT_EQ(lines.size(), verdicts.size()) << name << ": one line for each export that is not data";
    for (std::size_t row = 0; row < lines.size(); ++row) {
      std::string line = lines[row], exportName, parameters;
      // The parser wants a quote as the last character, so a carriage return still on the line
      // would make it reject a good declaration.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ASSERT_TRUE(ParseDeclaration(line, exportName, parameters)) << name << ": not a declaration: " << line;
      // Comparing the names row by row also checks that the lines are written in table order, and
      // makes sure the next check holds a list against its own export's verdict.
      EXPECT_EQ(exportName, verdicts[row].first) << name << " row " << row;
      EXPECT_EQ(parameters, ListOfVerdict(verdicts[row].second))
          << name << ": " << line << " against the verdict " << verdicts[row].second;
    }
  }
}
