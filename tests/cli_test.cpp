// quarv-decls driven in-process: its command line, its files and its messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli.h"
#include "decls_writer.h"
#include "export_reader.h"
#include "standalone_view.h"
#include "pe_image_builder.h"
#include "scratch_directory.h"

namespace fs = std::filesystem;

namespace {

// Runs the quarv-decls command line inside the test process and checks its exit status, its two
// output streams and the files it leaves behind. Each test first moves into a scratch directory,
// then writes PE images there, passes arguments through RunCli and compares bytes. Relative paths,
// the captured streams and default output files all resolve against the current directory, so the
// scratch object must exist before anything is written or run. Expected results are either fixed
// texts or, for the window comparison, built from the same view and table calls a save makes.
struct CliRun {
  int exitCode = -1;
  std::string out, err;
};

// Rewinding does two jobs: it returns to the first byte, and it is the positioning call C requires
// between writing to an update stream and reading from it. Appending by count keeps any zero bytes
// in the output.
std::string ReadStream(std::FILE* stream) {
  std::string text;
  std::rewind(stream);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) text.append(buffer, n);
  return text;
}

// A scratch directory made the current directory while a test runs.
struct CurrentScratchDirectory {
  // Declared before the path below, so it is destroyed last. The destructor body has by then left
  // the directory, which matters on Windows, where a process's current directory cannot be
  // removed.
  ScratchDirectory scratch;
  // Initialised before the constructor body runs, so it records the directory from before the
  // move.
  fs::path previous = fs::current_path();
  CurrentScratchDirectory() { fs::current_path(scratch.path); }
  ~CurrentScratchDirectory() { fs::current_path(previous); }
};

// The exit code stays -1 if either capture file cannot be opened, a value no test expects, so a
// run that never happened cannot pass as one that did.
CliRun RunCli(const std::vector<std::string>& args) {
  const fs::path outPath = fs::current_path() / "cli-stdout.txt";
  const fs::path errPath = fs::current_path() / "cli-stderr.txt";
  // Opened for update so that the same handle can be read back afterwards, and in binary so that
  // CR LF reaches the comparison unchanged on Windows.
  std::FILE* out = std::fopen(outPath.string().c_str(), "w+b");
  std::FILE* err = std::fopen(errPath.string().c_str(), "w+b");
  CliRun run;
  if (out && err) {
    run.exitCode = RunQuarvDecls(args, out, err);
    run.out = ReadStream(out);
    run.err = ReadStream(err);
  }
  if (out) std::fclose(out);
  if (err) std::fclose(err);
  // Removal follows the closes because Windows refuses to delete a file that is still open this
  // way.
  fs::remove(outPath);
  fs::remove(errPath);
  return run;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// can be read as soon as this returns.
void WriteBytes(const std::string& fileName, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(fileName, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteImage(const std::string& fileName, const std::vector<std::string>& names) {
  WriteBytes(fileName, BuildPeImageWithNames(names).bytes);
}

// The default prefix comes from the library's file name: Tools.dll turns the export Open into
// ToolsOpen, while the quoted alias keeps the exported name. Line ends are CR LF on every
// platform.
const std::string TwoNamesDecls =
    ".lib \"Tools.dll\"\r\n"
    "ToolsOpen%(Int1%,Int2%):\"Open\"\r\n"
    "ToolsClose%(Int1%,Int2%):\"Close\"\r\n";

}  // namespace

TEST(Cli, WritesDefaultFileIntoCurrentFolder) {
  CurrentScratchDirectory folder;
  fs::create_directories("libs");
  WriteImage("libs/Tools.dll", {"Open", "Close"});
  const CliRun run = RunCli({"libs/Tools.dll"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Slashes are separators too: the header names the file part only and the
  // file lands here, not beside the library.
  EXPECT_EQ(ReadFileBytes("Tools.decls"), TwoNamesDecls);
  EXPECT_FALSE(fs::exists("libs/Tools.decls"));
}

TEST(Cli, OptionsInAnyOrderAndPrefixes) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open"});
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"--prefix", "gl", "-o", "a.decls", "Tools.dll"}, ".lib \"Tools.dll\"\r\nglOpen%(Int1%,Int2%):\"Open\"\r\n"},
      {{"Tools.dll", "--prefix", "", "-o", "a.decls"}, ".lib \"Tools.dll\"\r\nOpen%(Int1%,Int2%):\"Open\"\r\n"},
      {{"-o", "a.decls", "--", "Tools.dll"}, ".lib \"Tools.dll\"\r\nToolsOpen%(Int1%,Int2%):\"Open\"\r\n"},
  };
  for (const Case& c : cases) {
    // Without this, a run that wrote nothing could pass on the file left by the case before it.
    fs::remove("a.decls");
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 0) << c.args[0] << ": " << run.err;
    EXPECT_EQ(ReadFileBytes("a.decls"), c.expected) << c.args[0];
  }
}

