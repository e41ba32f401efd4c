// quarv-decls writing declarations, in-process: the default file and where
// it goes, standard output, the same bytes the window saves, --only,
// --undecorate, several libraries in one call, and what it never writes over.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_run.h"
#include "cli_test_files.h"
#include "decls_writer.h"
#include "export_reader.h"
#include "path_rules.h"
#include "pe_image_builder.h"
#include "row_editor.h"
#include "scratch_directory.h"
#include "standalone_view.h"
#include "system_error_text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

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

// The road the window takes for a library when nothing is edited: its rows,
// the table with its defaults, row 0 shown, the commit that a save makes, and
// the file the writer makes of them.
std::string WhatTheWindowSaves(const std::string& library, const std::string& prefix) {
  StandaloneView view;
  for (const std::string& name : ReadExportNames(library)) AppendRow(view, name);
  DeclarationTable table;
  BuildDeclarationTable(table, view);
  ShowFirstRow(table, view);
  CommitAndLoad(table, view);
  return DeclarationsText(LibraryPathForRules(library), prefix, table, view);
}

TEST(Cli, WritesWhatTheWindowSavesWhenNothingIsEdited) {
  CurrentScratchDirectory folder;
  std::vector<std::string> many;
  for (int i = 0; i < 6000; ++i) many.push_back("Function" + std::to_string(i) + std::string(i % 37, 'x'));
  PeImage gaps = BuildPeImageWithNames({"Alpha", "Bravo", "Charlie"});
  Put32(gaps.bytes, gaps.at.namePointerTable + 4, 0);  // entry 1 unreadable: an empty name
  PeImage firstGap = BuildPeImageWithNames({"Alpha", "Bravo"});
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
    WriteFileBytes(c.library, c.image);
    const std::string prefix = DeriveDefaultPrefix(DeriveLibraryBaseName(c.library));
    const std::string expected = WhatTheWindowSaves(c.library, prefix);
    ASSERT_EQ(expected.rfind(".lib \"" + c.library + "\"\r\n", 0), 0u);

    const CliRun toStandardOutput = RunCli({"-o", "-", c.library});
    EXPECT_EQ(toStandardOutput.exitCode, 0) << toStandardOutput.err;
    EXPECT_TRUE(toStandardOutput.out == expected) << "standard output differs from the window's file";
    const CliRun toFile = RunCli({c.library});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    const std::string decls = DeriveDefaultOutputName(c.library);
    EXPECT_TRUE(ReadFileBytes(decls) == expected) << decls << " differs from the window's file";
    const CliRun prefixed = RunCli({"--prefix", "q_", "-o", "-", c.library});
    EXPECT_TRUE(prefixed.out == WhatTheWindowSaves(c.library, "q_")) << "with --prefix";
  }
}

// --only LIST: the exports LIST names keep their lines, in table order, and
// the others get none; a list that cannot be read writes nothing.
TEST(Cli, OnlyDeclaresTheExportsItsListNames) {
  CurrentScratchDirectory scratch;
  WriteImage("Tools.dll", {"Close", "Draw", "Open", "_Scale@8"});
  // CR LF and LF, a blank line, a name not exported, no line end at the end.
  WriteFileBytes("names.txt", std::string("_Scale@8\r\n\nClose\nMissing"));
  const CliRun run = RunCli({"--only", "names.txt", "-o", "-", "Tools.dll"});
  EXPECT_EQ(run.exitCode, ExitSuccess) << run.err;
  EXPECT_EQ(run.out,
            ".lib \"Tools.dll\"\r\nToolsClose%(Int1%,Int2%):\"Close\"\r\nTools_Scale@8%(Int1%,Int2%):\"_Scale@8\"\r\n");
  EXPECT_EQ(run.err,
            "quarv-decls: Tools.dll: names.txt:4 names \"Missing\", which Tools.dll does not export\n"
            "quarv-decls: Tools.dll: 2 of its 4 exports left out: 2 not named in names.txt\n");

  WriteFileBytes("Tools.decls", std::string("old content\n"));
  const CliRun missing = RunCli({"--only", "missing.txt", "-o", "Tools.decls", "Tools.dll"});
  EXPECT_EQ(missing.exitCode, ExitFailure);
  EXPECT_EQ(missing.err, "quarv-decls: cannot read missing.txt: " + SystemErrorText(NoSuchFile) + "\n");
  EXPECT_EQ(ReadFileBytes("Tools.decls"), "old content\n");
}

