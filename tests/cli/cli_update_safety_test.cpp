// What keeps --update and --check from harming or passing a file they should
// not: another library under the same file name, lines they cannot read,
// UTF-16 text, the prefix of the lines an update adds, and lines too long to
// quote whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_run.h"
#include "cli_test_files.h"
#include "exit_status.h"
#include "messages.h"
#include "scratch_directory.h"

namespace fs = std::filesystem;

namespace {

// hand.decls as the user typed it: three exports, one of them by two names.
const std::string HandTyped =
    ".lib \"Typed.dll\"\r\n"
    "TypedAdd%(A%,B%):\"AddNumbers\"\r\n"
    "; by hand\r\n"
    "Version$():\"GetVersion\"\r\n"
    "Plus%(A%,B%):\"AddNumbers\"\r\n"
    "TypedScale#(Value#):\"Scale\"\r\n";

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& options) {
  args.insert(args.begin() + 2, options.begin(), options.end());
  return args;
}

const std::string Ellipsis = "\xE2\x80\xA6";

}  // namespace

// Another library of the same file name would have every declaration
// removed: an update refuses a library that exports none of them, with or
// without --retarget, and writes nothing.
TEST(CliUpdateSafety, UpdateRefusesALibraryThatExportsNoneOfTheDeclaredExports) {
  CurrentScratchDirectory folder;
  fs::create_directories("other");
  WriteImage("other/Typed.dll", {"Open", "Close"});
  WriteImage("Typed.dll", {"Open", "Scale"});
  WriteImage("Other.dll", {"Open"});
  const std::string tell = "quarv-decls: hand.decls: ";
  const std::string at = "quarv-decls: hand.decls:";
  const std::string noneOfThree =
      tell + "other/Typed.dll exports none of the 3 exports hand.decls declares: nothing written\n";
  const std::string oneExportTwice = ".lib \"Typed.dll\"\r\nA%():\"Gone\"\r\nB%(X%):\"Gone\"\r\n";
  const std::string otherHeader = ".lib \"Other.dll\"\r\nOtherAdd%():\"AddNumbers\"\r\n";
  struct Case {
    const char* what;
    std::string file;
    std::string library;
    std::vector<std::string> options;
    int exitCode;
    std::string err;
    std::string expected;  // the file afterwards
    // clang-format off
  } cases[] = {
      {"another library", HandTyped, "other/Typed.dll", {}, 1, noneOfThree, HandTyped},
      {"another library, adding", HandTyped, "other/Typed.dll", {"--add-new"}, 1, noneOfThree, HandTyped},
      {"another library, retargeted", HandTyped, "other/Typed.dll", {"--retarget"}, 1, noneOfThree, HandTyped},
      {"another library, retargeted and adding", HandTyped, "other/Typed.dll", {"--retarget", "--add-new"}, 1,
       noneOfThree, HandTyped},
      {"one export, declared twice", oneExportTwice, "other/Typed.dll", {}, 1,
       tell + "other/Typed.dll does not export the one export hand.decls declares: nothing written\n",
       oneExportTwice},
      // The header's own refusal comes first: it names what to do.
      {"a header naming another file", otherHeader, "other/Typed.dll", {}, 1,
       tell + "the header names \"Other.dll\", not \"Typed.dll\": nothing written (with --retarget, the header "
              "names \"Typed.dll\")\n", otherHeader},
      {"a header naming another file, retargeted", otherHeader, "other/Typed.dll", {"--retarget"}, 1,
       tell + "other/Typed.dll does not export the one export hand.decls declares: nothing written\n", otherHeader},
      // One export of the file is there: the library is the one whose
      // other exports are gone.
      {"one of the exports there", HandTyped, "Typed.dll", {}, 0,
       at + "2: removed, as Typed.dll no longer exports \"AddNumbers\": TypedAdd%(A%,B%):\"AddNumbers\"\n" +
       at + "3: kept as it is, not a line this tool can read: ; by hand\n" +
       at + "4: removed, as Typed.dll no longer exports \"GetVersion\": Version$():\"GetVersion\"\n" +
       at + "5: removed, as Typed.dll no longer exports \"AddNumbers\": Plus%(A%,B%):\"AddNumbers\"\n" +
       tell + "not declared: \"Open\", which Typed.dll exports (--add-new adds it)\n",
       ".lib \"Typed.dll\"\r\n; by hand\r\nTypedScale#(Value#):\"Scale\"\r\n"},
      {"a file that declares nothing yet", ".lib \"Other.dll\"\r\n", "Other.dll", {"--add-new"}, 0,
       tell + "added OtherOpen%(Int1%,Int2%):\"Open\"\n", ".lib \"Other.dll\"\r\nOtherOpen%(Int1%,Int2%):\"Open\"\r\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    WriteFileBytes("hand.decls", c.file);
    const std::vector<std::string> args = With({"--update", "hand.decls", c.library}, c.options);
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_TRUE(ReadFileBytes("hand.decls") == c.expected)
        << c.what << ": expected [" << c.expected << "], got [" << ReadFileBytes("hand.decls") << "]";
  }
}

// A line the check cannot read may be a declaration mistyped, which the
// program would not have: the check names it and fails. An update keeps it
// byte for byte and says so.
TEST(CliUpdateSafety, CheckFailsOnALineItCannotReadAndUpdateKeepsIt) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"AddNumbers", "Open"});
  const std::string file =
      ".lib \"Tools.dll\"\r\n"
      "Typo%(a%):\"AddNumbrs\r\n"
      "ToolsOpen%(Int1%,Int2%):\"Open\"\r\n"
      "Space%(a%) :\"Nope\"\r\n"
      "\r\n"
      "ToolsAdd%(A%,B%):\"AddNumbers\"\r\n";
  const std::string tell = "quarv-decls: Tools.decls:";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exitCode;
    std::string err;
  } cases[] = {
      {"checked",
       {"--check", "Tools.decls", "Tools.dll"},
       1,
       tell + "2: cannot be read as a declaration: Typo%(a%):\"AddNumbrs\n" + tell +
           "4: cannot be read as a declaration: Space%(a%) :\"Nope\"\n"},
      {"updated",
       {"--update", "Tools.decls", "--add-new", "Tools.dll"},
       0,
       tell + "2: kept as it is, not a line this tool can read: Typo%(a%):\"AddNumbrs\n" + tell +
           "4: kept as it is, not a line this tool can read: Space%(a%) :\"Nope\"\n"},
  };
  for (const Case& c : cases) {
    WriteFileBytes("Tools.decls", file);
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(ReadFileBytes("Tools.decls"), file) << c.what << ": the file changed";
  }
  // Each fault of a line is named in the file's order, the unreadable ones
  // among the others.
  WriteImage("Tools.dll", {"Open"});
  WriteFileBytes("Tools.decls", file);
  const CliRun run = RunCli({"--check", "Tools.decls", "Tools.dll"});
  EXPECT_EQ(run.exitCode, ExitFailure) << run.err;
  EXPECT_EQ(run.err, tell + "2: cannot be read as a declaration: Typo%(a%):\"AddNumbrs\n" + tell +
                         "4: cannot be read as a declaration: Space%(a%) :\"Nope\"\n" + tell +
                         "6: Tools.dll does not export \"AddNumbers\": ToolsAdd%(A%,B%):\"AddNumbers\"\n");
}