TEST(Cli, StandardOutputGetsTheFileBytes) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close"});
  const CliRun run = RunCli({"-o", "-", "Tools.dll"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, TwoNamesDecls);
  EXPECT_FALSE(fs::exists("Tools.decls"));
}

// The road the window takes for a library when nothing is edited: its rows,
// the table with its defaults, row 0 shown, the commit that a save makes, and
// the file the writer makes of them.
std::string WhatTheWindowSaves(const std::string& library, const std::string& prefix) {
  StandaloneView view;
  for (const std::string& name : ReadExportNames(library)) AppendRow(view, name);
  DeclarationTable table;
  BuildDeclarationTable(table, view);
  // Row 0 has to be shown before the commit, because the commit takes that row's name from the
  // field rather than from the view.
  ShowFirstRow(table, view);
  CommitAndLoad(table, view);
  return DeclarationsText(LibraryPathForRules(library), prefix, table, view);
}

TEST(Cli, WritesWhatTheWindowSavesWhenNothingIsEdited) {
  CurrentScratchDirectory folder;
  std::vector<std::string> many;
  // Lengths vary from 9 to 48 bytes, so block boundaries fall at different places within a line.
  // The names alone come to 178,797 bytes, and each declaration holds its name twice.
  for (int i = 0; i < 6000; ++i) many.push_back("Function" + std::to_string(i) + std::string(i % 37, 'x'));
  PeImage gaps = BuildPeImageWithNames({"Alpha", "Bravo", "Charlie"});
  Put32(gaps.bytes, gaps.at.namePointerTable + 4, 0);  // entry 1 unreadable: an empty name
  PeImage firstGap = BuildPeImageWithNames({"Alpha", "Bravo"});
  // Here the empty name is in row 0, the one row that passes through the field on commit; in
  // Gaps.dll it is in a row that does not.
  Put32(firstGap.bytes, firstGap.at.namePointerTable, 0);
  struct Case {
    std::string library;
    std::vector<std::uint8_t> image;
  } cases[] = {
      {"Tools.dll", BuildPeImageWithNames({"Open", "Close"}).bytes},
      {"Odd.dll", BuildPeImageWithNames({"a\"b", "\xE4\xFF", "(x):y", " ", "Same", "Same"}).bytes},
      // The commit reads row 0's name back from its field, which holds at
      // most 31,999 bytes; no other row is cut.
      {"LongFirst.dll", BuildPeImageWithNames({std::string(40000, 'L'), "Short", std::string(40000, 'M')}).bytes},
      // More than one block of standard output.
      {"Many.dll", BuildPeImageWithNames(many).bytes},
      {"Gaps.dll", gaps.bytes},
      {"FirstGap.dll", firstGap.bytes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    WriteBytes(c.library, c.image);
    const std::string prefix = DeriveDefaultPrefix(DeriveLibraryBaseName(c.library));
    const std::string expected = WhatTheWindowSaves(c.library, prefix);
    // Checks the reference text itself first, so that two equally empty or headless results cannot
    // count as agreement. Searching backwards from position 0 can match only at the start.
    ASSERT_EQ(expected.rfind(".lib \"" + c.library + "\"\r\n", 0), 0u);

    const CliRun toStandardOutput = RunCli({"-o", "-", c.library});
    EXPECT_EQ(toStandardOutput.exitCode, 0) << toStandardOutput.err;
    // Comparing inside EXPECT_TRUE keeps a failure to one message; EXPECT_EQ would print both
    // texts, hundreds of kilobytes for Many.dll.
    EXPECT_TRUE(toStandardOutput.out == expected) << "standard output differs from the window's file";
    const CliRun toFile = RunCli({c.library});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    const std::string decls = DeriveDefaultOutputName(c.library);
    EXPECT_TRUE(ReadFileBytes(decls) == expected) << decls << " differs from the window's file";
    const CliRun prefixed = RunCli({"--prefix", "q_", "-o", "-", c.library});
    EXPECT_TRUE(prefixed.out == WhatTheWindowSaves(c.library, "q_")) << "with --prefix";
  }
}

TEST(Cli, ListPrintsNamesBytesUnchanged) {
  CurrentScratchDirectory folder;
  // Zeta before alpha would be reversed by a sort that ignores case, and the byte E4 followed by x
  // is not valid UTF-8, so re-encoding would show too.
  WriteImage("Odd.dll", {"Zeta", "alpha", "\xE4x y"});
  const CliRun run = RunCli({"--list", "Odd.dll"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Zeta\nalpha\n\xE4x y\n");
}

// Libraries with nothing to declare, one per reason the reader tells apart.
void WriteLibrariesWithoutNames() {
  WriteImage("Empty.dll", {});
  std::ofstream("text.dll") << "not a library";
  PeImage wide = BuildPeImageWithNames({"Open"});
  // 0x20B is the PE32+ magic. Only this field changes and the rest keeps its 32-bit layout, so the
  // refusal has to come from the magic alone.
  Put16(wide.bytes, wide.at.Magic, 0x20B);
  WriteBytes("Wide.dll", wide.bytes);
  PeImageDescription bare;
  bare.hasExportSection = false;
  WriteBytes("Bare.dll", BuildPeImage(bare).bytes);
  PeImageDescription ordinals;
  // Two entries with empty names give the count of 2 that the expected message quotes.
  ordinals.exports = {{"", ""}, {"", ""}};
  WriteBytes("Ordinals.dll", BuildPeImage(ordinals).bytes);
  PeImage broken = BuildPeImageWithNames({"Open"});
  // Overwrites the directory's pointer to the name table, not an entry in it as the gap images do.
  // A bad table fails the whole read, whereas a bad entry only yields an empty name.
  Put32(broken.bytes, broken.at.AddressOfNames, 0x90000);
  WriteBytes("Broken.dll", broken.bytes);
}

TEST(Cli, FailuresExitNonZeroWithOneLineThatSaysWhy) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open"});
  WriteLibrariesWithoutNames();
  // A directory already holding the output name makes opening it for writing fail, although
  // Tools.dll itself is good.
  fs::create_directories("taken.decls");
  const std::string sixtyFourBit =
      "a 64-bit library (PE32+): Quarv programs are 32-bit and can call only 32-bit libraries\n";
  const std::string damaged = "damaged: export name pointer table at RVA 0x90000 is in no section of the file\n";
  struct Case {
    std::vector<std::string> args;
    // Entries ending in a line break fix the whole message; those ending in a colon and space
    // leave the rest open, where the text that follows may differ.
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
    std::string what;
    for (const std::string& arg : c.args) what += arg + " ";
    EXPECT_EQ(run.exitCode, 1) << what;
    EXPECT_EQ(run.err.substr(0, c.message.size()), c.message) << what;
    // The first line break must also be the last byte. For empty text both sides equal npos, so it
    // is the comparison above that catches a missing message.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << what << ": one line, got " << run.err;
    EXPECT_EQ(run.out, "") << what;
  }
  // A refused library must not leave an output file behind, not even an empty one.
  for (const char* name : {"missing", "text", "Wide", "Bare", "Ordinals", "Empty", "Broken"})
    EXPECT_FALSE(fs::exists(std::string(name) + ".decls")) << name;
  EXPECT_TRUE(fs::is_directory("taken.decls"));
}

// A library that exports nothing by name has an empty list: that is its
// true answer, not a failure.
TEST(Cli, ListOfALibraryWithoutNamedExportsIsEmpty) {
  CurrentScratchDirectory folder;
  // The same three libraries exit with 1 when declarations are asked for; only --list accepts
  // them.
  WriteLibrariesWithoutNames();
  for (const char* library : {"Empty.dll", "Bare.dll", "Ordinals.dll"}) {
    const CliRun run = RunCli({"--list", library});
    EXPECT_EQ(run.exitCode, 0) << library << ": " << run.err;
    EXPECT_EQ(run.out, "") << library;
    EXPECT_EQ(run.err, "") << library;
  }
}

TEST(Cli, BadUsagePrintsUsageAndExits2) {
  CurrentScratchDirectory folder;
  // None of the named libraries exists here, so going on to open one would give status 1; status 2
  // shows the command line itself was rejected. A bare --prefix is an error, unlike --prefix with
  // an empty value, which is accepted.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a.dll", "b.dll"},
      {"-o"},
      {"--prefix"},
      {"-x", "a.dll"},
      {"--list", "-o", "x", "a.dll"},
      {"-o", "x", "-o", "y", "a.dll"},
  };
  for (const auto& args : cases) {
    const CliRun run = RunCli(args);
    // The first case has no arguments, so args[0] may be read only after the empty check.
    const std::string what = args.empty() ? "(nothing)" : args[0] + "...";
    EXPECT_EQ(run.exitCode, 2) << what;
    EXPECT_NE(run.err.find("Usage: quarv-decls"), std::string::npos) << what << ": " << run.err;
    EXPECT_EQ(run.out, "") << what;
  }
}

TEST(Cli, HelpAndVersion) {
  CurrentScratchDirectory folder;
  const CliRun help = RunCli({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  // Help that was asked for goes to standard output with status 0, while the same usage text after
  // a mistake goes to standard error.
  EXPECT_EQ(help.out.rfind("Usage: quarv-decls", 0), 0u) << help.out;
  const CliRun version = RunCli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("quarv-decls ", 0), 0u) << version.out;
}

#ifdef QUARV_ORDINAL_ONLY_LIBRARY
// Takes a library from the path the build supplies instead of an image made by the test. A
// relative path would be looked up in the scratch directory, so it needs to be absolute.
TEST(Cli, LibraryExportingByOrdinalOnlyCannotBeDeclared) {
  CurrentScratchDirectory folder;
  const CliRun run = RunCli({QUARV_ORDINAL_ONLY_LIBRARY});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("nothing to declare: exports 2 functions by ordinal only; none has a name"), std::string::npos)
      << run.err;
}
#endif