// Only a declarations file is written over: the library being read is
// refused by whatever path names it, and so is any file that holds a NUL
// byte or starts with "MZ"; what was there stays byte for byte.
TEST(Cli, WritesOverNothingButADeclarationsFile) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close"});
  WriteImage("Y.decls", {"Open"});  // a library, whatever its name says
  WriteImage("Other.dll", {"Else"});
  WriteFileBytes("data.decls", std::string("a\0b\r\n", 5));
  const std::string isTools = "Tools.dll is the library being read";
  const std::string startsWithMz = " is not a declarations file (it starts with \"MZ\", as a program or library does)";
  struct Case {
    std::vector<std::string> args;
    std::string file;  // the file the write was aimed at
    std::string err;
  };
  std::vector<Case> cases = {
      {{"-o", "Tools.dll", "Tools.dll"}, "Tools.dll", "quarv-decls: not written: " + isTools + "\n"},
      {{"-o", "./Tools.dll", "Tools.dll"},
       "Tools.dll",
       "quarv-decls: not written: ./Tools.dll is the library being read\n"},
      {{"-o", "Tools.dll", "./Tools.dll"}, "Tools.dll", "quarv-decls: not written: " + isTools + "\n"},
      {{"Y.decls"}, "Y.decls", "quarv-decls: not written: Y.decls is the library being read\n"},
      {{"-o", "Other.dll", "Tools.dll"}, "Other.dll", "quarv-decls: not written: Other.dll" + startsWithMz + "\n"},
      {{"-o", "data.decls", "Tools.dll"},
       "data.decls",
       "quarv-decls: not written: data.decls is not a declarations file (it holds a NUL byte)\n"},
  };
#ifdef _WIN32
  cases.push_back({{"-o", "TOOLS.DLL", "Tools.dll"},
                   "Tools.dll",
                   "quarv-decls: not written: TOOLS.DLL is the library being read\n"});
#else
  fs::create_symlink("Tools.dll", "link.dll");
  fs::create_hard_link("Tools.dll", "hard.dll");
  cases.push_back({{"-o", "link.dll", "Tools.dll"},
                   "Tools.dll",
                   "quarv-decls: not written: link.dll is the library being read\n"});
  cases.push_back({{"-o", "hard.dll", "Tools.dll"},
                   "Tools.dll",
                   "quarv-decls: not written: hard.dll is the library being read\n"});
#endif
  for (const Case& c : cases) {
    const std::string what = Joined(c.args);
    const std::string before = ReadFileBytes(c.file);
    fs::remove("Tools.decls");
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 1) << what;
    EXPECT_EQ(run.err, c.err) << what;
    EXPECT_TRUE(ReadFileBytes(c.file) == before) << what << ": " << c.file << " changed";
  }
  // Of several libraries, the one refused stops none of the others.
  const std::string library = ReadFileBytes("Y.decls");
  const CliRun several = RunCli({"-d", ".", "Y.decls", "Tools.dll"});
  EXPECT_EQ(several.exitCode, 1);
#ifdef _WIN32
  const std::string inHere = ".\\Y.decls";
#else
  const std::string inHere = "./Y.decls";
#endif
  EXPECT_EQ(several.err, "quarv-decls: not written: " + inHere + " is the library being read\n");
  EXPECT_TRUE(ReadFileBytes("Y.decls") == library) << "Y.decls changed";
  EXPECT_EQ(ReadFileBytes("Tools.decls"), TwoNamesDecls) << "the library written beside the refused one";
  const fs::path left[] = {"Tools.dll", "Y.decls", "Other.dll", "data.decls", "Tools.decls"};
  for (const auto& entry : fs::directory_iterator(".")) {
    const fs::path name = entry.path().filename();
    EXPECT_TRUE(std::find(std::begin(left), std::end(left), name) != std::end(left) || name == "link.dll" ||
                name == "hard.dll")
        << "left in the folder: " << name;
  }
}

// A file that cannot be made for its folder's sake names the folder.
TEST(Cli, AWriteStoppedByItsFolderNamesTheFolder) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open"});
  const CliRun run = RunCli({"-o", "missing-folder/out.decls", "Tools.dll"});
  EXPECT_EQ(run.exitCode, 1);
  const int noSuchFolder =
#ifdef _WIN32
      ERROR_PATH_NOT_FOUND;
#else
      ENOENT;
#endif
  EXPECT_EQ(run.err,
            "quarv-decls: cannot write missing-folder/out.decls: cannot create a file in the folder "
            "missing-folder: " +
                SystemErrorText(noSuchFolder) + "\n");
  EXPECT_FALSE(fs::exists("missing-folder"));
}