// The lines --add-new adds take the prefix the file's declarations share
// (those whose declared name ends with their export name), unless --prefix
// is given; with none shared, the library's default.
TEST(CliUpdateSafety, AddedLinesTakeThePrefixTheFileShares) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close", "New", "_Fit@12"});
  const std::string header = ".lib \"Tools.dll\"\r\n";
  // What is added for New and _Fit@12 with `prefix`.
  const auto added = [](const std::string& prefix, bool undecorated) {
    return prefix + "New%(Int1%,Int2%):\"New\"\r\n" +
           (undecorated ? prefix + "Fit%(Int1%,Int2%,Int3%):\"_Fit@12\"\r\n"
                        : prefix + "_Fit@12%(Int1%,Int2%):\"_Fit@12\"\r\n");
  };
  struct Case {
    const char* what;
    std::string lines;  // after the header
    std::vector<std::string> options;
    std::string expectedAdded;
    // clang-format off
  } cases[] = {
      {"a prefix of Z", "ZOpen%(A%):\"Open\"\r\nZClose$():\"Close\"\r\n", {}, added("Z", false)},
      {"no prefix", "Open%(A%):\"Open\"\r\n  Close$():\"Close\"\r\n", {}, added("", false)},
      {"mixed prefixes", "ZOpen%(A%):\"Open\"\r\nClose$():\"Close\"\r\n", {}, added("Tools", false)},
      {"a renamed line does not count", "ZOpen%(A%):\"Open\"\r\nShut$():\"Close\"\r\n", {}, added("Z", false)},
      {"renamed lines only", "Begin%(A%):\"Open\"\r\nShut$():\"Close\"\r\n", {}, added("Tools", false)},
      {"undecorated", "ZOpen%(A%):\"Open\"\r\nZClose$():\"Close\"\r\n", {"--undecorate"}, added("Z", true)},
      {"--prefix", "ZOpen%(A%):\"Open\"\r\nZClose$():\"Close\"\r\n", {"--prefix", "q_"}, added("q_", false)},
      {"an empty --prefix", "ZOpen%(A%):\"Open\"\r\nZClose$():\"Close\"\r\n", {"--prefix", ""},
       added("", false)},
  };
  // clang-format on
  for (const Case& c : cases) {
    WriteFileBytes("Tools.decls", header + c.lines);
    std::vector<std::string> options = {"--add-new"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const std::vector<std::string> args = With({"--update", "Tools.decls", "Tools.dll"}, options);
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, ExitSuccess) << c.what << ": " << run.err;
    const std::string expected = header + c.lines + c.expectedAdded;
    EXPECT_EQ(ReadFileBytes("Tools.decls"), expected) << c.what;
    // The added lines keep the file's prefix what it was: a second run adds
    // nothing.
    const CliRun again = RunCli(args);
    EXPECT_EQ(again.exitCode, ExitSuccess) << c.what << ", again: " << again.err;
    EXPECT_EQ(ReadFileBytes("Tools.decls"), expected) << c.what << ", again";
  }
}

