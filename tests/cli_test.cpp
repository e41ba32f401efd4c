// quarv-decls driven in-process: its command line, its files and its messages.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli.h"
#include "pe_image_builder.h"
#include "scratch_directory.h"

namespace fs = std::filesystem;

namespace {

struct CliRun {
  int exitCode = -1;
  std::string out, err;
};

std::string ReadStream(std::FILE* stream) {
  std::string text;
  std::rewind(stream);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) text.append(buffer, n);
  return text;
}

// A scratch directory made the current directory while a test runs.
struct CurrentScratchDirectory {
  ScratchDirectory scratch;
  fs::path previous = fs::current_path();
  CurrentScratchDirectory() { fs::current_path(scratch.path); }
  ~CurrentScratchDirectory() { fs::current_path(previous); }
};

CliRun RunCli(const std::vector<std::string>& args) {
  const fs::path outPath = fs::current_path() / "cli-stdout.txt";
  const fs::path errPath = fs::current_path() / "cli-stderr.txt";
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
  fs::remove(outPath);
  fs::remove(errPath);
  return run;
}

void WriteImage(const std::string& fileName, const std::vector<std::string>& names) {
  const std::vector<std::uint8_t> bytes = BuildPeImageWithNames(names).bytes;
  std::ofstream(fileName, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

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

TEST(Cli, ListPrintsNamesBytesUnchanged) {
  CurrentScratchDirectory folder;
  WriteImage("Odd.dll", {"Zeta", "alpha", "\xE4x y"});
  const CliRun run = RunCli({"--list", "Odd.dll"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Zeta\nalpha\n\xE4x y\n");
}

TEST(Cli, FailuresExitNonZeroWithOneLine) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open"});
  WriteImage("Empty.dll", {});
  std::ofstream("text.dll") << "not a library";
  fs::create_directories("taken.decls");
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the start of standard error
  } cases[] = {
      {{"missing.dll"}, "quarv-decls: missing.dll: cannot open the file: "},
      {{"text.dll"}, "quarv-decls: text.dll: not a 32-bit Windows library (PE32)\n"},
      {{"Empty.dll"}, "quarv-decls: Empty.dll: no named exports, nothing to declare\n"},
      {{"--list", "missing.dll"}, "quarv-decls: missing.dll: cannot open the file: "},
      {{"-o", "taken.decls", "Tools.dll"}, "quarv-decls: cannot write taken.decls: "},
      {{"-o", "no/such/folder/x.decls", "Tools.dll"}, "quarv-decls: cannot write no/such/folder/x.decls: "},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    const std::string what = c.args.back();
    EXPECT_EQ(run.exitCode, 1) << what;
    EXPECT_EQ(run.err.substr(0, c.message.size()), c.message) << what;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << what << ": one line, got " << run.err;
    EXPECT_EQ(run.out, "") << what;
  }
  EXPECT_FALSE(fs::exists("missing.decls"));
  EXPECT_FALSE(fs::exists("text.decls"));
  EXPECT_FALSE(fs::exists("Empty.decls"));
  EXPECT_TRUE(fs::is_directory("taken.decls"));
}

TEST(Cli, ListOfALibraryWithoutNamesIsEmpty) {
  CurrentScratchDirectory folder;
  WriteImage("Empty.dll", {});
  const CliRun run = RunCli({"--list", "Empty.dll"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
}

TEST(Cli, BadUsagePrintsUsageAndExits2) {
  CurrentScratchDirectory folder;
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
  EXPECT_EQ(help.out.rfind("Usage: quarv-decls", 0), 0u) << help.out;
  const CliRun version = RunCli({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("quarv-decls ", 0), 0u) << version.out;
}

#ifdef QUARV_ORDINAL_ONLY_LIBRARY
TEST(Cli, LibraryExportingByOrdinalOnlyCannotBeDeclared) {
  CurrentScratchDirectory folder;
  const CliRun run = RunCli({QUARV_ORDINAL_ONLY_LIBRARY});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("no named exports"), std::string::npos) << run.err;
}
#endif
