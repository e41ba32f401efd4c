// quarv-decls writing declarations, in-process: what it never writes over
// (the files the run reads, lines a user typed), what it never writes (a file
// with nothing to declare), and the --prefix and --only list it takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_run.h"
#include "cli_test_files.h"
#include "scratch_directory.h"

namespace fs = std::filesystem;

namespace {

const std::string ToolsHeader = ".lib \"Tools.dll\"\r\n";
const std::string OpenLine = "ToolsOpen%(Int1%,Int2%):\"Open\"\r\n";
const std::string CloseLine = "ToolsClose%(Int1%,Int2%):\"Close\"\r\n";
const std::string ToolsDecls = ToolsHeader + OpenLine + CloseLine;

// What a refusal of hand work says of the line at `where` (FILE:N).
std::string HoldsAnEdit(const std::string& where) {
  return "quarv-decls: not written: " + where +
         " holds an edit, a line this run would not write: use --update to keep it, or --force to replace the file "
         "all the same\n";
}

// `name` in the folder `folder`, as the run names a file it writes there.
std::string InFolder(const std::string& folder, const std::string& name) {
#ifdef _WIN32
  return folder + "\\" + name;
#else
  return folder + "/" + name;
#endif
}

}  // namespace

// A declarations file is replaced when nothing in it was typed by a user:
// each declaration is the line this run writes, or its export's default
// line with this run's prefix, also for an export that is gone; otherwise
// it stays byte for byte and the first line with an edit is named.
TEST(CliWriteSafety, ReplacesADeclarationsFileOnlyWhenItHoldsNothingTyped) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close"});
  struct Case {
    const char* what;
    std::string old;    // Tools.decls before the run
    std::string where;  // the line named as holding an edit; empty when the file is replaced
  } cases[] = {
      {"the run's own file", ToolsDecls, ""},
      {"an empty file", "", ""},
      {"the header alone", ToolsHeader, ""},
      {"an export the library gained since", ToolsHeader + OpenLine, ""},
      {"a byte order mark, blank lines, LF ends, blanks around a line",
       "\xEF\xBB\xBF\n" + ToolsHeader + "\r\n  ToolsClose%(Int1%,Int2%):\"Close\"\t\n", ""},
      {"the default line of an export that is gone", ToolsDecls + "ToolsGone%(Int1%,Int2%):\"Gone\"\r\n", ""},
      {"a header naming another file", ".lib \"Old.dll\"\r\n" + OpenLine, ""},
      {"a renamed line", ToolsHeader + "MyOpen%(Int1%,Int2%):\"Open\"\r\n" + CloseLine, "Tools.decls:2"},
      {"a typed line", ToolsHeader + OpenLine + "ToolsClose%(Handle%):\"Close\"\r\n", "Tools.decls:3"},
      {"a typed line of an export that is gone", ToolsDecls + "ToolsGone$(Text$):\"Gone\"\r\n", "Tools.decls:4"},
      {"another prefix", ToolsHeader + "glOpen%(Int1%,Int2%):\"Open\"\r\n", "Tools.decls:2"},
      {"a note this tool cannot read", ToolsDecls + "\r\n; keep Close last\r\n", "Tools.decls:5"},
      {"the first of two edits", ToolsHeader + "; mine\r\nMyOpen%():\"Open\"\r\n", "Tools.decls:2"},
  };
  for (const Case& c : cases) {
    WriteFileBytes("Tools.decls", c.old);
    const CliRun run = RunCli({"-o", "Tools.decls", "Tools.dll"});
    if (c.where.empty()) {
      EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
      EXPECT_EQ(run.err, "") << c.what;
      EXPECT_EQ(ReadFileBytes("Tools.decls"), ToolsDecls) << c.what;
      continue;
    }
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_EQ(run.err, HoldsAnEdit(c.where)) << c.what;
    EXPECT_TRUE(ReadFileBytes("Tools.decls") == c.old) << c.what << ": the file changed";
    // --force replaces it all the same.
    const CliRun forced = RunCli({"--force", "-o", "Tools.decls", "Tools.dll"});
    EXPECT_EQ(forced.exitCode, 0) << c.what << ", forced: " << forced.err;
    EXPECT_EQ(ReadFileBytes("Tools.decls"), ToolsDecls) << c.what << ", forced";
  }
}