// Text saved as UTF-16 reads as no line at all: it is refused as what it
// is, with how to save it, by the update, the check and a write over it.
TEST(CliUpdateSafety, Utf16TextIsRefusedAsSuch) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open"});
  const std::string text = ".lib \"Tools.dll\"\r\nToolsOpen%(Int1%,Int2%):\"Open\"\r\n";
  std::string littleEndian, bigEndian;
  for (char c : text) {
    littleEndian += {c, '\0'};
    bigEndian += {'\0', c};
  }
  const std::string how = "it is UTF-16 text; save it as ANSI or UTF-8";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"little-endian with its byte order mark", "\xFF\xFE" + littleEndian},
      {"big-endian with its byte order mark", "\xFE\xFF" + bigEndian},
      {"little-endian without a mark", littleEndian},
      {"big-endian without a mark", bigEndian},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"--update", "Tools.decls", "Tools.dll"},
             std::vector<std::string>{"--update", "Tools.decls", "--add-new", "Tools.dll"},
             std::vector<std::string>{"--check", "Tools.decls", "Tools.dll"},
         }) {
      WriteFileBytes("Tools.decls", c.bytes);
      const CliRun run = RunCli(args);
      EXPECT_EQ(run.exitCode, ExitFailure) << c.what << ": " << Joined(args);
      EXPECT_EQ(run.err, "quarv-decls: cannot read Tools.decls: " + how + "\n") << c.what << ": " << Joined(args);
      EXPECT_TRUE(ReadFileBytes("Tools.decls") == c.bytes) << c.what << ": " << Joined(args) << ": the file changed";
    }
    const CliRun written = RunCli({"-o", "Tools.decls", "Tools.dll"});
    EXPECT_EQ(written.exitCode, ExitFailure) << c.what;
    EXPECT_EQ(written.err, "quarv-decls: not written: Tools.decls is not a declarations file (" + how + ")\n")
        << c.what;
    EXPECT_TRUE(ReadFileBytes("Tools.decls") == c.bytes) << c.what << ": written over";
  }
}

