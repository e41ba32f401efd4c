// quarv-decls --list, in-process: the names as the table holds them, of one
// library or of several, and of a table damaged part way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_run.h"
#include "cli_test_files.h"
#include "pe_image_builder.h"
#include "scratch_directory.h"
#include "system_error_text.h"

namespace fs = std::filesystem;

TEST(Cli, ListPrintsNamesBytesUnchanged) {
  CurrentScratchDirectory folder;
  WriteImage("Odd.dll", {"Zeta", "alpha", "\xE4x y"});
  const CliRun run = RunCli({"--list", "Odd.dll"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Zeta\nalpha\n\xE4x y\n");
}

// A library that exports nothing by name has an empty list: that is its
// true answer, not a failure.
TEST(Cli, ListOfALibraryWithoutNamedExportsIsEmpty) {
  CurrentScratchDirectory folder;
  WriteLibrariesWithoutNames();
  for (const char* library : {"Empty.dll", "Bare.dll", "Ordinals.dll"}) {
    const CliRun run = RunCli({"--list", library});
    EXPECT_EQ(run.exitCode, 0) << library << ": " << run.err;
    EXPECT_EQ(run.out, "") << library;
    EXPECT_EQ(run.err, "") << library;
  }
}

TEST(Cli, ListsSeveralLibrariesEachUnderALineNamingIt) {
  CurrentScratchDirectory folder;
  WriteImage("One.dll", {"Alpha", "Beta"});
  WriteImage("Two.dll", {"Gamma"});
  WriteImage("Empty.dll", {});
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out, err;
  } cases[] = {
      {{"--list", "One.dll"}, 0, "Alpha\nBeta\n", ""},
      {{"--list", "One.dll", "Two.dll"}, 0, "\nOne.dll:\nAlpha\nBeta\n\nTwo.dll:\nGamma\n", ""},
      {{"--list", "One.dll", "missing.dll", "Empty.dll", "Two.dll"},
       1,
       "\nOne.dll:\nAlpha\nBeta\n\nEmpty.dll:\n\nTwo.dll:\nGamma\n",
       "quarv-decls: missing.dll: cannot open the file: " + SystemErrorText(NoSuchFile) + "\n"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << Joined(c.args);
    EXPECT_EQ(run.out, c.out) << Joined(c.args);
    EXPECT_EQ(run.err, c.err) << Joined(c.args);
  }
}

namespace {

// Names enough that their declarations fill more than one block of standard
// output, so that nothing can wait for the end by chance.
std::vector<std::string> ManyNames() {
  std::vector<std::string> names;
  for (int i = 0; i < 6000; ++i) names.push_back("Function" + std::to_string(i) + std::string(i % 37, 'x'));
  return names;
}

std::string HexText(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

// A name pointer table that its section ends one entry before NumberOfNames:
// a list shows the names before the damage and then says where it is; no
// declarations are written of it, to a file or to standard output, and an
// update or a check of it fails. The same table whole is fine.
TEST(Cli, TableDamagedPartWayIsListedButNotDeclared) {
  CurrentScratchDirectory folder;
  const std::vector<std::string> names = ManyNames();
  PeImageDescription description;
  for (const std::string& name : names) description.exports.push_back({name, ""});
  description.namePointerTableLast = true;
  const PeImage whole = BuildPeImage(description);
  ASSERT_LT(whole.at.exportDataEnd, whole.bytes.size()) << "the table must end at its section's end, not the file's";
  PeImage cut = whole;
  Put32(cut.bytes, cut.at.NumberOfNames, static_cast<std::uint32_t>(names.size() + 1));
  WriteFileBytes("Whole.dll", whole.bytes);
  WriteFileBytes("Cut.dll", cut.bytes);
  const std::string oldDecls = ".lib \"Cut.dll\"\r\nCutOld%(Int1%,Int2%):\"Function0\"\r\n";
  WriteFileBytes("Cut.decls", oldDecls);
  fs::create_directories("out");

  std::string listed;
  for (const std::string& name : names) listed += name + "\n";
  const std::string where = "the export name pointer table at RVA " + HexText(whole.rva.namePointerTable) +
                            " ends at the end of its section after 6000 entries\n";
  const std::string read = "quarv-decls: Cut.dll: damaged: read 6000 of 6001 export names; " + where;
  const std::string readable = "quarv-decls: Cut.dll: damaged: 6000 of 6001 export names can be read; " + where;
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"--list", "Cut.dll"}, listed, read},
      {{"--list", "Whole.dll", "Cut.dll"}, "\nWhole.dll:\n" + listed + "\nCut.dll:\n" + listed, read},
      {{"Cut.dll"}, "", readable},
      {{"-o", "new.decls", "Cut.dll"}, "", readable},
      {{"-o", "-", "Cut.dll"}, "", readable},
      {{"-d", "out", "Cut.dll"}, "", readable},
      {{"--undecorate", "-o", "-", "Cut.dll"}, "", read},
      {{"--update", "Cut.decls", "--add-new", "Cut.dll"}, "", read},
      {{"--check", "Cut.decls", "Cut.dll"}, "", read},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    const std::string what = Joined(c.args);
    EXPECT_EQ(run.exitCode, 1) << what;
    EXPECT_TRUE(run.out == c.out) << what << ": standard output of " << run.out.size() << " bytes, expected "
                                  << c.out.size();
    EXPECT_EQ(run.err, c.err) << what;
    EXPECT_TRUE(NamesIn("out").empty()) << what;
    EXPECT_FALSE(fs::exists("new.decls")) << what;
    EXPECT_EQ(ReadFileBytes("Cut.decls"), oldDecls) << what;
  }

  const CliRun list = RunCli({"--list", "Whole.dll"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_TRUE(list.out == listed) << "the whole table's list";
  const CliRun declared = RunCli({"-o", "-", "Whole.dll"});
  EXPECT_EQ(declared.exitCode, 0) << declared.err;
  EXPECT_EQ(std::count(declared.out.begin(), declared.out.end(), '\n'), 6001) << "the header and a line per name";
  EXPECT_EQ(declared.out.rfind(".lib \"Whole.dll\"\r\nWholeFunction0%(Int1%,Int2%):\"Function0\"\r\n", 0), 0u);
}