// The same command run again replaces its own file, whatever its options
// made of the lines; and a file a run with --only wrote, or the file a run
// without it wrote, is the run's own either way.
TEST(CliWriteSafety, RunningAgainReplacesTheFileTheRunWrote) {
  CurrentScratchDirectory folder;
  // The first row's declared name is cut as the window's field cuts it.
  WriteImage("Win.dll", {std::string(40000, 'L'), "_Move@8", "Show@4", "Plain"});
  WriteFileBytes("names.txt", std::string("_Move@8\nPlain\n"));
  const std::vector<std::vector<std::string>> runs = {
      {},
      {"--prefix", "w_"},
      {"--undecorate"},
      {"--undecorate", "--prefix", ""},
      {"--only", "names.txt"},
      {"--only", "names.txt", "--undecorate"},
  };
  for (const std::vector<std::string>& options : runs) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", "Win.decls", "Win.dll"});
    fs::remove("Win.decls");
    const CliRun first = RunCli(args);
    ASSERT_EQ(first.exitCode, 0) << Joined(args) << ": " << first.err;
    const std::string written = ReadFileBytes("Win.decls");
    const CliRun again = RunCli(args);
    EXPECT_EQ(again.exitCode, 0) << Joined(args) << ", again: " << again.err;
    EXPECT_EQ(again.err, first.err) << Joined(args) << ", again";
    EXPECT_TRUE(ReadFileBytes("Win.decls") == written) << Joined(args) << ", again: another file";
  }
  // All exports, then only some of them with the same prefix, and back.
  fs::remove("Win.decls");
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"-o", "Win.decls", "Win.dll"},
           std::vector<std::string>{"--only", "names.txt", "-o", "Win.decls", "Win.dll"},
           std::vector<std::string>{"-o", "Win.decls", "Win.dll"},
       }) {
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 0) << Joined(args) << ": " << run.err;
  }
}

// The default target and -d are judged as -o is; of several libraries, the
// one refused stops none of the others.
TEST(CliWriteSafety, EveryTargetOfEveryLibraryIsJudged) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close"});
  WriteImage("Other.dll", {"Else"});
  fs::create_directories("out");
  const std::string typed = ToolsHeader + "ToolsOpen%(Path$):\"Open\"\r\n";
  const std::string otherDecls = ".lib \"Other.dll\"\r\nOtherElse%(Int1%,Int2%):\"Else\"\r\n";
  struct Case {
    std::vector<std::string> args;
    std::string folder;  // where the files are
    std::string toolsDecls;
  } cases[] = {
      {{"Tools.dll", "Other.dll"}, ".", "Tools.decls"},
      {{"-d", "out", "Tools.dll", "Other.dll"}, "out", InFolder("out", "Tools.decls")},
  };
  for (const Case& c : cases) {
    const fs::path tools = fs::path(c.folder) / "Tools.decls";
    const fs::path other = fs::path(c.folder) / "Other.decls";
    WriteFileBytes(tools, typed);
    fs::remove(other);
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 1) << Joined(c.args);
    EXPECT_EQ(run.err, HoldsAnEdit(c.toolsDecls + ":2")) << Joined(c.args);
    EXPECT_EQ(ReadFileBytes(tools), typed) << Joined(c.args);
    EXPECT_EQ(ReadFileBytes(other), otherDecls) << Joined(c.args) << ": the other library";
    // Its own file, written again, is replaced.
    WriteFileBytes(tools, ToolsDecls + "ToolsGone%(Int1%,Int2%):\"Gone\"\r\n");
    const CliRun again = RunCli(c.args);
    EXPECT_EQ(again.exitCode, 0) << Joined(c.args) << ": " << again.err;
    EXPECT_EQ(ReadFileBytes(tools), ToolsDecls) << Joined(c.args);
  }
}

// --force skips the judgment of what the file holds, and nothing else: the
// library being read and a file that is no declarations file stay refused.
TEST(CliWriteSafety, ForceStillWritesOverNothingButADeclarationsFile) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close"});
  WriteFileBytes("names.txt", std::string("Open\n"));
  WriteFileBytes("data.decls", std::string("a\0b\r\n", 5));
  WriteFileBytes("notes.txt", std::string("my notes\r\n"));
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string err;
  } cases[] = {
      {{"--force", "-o", "Tools.dll", "Tools.dll"},
       "Tools.dll",
       "quarv-decls: not written: Tools.dll is the library being read\n"},
      {{"--force", "--only", "names.txt", "-o", "names.txt", "Tools.dll"},
       "names.txt",
       "quarv-decls: not written: names.txt is the --only list being read\n"},
      {{"--force", "-o", "data.decls", "Tools.dll"},
       "data.decls",
       "quarv-decls: not written: data.decls is not a declarations file (it holds a NUL byte)\n"},
      {{"--force", "-o", "notes.txt", "Tools.dll"},
       "notes.txt",
       "quarv-decls: not written: notes.txt is not a declarations file (its first line is not a .lib header line)\n"},
  };
  for (const Case& c : cases) {
    const std::string before = ReadFileBytes(c.file);
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 1) << Joined(c.args);
    EXPECT_EQ(run.err, c.err) << Joined(c.args);
    EXPECT_TRUE(ReadFileBytes(c.file) == before) << Joined(c.args) << ": " << c.file << " changed";
  }
  // It goes with writing declarations only.
  const CliRun update = RunCli({"--update", "Tools.decls", "--force", "Tools.dll"});
  EXPECT_EQ(update.exitCode, 2);
  EXPECT_EQ(update.err, "quarv-decls: --force goes with writing declarations\nTry 'quarv-decls --help'\n");
}