// A message quotes at most QuotedTextLimit bytes of a line or a name, and
// never half a UTF-8 character.
TEST(CliUpdateSafety, ExcerptCutsLongTextBetweenCharacters) {
  const std::size_t limit = QuotedTextLimit;
  const std::string a(limit, 'a');
  const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  struct Case {
    const char* what;
    std::string text;
    std::string expected;
  } cases[] = {
      {"empty", "", ""},
      {"at the limit", a, a},
      {"at the limit in characters of two bytes", std::string(a, 0, limit - 2) + e, std::string(a, 0, limit - 2) + e},
      {"one byte over", a + "b", a + Ellipsis},
      {"a character of two bytes across the limit", a.substr(1) + e + "b", a.substr(1) + Ellipsis},
      {"a character of two bytes up to the limit", a.substr(2) + e + "b", a.substr(2) + e + Ellipsis},
      {"a character of three bytes across the limit", a.substr(2) + euro + "b", a.substr(2) + Ellipsis},
      {"a character of four bytes across the limit", a.substr(3) + smile + "b", a.substr(3) + Ellipsis},
      {"a character of four bytes up to the limit", a.substr(4) + smile + "b", a.substr(4) + smile + Ellipsis},
      {"bytes that start no character", a.substr(5) + std::string(10, '\x80'),
       a.substr(5) + std::string(5, '\x80') + Ellipsis},
      {"a megabyte", std::string(1 << 20, 'm'), std::string(limit, 'm') + Ellipsis},
  };
  for (const Case& c : cases) {
    const std::string got = Excerpt(c.text);
    EXPECT_TRUE(got == c.expected) << c.what << ": expected " << c.expected.size() << " bytes [" << c.expected
                                   << "], got " << got.size() << " bytes [" << got << "]";
  }
}

// The lines and names an update and a check quote are cut: a line of a
// megabyte is not echoed whole.
TEST(CliUpdateSafety, LongLinesAndNamesAreQuotedCut) {
  CurrentScratchDirectory folder;
  const std::string exported(300, 'N');
  const std::string gone(300, 'G');
  WriteImage("Long.dll", {"Open", exported});
  const std::string note = "; " + std::string(1 << 20, 'x');
  const std::string goneLine = "LongGone%():\"" + gone + "\"";
  const std::string file = ".lib \"Long.dll\"\r\n" + note + "\r\nLongOpen%():\"Open\"\r\n" + goneLine + "\r\n";
  const auto cut = [](const std::string& text) { return text.substr(0, QuotedTextLimit) + Ellipsis; };
  const std::string tell = "quarv-decls: Long.decls";
  const std::string removed = tell + ":4: removed, as Long.dll no longer exports \"" + cut(gone) +
                              "\": " + cut(goneLine) + "\n";
  const std::string kept = tell + ":2: kept as it is, not a line this tool can read: " + cut(note) + "\n";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"checked",
       {"--check", "Long.decls", "Long.dll"},
       tell + ":2: cannot be read as a declaration: " + cut(note) + "\n" + tell + ":4: Long.dll does not export \"" +
           cut(gone) + "\": " + cut(goneLine) + "\n"},
      {"updated",
       {"--update", "Long.decls", "Long.dll"},
       kept + removed + tell + ": not declared: \"" + cut(exported) +
           "\", which Long.dll exports (--add-new adds it)\n"},
      {"updated, adding",
       {"--update", "Long.decls", "--add-new", "Long.dll"},
       kept + removed + tell + ": added " + cut("Long" + exported + "%(Int1%,Int2%):\"" + exported + "\"") + "\n"},
  };
  for (const Case& c : cases) {
    WriteFileBytes("Long.decls", file);
    const CliRun run = RunCli(c.args);
    EXPECT_TRUE(run.err == c.err) << c.what << ": expected " << c.err.size() << " bytes [" << c.err << "], got "
                                  << run.err.size() << " bytes [" << run.err.substr(0, 4000) << "]";
  }
  // A header's file name is quoted cut as well.
  const std::string longFile = std::string(300, 'F') + ".dll";
  WriteFileBytes("Long.decls", ".lib \"" + longFile + "\"\r\nLongOpen%():\"Open\"\r\n");
  const CliRun check = RunCli({"--check", "Long.decls", "Long.dll"});
  EXPECT_EQ(check.exitCode, ExitFailure);
  EXPECT_EQ(check.err, tell + ": the header names \"" + cut(longFile) + "\", not \"Long.dll\"\n");
  const CliRun update = RunCli({"--update", "Long.decls", "Long.dll"});
  EXPECT_EQ(update.exitCode, ExitFailure);
  EXPECT_EQ(update.err, tell + ": the header names \"" + cut(longFile) +
                            "\", not \"Long.dll\": nothing written (with --retarget, the header names \"Long.dll\")\n");
}