// A header line .lib "FILE" cannot hold a '"' in FILE: such a library gets
// no declarations, wherever they would go, and the others still do.
TEST(Cli, LibraryWhoseFileNameHoldsAQuoteIsNotDeclared) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open"});
  fs::create_directories("out");
  const std::string quoted = "my\"lib.dll";
#ifndef _WIN32
  // Windows names hold no '"'; the refusal comes before the file is opened.
  WriteImage(quoted, {"Open"});
#endif
  const std::string refused = "quarv-decls: " + quoted +
                              ": not written: a header line cannot name a file whose name holds '\"'\n";
  const std::vector<std::vector<std::string>> cases = {
      {quoted},
      {"-o", "out.decls", quoted},
      {"-o", "-", quoted},
      {"-d", "out", quoted},
      {"--undecorate", "--prefix", "p", quoted},
      {"Tools.dll", quoted},
  };
  for (const auto& args : cases) {
    const CliRun run = RunCli(args);
    const std::string what = Joined(args);
    EXPECT_EQ(run.exitCode, 1) << what;
    EXPECT_EQ(run.err, refused) << what;
    EXPECT_EQ(run.out, "") << what;
    EXPECT_TRUE(NamesIn("out").empty()) << what;
    std::vector<std::string> expected = {"Tools.dll", "out"};
    if (args[0] == "Tools.dll") expected.insert(expected.begin() + 1, "Tools.decls");
#ifndef _WIN32
    expected.insert(expected.end() - 1, quoted);
#endif
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesIn("."), expected) << what;
    fs::remove("Tools.decls");
  }
  // An update would have to write that header too: the file stays as it is.
  const std::string kept = ".lib \"Tools.dll\"\r\n";
  WriteFileBytes("out/kept.decls", kept);
  const CliRun update = RunCli({"--update", "out/kept.decls", "--add-new", quoted});
  EXPECT_EQ(update.exitCode, 1) << update.err;
  EXPECT_EQ(update.err, refused);
  EXPECT_EQ(ReadFileBytes("out/kept.decls"), kept);
#ifndef _WIN32
  // A list names no file in a header; a '"' in a folder's name is no part of one.
  const CliRun list = RunCli({"--list", quoted});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out, "Open\n");
  fs::create_directories("a\"b");
  WriteImage("a\"b/Tools.dll", {"Open"});
  const CliRun inQuotedFolder = RunCli({"-o", "-", "a\"b/Tools.dll"});
  EXPECT_EQ(inQuotedFolder.exitCode, 0) << inQuotedFolder.err;
  EXPECT_EQ(inQuotedFolder.out, ".lib \"Tools.dll\"\r\nToolsOpen%(Int1%,Int2%):\"Open\"\r\n");
#endif
}

// Many libraries in one call: each library's file is the one a call for it
// alone writes, and one that fails stops none of the others.
TEST(Cli, WritesEachLibrarysFileAsACallForItAloneWrites) {
  CurrentScratchDirectory folder;
  fs::create_directories("libs");
  WriteImage("libs/Tools.dll", {"Open", "Close"});
  WriteImage("Win.dll", {"_Move@8", "Move@8", "Show@4", "Hide"});
  WriteImage("Empty.dll", {});
  fs::create_directories("out");
  struct Case {
    std::vector<std::string> folderOption;
    std::string folder;                // where the files go
    std::vector<std::string> options;  // also those of the single calls
  } cases[] = {
      {{}, "", {}},
      {{"-d", "out"}, "out/", {}},
      {{"-d", "out/"}, "out/", {}},
      {{"-d", "out"}, "out/", {"--prefix", "q_"}},
      {{}, "", {"--undecorate"}},
  };
  const std::vector<std::string> libraries = {"libs/Tools.dll", "Empty.dll", "missing.dll", "Win.dll"};
  for (const Case& c : cases) {
    std::vector<std::string> args = c.folderOption;
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), libraries.begin(), libraries.end());
    const std::string what = Joined(args);
    const CliRun batch = RunCli(args);
    EXPECT_EQ(batch.exitCode, 1) << what;
    EXPECT_EQ(batch.out, "") << what;
    EXPECT_EQ(batch.err,
              "quarv-decls: Empty.dll: nothing to declare: its export table lists no functions\n"
              "quarv-decls: missing.dll: cannot open the file: " +
                  SystemErrorText(NoSuchFile) + "\n")
        << what;
    for (const auto& [library, decls] :
         {std::pair<std::string, std::string>{"libs/Tools.dll", "Tools.decls"}, {"Win.dll", "Win.decls"}}) {
      const std::string written = ReadFileBytes(c.folder + decls);
      fs::remove(c.folder + decls);
      std::vector<std::string> alone = c.options;
      alone.insert(alone.end(), {"-o", "-", library});
      const CliRun single = RunCli(alone);
      EXPECT_EQ(single.exitCode, 0) << Joined(alone) << ": " << single.err;
      EXPECT_FALSE(written.empty()) << what << ": no " << c.folder << decls;
      EXPECT_EQ(written, single.out) << what << ": " << decls << " differs from " << Joined(alone);
    }
    EXPECT_FALSE(fs::exists(c.folder + "Empty.decls")) << what;
  }
}