// The --only list is never written over, by any target.
TEST(CliWriteSafety, NeverWritesOverTheOnlyListBeingRead) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close"});
  fs::create_directories("out");
  const std::string list = "Open\r\n";
  struct Case {
    std::vector<std::string> args;
    std::string list;  // where the list is
    std::string err;
  } cases[] = {
      {{"--only", "only.txt", "-o", "only.txt", "Tools.dll"},
       "only.txt",
       "quarv-decls: not written: only.txt is the --only list being read\n"},
      {{"--only", "Tools.decls", "Tools.dll"},
       "Tools.decls",
       "quarv-decls: not written: Tools.decls is the --only list being read\n"},
      {{"--only", "out/Tools.decls", "-d", "out", "Tools.dll"},
       "out/Tools.decls",
       "quarv-decls: not written: " + InFolder("out", "Tools.decls") + " is the --only list being read\n"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(c.list, list);
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 1) << Joined(c.args);
    EXPECT_EQ(run.err, c.err) << Joined(c.args);
    EXPECT_EQ(ReadFileBytes(c.list), list) << Joined(c.args);
    fs::remove(c.list);
  }
}

// A choice that leaves every export out writes nothing, to a file or to
// standard output, and fails with the count of what it left out; an
// earlier file stays as it was.
TEST(CliWriteSafety, NothingToDeclareWritesNothing) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close"});
  WriteImage("Other.dll", {"Else"});
  WriteFileBytes("none.txt", std::string("Missing\n\nElse\n"));
  WriteFileBytes("Tools.decls", ToolsDecls);
  const std::string toolsLeftOut =
      "quarv-decls: Tools.dll: none.txt:1 names \"Missing\", which Tools.dll does not export\n"
      "quarv-decls: Tools.dll: none.txt:3 names \"Else\", which Tools.dll does not export\n"
      "quarv-decls: Tools.dll: 2 of its 2 exports left out: 2 not named in none.txt\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--only", "none.txt", "-o", "Tools.decls", "Tools.dll"}, toolsLeftOut},
      {{"--only", "none.txt", "-o", "-", "Tools.dll"}, toolsLeftOut},
      {{"--only", "none.txt", "Tools.dll"}, toolsLeftOut},
      {{"--only", "none.txt", "--force", "--undecorate", "Tools.dll"}, toolsLeftOut},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 1) << Joined(c.args);
    EXPECT_EQ(run.out, "") << Joined(c.args);
    EXPECT_EQ(run.err, c.err) << Joined(c.args);
    EXPECT_EQ(ReadFileBytes("Tools.decls"), ToolsDecls) << Joined(c.args);
  }
  // Of several libraries, one with nothing chosen stops none of the others.
  const CliRun several = RunCli({"--only", "none.txt", "-d", ".", "Tools.dll", "Other.dll"});
  EXPECT_EQ(several.exitCode, 1);
  EXPECT_EQ(several.err, toolsLeftOut +
                             "quarv-decls: Other.dll: none.txt:1 names \"Missing\", which Other.dll does not export\n"
                             "quarv-decls: Other.dll: 0 of its 1 exports left out: 0 not named in none.txt\n");
  EXPECT_EQ(ReadFileBytes("Other.decls"), ".lib \"Other.dll\"\r\nOtherElse%(Int1%,Int2%):\"Else\"\r\n");
  EXPECT_EQ(ReadFileBytes("Tools.decls"), ToolsDecls);
}