TEST(Cli, TwoLibrariesOfOneBaseNameDoNotShareAFile) {
  CurrentScratchDirectory folder;
  fs::create_directories("a");
  fs::create_directories("b");
  WriteImage("a/Tools.dll", {"Open"});
  WriteImage("b/Tools.dll", {"Close"});
  const CliRun run = RunCli({"a/Tools.dll", "b/Tools.dll", "a/Tools.dll"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "quarv-decls: b/Tools.dll: not written: Tools.decls holds the declarations of a/Tools.dll\n");
  EXPECT_EQ(ReadFileBytes("Tools.decls"), ".lib \"Tools.dll\"\r\nToolsOpen%(Int1%,Int2%):\"Open\"\r\n");
}

// A stdcall name is declared by its own name, with its parameters counted
// from the decoration, unless two declarations would then share a name.
TEST(Cli, UndecorateDeclaresStdcallNamesByTheirOwnNames) {
  CurrentScratchDirectory folder;
  WriteImage("Win.dll", {"_Move@8", "Move@8", "_Show@4", "Hide@0", "Odd@6", "Plain", "Show@4x"});
  const CliRun run = RunCli({"--undecorate", "--prefix", "", "-o", "-", "Win.dll"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            ".lib \"Win.dll\"\r\n"
            "_Move@8%(Int1%,Int2%):\"_Move@8\"\r\n"
            "Move@8%(Int1%,Int2%):\"Move@8\"\r\n"
            "Show%(Int1%):\"_Show@4\"\r\n"
            "Hide%():\"Hide@0\"\r\n"
            "Odd%(Int1%,Int2%):\"Odd@6\"\r\n"
            "Plain%(Int1%,Int2%):\"Plain\"\r\n"
            "Show@4x%(Int1%,Int2%):\"Show@4x\"\r\n");
  // Without the option nothing changes.
  EXPECT_EQ(RunCli({"--prefix", "", "-o", "-", "Win.dll"}).out.find("Show%("), std::string::npos);
}

// A plain name beside its decorated twin at one address is declared once,
// by the plain name with the twin's parameters.
TEST(Cli, UndecorateDeclaresTwinsAtOneAddressOnce) {
  CurrentScratchDirectory folder;
  WriteImageWithTwins("Tools.dll", {"Foo", "_Foo@12"}, 0, 1);
  WriteImage("Apart.dll", {"Foo", "_Foo@12"});
  const std::string twinsDeclared = ".lib \"Tools.dll\"\r\nToolsFoo%(Int1%,Int2%,Int3%):\"Foo\"\r\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--undecorate", "-o", "-", "Tools.dll"}, twinsDeclared},
      {{"--undecorate", "-o", "-", "Apart.dll"},
       ".lib \"Apart.dll\"\r\nApartFoo%(Int1%,Int2%):\"Foo\"\r\nApart_Foo@12%(Int1%,Int2%):\"_Foo@12\"\r\n"},
      {{"-o", "-", "Tools.dll"},
       ".lib \"Tools.dll\"\r\nToolsFoo%(Int1%,Int2%):\"Foo\"\r\nTools_Foo@12%(Int1%,Int2%):\"_Foo@12\"\r\n"},
  };
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 0) << Joined(c.args) << ": " << run.err;
    EXPECT_EQ(run.err, "") << Joined(c.args);
    EXPECT_EQ(run.out, c.out) << Joined(c.args);
  }
  const CliRun toFile = RunCli({"--undecorate", "Tools.dll"});
  EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
  EXPECT_EQ(ReadFileBytes("Tools.decls"), twinsDeclared);
}