// A prefix that would make a line read back as other lines, or as another
// name or export, is a wrong command line, in every mode that takes one.
TEST(CliWriteSafety, PrefixThatNoLineCanHoldIsRefused) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open"});
  WriteFileBytes("Tools.decls", ToolsHeader);
  struct Case {
    std::string prefix;
    std::string reason;
  } cases[] = {
      {"X\n.lib \"evil.dll\"\nY", "--prefix cannot hold '\\x0A'"},
      {"a\rb", "--prefix cannot hold '\\x0D'"},
      {"tab\there", "--prefix cannot hold '\\x09'"},
      {"del\x7f", "--prefix cannot hold '\\x7F'"},
      {"a(b", "--prefix cannot hold '('"},
      {"say\"", "--prefix cannot hold '\"'"},
      {"ns:", "--prefix cannot hold ':'"},
      {" lead", "--prefix cannot start with a space"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"--prefix", c.prefix, "-o", "new.decls", "Tools.dll"},
             std::vector<std::string>{"--prefix", c.prefix, "--undecorate", "-o", "-", "Tools.dll"},
             std::vector<std::string>{"--update", "Tools.decls", "--add-new", "--prefix", c.prefix, "Tools.dll"},
         }) {
      const CliRun run = RunCli(args);
      EXPECT_EQ(run.exitCode, 2) << Joined(args);
      EXPECT_EQ(run.err, "quarv-decls: " + c.reason + "\nTry 'quarv-decls --help'\n") << Joined(args);
      EXPECT_EQ(run.out, "") << Joined(args);
    }
    EXPECT_FALSE(fs::exists("new.decls")) << c.reason;
    EXPECT_EQ(ReadFileBytes("Tools.decls"), ToolsHeader) << c.reason;
  }
  // Any other bytes are fine, and read back as the names they make.
  for (const std::string& prefix :
       {std::string(""), std::string("gl_"), std::string("a b"), std::string("\xC3\xA4"), std::string("x)y%")}) {
    const CliRun run = RunCli({"--prefix", prefix, "-o", "-", "Tools.dll"});
    EXPECT_EQ(run.exitCode, 0) << "prefix \"" << prefix << "\": " << run.err;
    EXPECT_EQ(run.out, ToolsHeader + prefix + "Open%(Int1%,Int2%):\"Open\"\r\n") << "prefix \"" << prefix << "\"";
  }
}

// An --only list as editors save it: a byte order mark, blanks around a
// name, CR LF; each name the library does not export is named once, at its
// first line, and the run still succeeds. UTF-16 is refused.
TEST(CliWriteSafety, OnlyListIsReadAsEditorsSaveIt) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close", "Draw"});
  WriteFileBytes("names.txt", std::string("\xEF\xBB\xBF  Close\t\r\n\t\r\nFoo\r\n Open \nfoo\nFoo\n"));
  const CliRun run = RunCli({"--only", "names.txt", "-o", "-", "Tools.dll"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, ToolsHeader + OpenLine + CloseLine);
  EXPECT_EQ(run.err,
            "quarv-decls: Tools.dll: names.txt:3 names \"Foo\", which Tools.dll does not export\n"
            "quarv-decls: Tools.dll: names.txt:5 names \"foo\", which Tools.dll does not export\n"
            "quarv-decls: Tools.dll: 1 of its 3 exports left out: 1 not named in names.txt\n");

  WriteFileBytes("Tools.decls", ToolsDecls);
  const std::string refused = "it is UTF-16 text; save it as ANSI or UTF-8";
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"little-endian with its byte order mark", std::string("\xFF\xFEO\0p\0e\0n\0\r\0\n\0", 14)},
      {"big-endian with its byte order mark", std::string("\xFE\xFF\0O\0p\0e\0n", 10)},
      {"little-endian without one", std::string("O\0p\0e\0n\0\r\0\n\0C\0l\0o\0s\0e\0", 22)},
  };
  for (const Case& c : cases) {
    WriteFileBytes("wide.txt", c.bytes);
    const CliRun wide = RunCli({"--only", "wide.txt", "-o", "Tools.decls", "Tools.dll"});
    EXPECT_EQ(wide.exitCode, 1) << c.what;
    EXPECT_EQ(wide.err, "quarv-decls: cannot read wide.txt: " + refused + "\n") << c.what;
    EXPECT_EQ(ReadFileBytes("Tools.decls"), ToolsDecls) << c.what;
  }
}

#ifndef _WIN32

namespace {

// A header that includes another through -I: `top.h` includes <part.h>
// from `inc`, which includes "Tools.decls" beside it.
void WriteHeaders() {
  fs::create_directories("inc");
  WriteFileBytes("top.h", std::string("#include <part.h>\nint Open(const char* path);\n"));
  WriteFileBytes("inc/part.h", std::string("#include \"Tools.decls\"\nint Close(int handle);\n"));
  WriteFileBytes("inc/Tools.decls", std::string("int Draw(int x);\n"));
}

}  // namespace

// The header and every file it includes are read by the run: none of them
// is written over, by whatever path or target names it.
TEST(CliWriteSafety, NeverWritesOverTheHeaderOrAFileItIncludes) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close"});
  WriteHeaders();
  const std::string includes = " is a file the header being read includes\n";
  struct Case {
    std::vector<std::string> target;
    std::string file;  // the file aimed at
    std::string err;
  } cases[] = {
      {{"-o", "top.h"}, "top.h", "quarv-decls: not written: top.h is the header being read\n"},
      {{"-o", "./top.h"}, "top.h", "quarv-decls: not written: ./top.h is the header being read\n"},
      {{"-o", "inc/part.h"}, "inc/part.h", "quarv-decls: not written: inc/part.h" + includes},
      {{"-o", "inc/../inc/part.h"}, "inc/part.h", "quarv-decls: not written: inc/../inc/part.h" + includes},
      {{"-d", "inc"}, "inc/Tools.decls", "quarv-decls: not written: inc/Tools.decls" + includes},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--header", "top.h", "-I", "inc"};
    args.insert(args.end(), c.target.begin(), c.target.end());
    args.push_back("Tools.dll");
    const std::string before = ReadFileBytes(c.file);
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 1) << Joined(args);
    EXPECT_EQ(run.err, c.err) << Joined(args);
    EXPECT_TRUE(ReadFileBytes(c.file) == before) << Joined(args) << ": " << c.file << " changed";
  }
  // A link to an included file is that file.
  fs::create_symlink("inc/part.h", "part-link.h");
  const CliRun linked = RunCli({"--header", "top.h", "-Iinc", "--force", "-o", "part-link.h", "Tools.dll"});
  EXPECT_EQ(linked.exitCode, 1);
  EXPECT_EQ(linked.err, "quarv-decls: not written: part-link.h" + includes);
}

// Typed lines are the run's own lines when the run types them too: the same
// run with the header, again, or with --typed-only leaving some out,
// replaces its file; a run without the header finds typed lines it would
// not write.
TEST(CliWriteSafety, TypedLinesThatTheRunWritesAreItsOwn) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close", "Draw"});
  WriteFileBytes("tools.h", std::string("int Open(const char* path);\nint Close(int handle);\n"));
  const std::string typedDecls = ToolsHeader + "ToolsOpen%(path$):\"Open\"\r\nToolsClose%(handle%):\"Close\"\r\n" +
                                 "ToolsDraw%(Int1%,Int2%):\"Draw\"\r\n";
  for (const std::vector<std::string>& options : {
           std::vector<std::string>{"--header", "tools.h"},
           std::vector<std::string>{"--header", "tools.h"},
           std::vector<std::string>{"--header", "tools.h", "--typed-only"},
           std::vector<std::string>{"--header", "tools.h"},
       }) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-o", "Tools.decls", "Tools.dll"});
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 0) << Joined(args) << ": " << run.err;
  }
  EXPECT_EQ(ReadFileBytes("Tools.decls"), typedDecls);
  const CliRun without = RunCli({"-o", "Tools.decls", "Tools.dll"});
  EXPECT_EQ(without.exitCode, 1);
  EXPECT_EQ(without.err, HoldsAnEdit("Tools.decls:2"));
  EXPECT_EQ(ReadFileBytes("Tools.decls"), typedDecls);
}

// --typed-only that leaves every export out writes nothing either, and says
// why of each one the header declares.
TEST(CliWriteSafety, TypedOnlyWithNothingTypedWritesNothing) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close"});
  WriteFileBytes("tools.h", std::string("int Open();\n"));
  WriteFileBytes("Tools.decls", ToolsDecls);
  for (const char* target : {"Tools.decls", "-"}) {
    const std::vector<std::string> args = {"--header", "tools.h", "--typed-only", "-o", target, "Tools.dll"};
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 1) << Joined(args);
    EXPECT_EQ(run.out, "") << Joined(args);
    EXPECT_EQ(run.err,
              "quarv-decls: Tools.dll: \"Open\" is left out: it is declared without a prototype\n"
              "quarv-decls: Tools.dll: 2 of its 2 exports left out: 1 not declared in tools.h, 1 declared there but "
              "not typed\n")
        << Joined(args);
    EXPECT_EQ(ReadFileBytes("Tools.decls"), ToolsDecls) << Joined(args);
  }
}

#endif
