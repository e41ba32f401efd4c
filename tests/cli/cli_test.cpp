// quarv-decls driven in-process: its command line, its files and its messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli.h"
#include "cli_run.h"
#include "decls_writer.h"
#include "export_reader.h"
#include "pe_image_builder.h"
#include "row_editor.h"
#include "scratch_directory.h"
#include "standalone_view.h"
#include "system_error_text.h"
#include "update_and_check.h"
#include "wine.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// The image is built in memory with one named export per entry of `names`, in that order, and its
// raw bytes go to disk. The tests pass relative file names, so a CurrentScratchDirectory must be
// alive first; otherwise the library would land in whatever folder the test program was started
// from.
void WriteImage(const std::string& fileName, const std::vector<std::string>& names) {
  WriteFileBytes(fileName, BuildPeImageWithNames(names).bytes);
}

// A library of `names` whose name at `twin` is exported at the address of the
// one at `plain`: one function under two names.
void WriteImageWithTwins(const std::string& fileName, const std::vector<std::string>& names, std::uint16_t plain,
                         std::size_t twin) {
  // In a PE file the export ordinal table holds, for each name, a 16-bit index into the address
  // table. Entry `twin` is overwritten with `plain`, so both names lead to one address. With
  // {"Foo", "_Foo@12"}, plain 0 and twin 1, entry 1 becomes 0 and "_Foo@12" shares the address of
  // "Foo". This relies on name i having been built with index i.
  PeImage image = BuildPeImageWithNames(names);
  Put16(image.bytes, image.at.ordinals[twin], plain);
  WriteFileBytes(fileName, image.bytes);
}

#ifdef _WIN32
// The number the system reports for a file missing from a folder that exists; the tests turn it
// into text with SystemErrorText. A missing folder has a number of its own on Windows, so this
// constant does not fit that case.
const int NoSuchFile = ERROR_FILE_NOT_FOUND;
#else
const int NoSuchFile = ENOENT;
#endif

// What a library Tools.dll that exports Open and Close must become when no option changes the
// names: a header line, then one line per export in table order, each ended by CR LF. The prefix
// Tools comes from the library's file name. Several tests compare whole files with this text, byte
// for byte.
const std::string TwoNamesDecls =
    ".lib \"Tools.dll\"\r\n"
    "ToolsOpen%(Int1%,Int2%):\"Open\"\r\n"
    "ToolsClose%(Int1%,Int2%):\"Close\"\r\n";

}  // namespace

TEST(Cli, WritesDefaultFileIntoCurrentFolder) {
  // All paths in these tests are relative, so this object comes first in each test and must
  // outlive every file the test touches.
  CurrentScratchDirectory folder;
  fs::create_directories("libs");
  WriteImage("libs/Tools.dll", {"Open", "Close"});
  const CliRun run = RunCli({"libs/Tools.dll"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Slashes are separators too: the header names the file part only and the
  // file lands here, not beside the library.
  EXPECT_EQ(ReadFileBytes("Tools.decls"), TwoNamesDecls);
  // Reading Tools.decls above shows that a file was made here; this shows that no second one was
  // made beside the library.
  EXPECT_FALSE(fs::exists("libs/Tools.decls"));
}

TEST(Cli, OptionsInAnyOrderAndPrefixes) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open"});
  // Each row gives a whole command line and the full text of the file it must write. An empty
  // prefix is a value of its own: `--prefix ""` declares Open, while no --prefix at all declares
  // ToolsOpen. The last row puts `--` before the library to end the options.
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {{"--prefix", "gl", "-o", "a.decls", "Tools.dll"}, ".lib \"Tools.dll\"\r\nglOpen%(Int1%,Int2%):\"Open\"\r\n"},
      {{"Tools.dll", "--prefix", "", "-o", "a.decls"}, ".lib \"Tools.dll\"\r\nOpen%(Int1%,Int2%):\"Open\"\r\n"},
      {{"-o", "a.decls", "--", "Tools.dll"}, ".lib \"Tools.dll\"\r\nToolsOpen%(Int1%,Int2%):\"Open\"\r\n"},
  };
  for (const Case& c : cases) {
    // The rows write to the same file, so it is removed first. Otherwise a run that wrote nothing
    // could be judged by what the row before it left.
    fs::remove("a.decls");
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 0) << c.args[0] << ": " << run.err;
    EXPECT_EQ(ReadFileBytes("a.decls"), c.expected) << c.args[0];
  }
}

// With `-o -` the declarations go to standard output with the same CR LF line ends the file would
// have, and no default file is made as well. A translation of line ends on the way out would break
// the comparison.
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
  // Rows are appended in the order the reader returns the names, and that order becomes the order
  // of the lines. The table is built from these rows, so they must all be there before
  // BuildDeclarationTable runs.
  for (const std::string& name : ReadExportNames(library)) AppendRow(view, name);
  DeclarationTable table;
  BuildDeclarationTable(table, view);
  // Row 0 has to be shown before the commit, because CommitAndLoad takes the shown row's values
  // back from the view's fields. That round trip can alter row 0 and no other row, so leaving it
  // out would give a different text for a very long first name.
  ShowFirstRow(table, view);
  CommitAndLoad(table, view);
  // The prefix is passed in rather than derived here, so that one helper gives the expected text
  // both for the default prefix and for one set with --prefix.
  return DeclarationsText(LibraryPathForRules(library), prefix, table, view);
}

TEST(Cli, WritesWhatTheWindowSavesWhenNothingIsEdited) {
  CurrentScratchDirectory folder;
  std::vector<std::string> many;
  // The tail of x's grows from 0 to 36 and then starts again: Function36 has 36 of them,
  // Function37 none. Lines of many lengths make the ends of output blocks fall at different places
  // within a line.
  for (int i = 0; i < 6000; ++i) many.push_back("Function" + std::to_string(i) + std::string(i % 37, 'x'));
  PeImage gaps = BuildPeImageWithNames({"Alpha", "Bravo", "Charlie"});
  // Entries of the name pointer table are 4 bytes each, so + 4 reaches the entry of "Bravo" and
  // leaves those of its neighbours alone.
  Put32(gaps.bytes, gaps.at.namePointerTable + 4, 0);  // entry 1 unreadable: an empty name
  PeImage firstGap = BuildPeImageWithNames({"Alpha", "Bravo"});
  // Here the unreadable name is entry 0, the one row that also goes through the window's fields,
  // so an empty name is tried on that path too.
  Put32(firstGap.bytes, firstGap.at.namePointerTable, 0);
  // The rows hold finished image bytes rather than names, because two of the libraries are damaged
  // after they have been built.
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
    // The prefix is derived from the file name by the same functions that name the default output
    // further down. The window's text is then made with it before the command line runs, and the
    // runs without --prefix must arrive at the same one.
    const std::string prefix = DeriveDefaultPrefix(DeriveLibraryBaseName(c.library));
    const std::string expected = WhatTheWindowSaves(c.library, prefix);
    // rfind with start position 0 can match only at the beginning, so this asks whether the text
    // starts with the header. It is an ASSERT because `expected` is the measure for every
    // comparison below: if it were empty or wrong, agreement with it would prove nothing.
    ASSERT_EQ(expected.rfind(".lib \"" + c.library + "\"\r\n", 0), 0u);

    const CliRun toStandardOutput = RunCli({"-o", "-", c.library});
    EXPECT_EQ(toStandardOutput.exitCode, 0) << toStandardOutput.err;
    // The texts are compared inside EXPECT_TRUE so that a failure prints one sentence. EXPECT_EQ
    // would print both texts, and for Many.dll each has hundreds of thousands of bytes.
    EXPECT_TRUE(toStandardOutput.out == expected) << "standard output differs from the window's file";
    const CliRun toFile = RunCli({c.library});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    // Without -o the tool picks the file name itself, and the test has to derive the same name to
    // find the file.
    const std::string decls = DeriveDefaultOutputName(c.library);
    EXPECT_TRUE(ReadFileBytes(decls) == expected) << decls << " differs from the window's file";
    // A third run with a prefix that no library name yields shows that --prefix reaches the lines
    // of every library here, the damaged ones included.
    const CliRun prefixed = RunCli({"--prefix", "q_", "-o", "-", c.library});
    EXPECT_TRUE(prefixed.out == WhatTheWindowSaves(c.library, "q_")) << "with --prefix";
  }
}

// --only LIST: the exports LIST names keep their lines, in table order, and
// the others get none; a list that cannot be read writes nothing.
TEST(Cli, OnlyDeclaresTheExportsItsListNames) {
  CurrentScratchDirectory scratch;
  // The exports are stored in this order, and the list below names "_Scale@8" before "Close". The
  // expected output has Close first, which shows that the table's order decides and not the
  // list's.
  WriteImage("Tools.dll", {"Close", "Draw", "Open", "_Scale@8"});
  // CR LF and LF, a blank line, a name not exported, no line end at the end.
  WriteFileBytes("names.txt", std::string("_Scale@8\r\n\nClose\nMissing"));
  // A listed name that the library does not export is reported but does not make the run fail. Its
  // place is given as names.txt:4, so the blank second line is counted. Of the four exports Close
  // and _Scale@8 match, which leaves Draw and Open as the 2 that are left out.
  const CliRun run = RunCli({"--only", "names.txt", "-o", "-", "Tools.dll"});
  EXPECT_EQ(run.exitCode, ExitSuccess) << run.err;
  EXPECT_EQ(run.out,
            ".lib \"Tools.dll\"\r\nToolsClose%(Int1%,Int2%):\"Close\"\r\nTools_Scale@8%(Int1%,Int2%):\"_Scale@8\"\r\n");
  EXPECT_EQ(run.err,
            "quarv-decls: Tools.dll: names.txt:4 names \"Missing\", which Tools.dll does not export\n"
            "quarv-decls: Tools.dll: 2 of its 4 exports left out: 2 not named in names.txt\n");

  // The output file exists beforehand with content no run would produce. Finding that content
  // again shows that a list which cannot be read stops the run before the output is replaced, not
  // after it has been emptied.
  WriteFileBytes("Tools.decls", std::string("old content\n"));
  const CliRun missing = RunCli({"--only", "missing.txt", "-o", "Tools.decls", "Tools.dll"});
  EXPECT_EQ(missing.exitCode, ExitFailure);
  EXPECT_EQ(missing.err, "quarv-decls: cannot read missing.txt: " + SystemErrorText(NoSuchFile) + "\n");
  EXPECT_EQ(ReadFileBytes("Tools.decls"), "old content\n");
}

// Names come out in table order with one LF after each, even on Windows, and bytes above 0x7F are
// passed on as they are. In "\xE4x y" the escape ends at the x, which is no hexadecimal digit, so
// the name is the byte E4 followed by "x y".
TEST(Cli, ListPrintsNamesBytesUnchanged) {
  CurrentScratchDirectory folder;
  WriteImage("Odd.dll", {"Zeta", "alpha", "\xE4x y"});
  const CliRun run = RunCli({"--list", "Odd.dll"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "Zeta\nalpha\n\xE4x y\n");
}

// Libraries with nothing to declare, one per reason the reader tells apart.
void WriteLibrariesWithoutNames() {
  // This library has an export table with no entry in it, unlike Bare.dll below, which has no
  // export table at all. The reader gives each a message of its own, so both are needed.
  WriteImage("Empty.dll", {});
  std::ofstream("text.dll") << "not a library";
  PeImage wide = BuildPeImageWithNames({"Open"});
  // 0x20B is the Magic of a PE32+ optional header, that is, of a 64-bit image. Nothing else in the
  // file is changed, so this field alone must lead to the refusal.
  Put16(wide.bytes, wide.at.Magic, 0x20B);
  WriteFileBytes("Wide.dll", wide.bytes);
  PeImageDescription bare;
  bare.hasExportSection = false;
  WriteFileBytes("Bare.dll", BuildPeImage(bare).bytes);
  PeImageDescription ordinals;
  // Two exports with empty names stand for functions reachable by ordinal only. The expected
  // message says "exports 2 functions", so adding an entry here means changing that text as well.
  ordinals.exports = {{"", ""}, {"", ""}};
  WriteFileBytes("Ordinals.dll", BuildPeImage(ordinals).bytes);
  PeImage broken = BuildPeImageWithNames({"Open"});
  // The table of names is moved to an address that no section covers. The expected messages quote
  // this RVA as 0x90000, so the number here and the one there must stay the same.
  Put32(broken.bytes, broken.at.AddressOfNames, 0x90000);
  WriteFileBytes("Broken.dll", broken.bytes);
}

// Each of these failures must give exit status 1, nothing on standard output and a single line on
// standard error. The rows cover libraries that cannot be read, libraries with nothing to declare
// and output paths that cannot be written. Where --list meets the same fault, it must give the
// same message.
TEST(Cli, FailuresExitNonZeroWithOneLineThatSaysWhy) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open"});
  WriteLibrariesWithoutNames();
  // A folder already has the output's name, so the library is read without trouble and only the
  // write can fail.
  fs::create_directories("taken.decls");
  const std::string sixtyFourBit =
      "a 64-bit library (PE32+): Quarv programs are 32-bit and can call only 32-bit libraries\n";
  const std::string damaged = "damaged: export name pointer table at RVA 0x90000 is in no section of the file\n";
  // A message that ends in \n is checked to its end. One that stops after a colon and a space
  // leaves the reason open, because the system supplies the rest and words it differently from
  // platform to platform.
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
    EXPECT_EQ(run.err.substr(0, c.message.size()), c.message) << what;
    // The first line end must also be the last byte, so there is exactly one line. An empty text
    // would pass this line, since npos equals size() - 1 when the size is 0; the comparison above
    // it catches that case.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << what << ": one line, got " << run.err;
    EXPECT_EQ(run.out, "") << what;
  }
  // These are the default output names of the libraries that failed. No empty or half-written
  // declarations file may be left behind by a library that could not be declared.
  for (const char* name : {"missing", "text", "Wide", "Bare", "Ordinals", "Empty", "Broken"})
    EXPECT_FALSE(fs::exists(std::string(name) + ".decls")) << name;
  EXPECT_TRUE(fs::is_directory("taken.decls"));
}

// Only a declarations file is written over: the library being read is
// refused by whatever path names it, and so is any file that holds a NUL
// byte or starts with "MZ"; what was there stays byte for byte.
TEST(Cli, WritesOverNothingButADeclarationsFile) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close"});
  WriteImage("Y.decls", {"Open"});  // a library, whatever its name says
  WriteImage("Other.dll", {"Else"});
  // The length is given because the text holds a NUL: without it the string would end after the
  // "a" and the file would not contain the byte the test is about.
  WriteFileBytes("data.decls", std::string("a\0b\r\n", 5));
  const std::string isTools = "Tools.dll is the library being read";
  const std::string startsWithMz = " is not a declarations file (it starts with \"MZ\", as a program or library does)";
  // Each row aims a write at a file that must survive. `file` can differ from the path in the
  // arguments, since a link or another spelling may lead to the same file, and it is the content
  // of `file` that is compared.
  struct Case {
    std::vector<std::string> args;
    std::string file;  // the file the write was aimed at
    std::string err;
  };
  // A vector rather than an array, because each platform appends rows of its own below.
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
  // Windows looks up file names without regard to case, so TOOLS.DLL opens Tools.dll. A plain
  // comparison of the two path texts would miss this and overwrite the library.
  cases.push_back({{"-o", "TOOLS.DLL", "Tools.dll"},
                   "Tools.dll",
                   "quarv-decls: not written: TOOLS.DLL is the library being read\n"});
#else
  // A symbolic link and a hard link give the library second names that share no text with the
  // first. The refusal has to rest on which file a path leads to, not on how the path is written.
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
    // The content is read just before the run and compared just after it, so that a change is
    // blamed on the row that caused it.
    const std::string before = ReadFileBytes(c.file);
    fs::remove("Tools.decls");
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 1) << what;
    EXPECT_EQ(run.err, c.err) << what;
    EXPECT_TRUE(ReadFileBytes(c.file) == before) << what << ": " << c.file << " changed";
  }
  // Of several libraries, the one refused stops none of the others.
  const std::string library = ReadFileBytes("Y.decls");
  // With `-d .` the output for Y.decls would be Y.decls itself, so it is refused, while Tools.dll
  // is written as usual. The exit status is still 1: one refused library is enough for that.
  const CliRun several = RunCli({"-d", ".", "Y.decls", "Tools.dll"});
  EXPECT_EQ(several.exitCode, 1);
#ifdef _WIN32
  // With -d the tool joins folder and file name itself, and the message shows the joined path with
  // the platform's own separator.
  const std::string inHere = ".\\Y.decls";
#else
  const std::string inHere = "./Y.decls";
#endif
  EXPECT_EQ(several.err, "quarv-decls: not written: " + inHere + " is the library being read\n");
  EXPECT_TRUE(ReadFileBytes("Y.decls") == library) << "Y.decls changed";
  EXPECT_EQ(ReadFileBytes("Tools.decls"), TwoNamesDecls) << "the library written beside the refused one";
  // Everything that may be in the folder at the end. The loop below fails on any other name, so a
  // temporary file that a refused or finished write forgot to remove would be found.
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
  // The folder in the output path does not exist. The message has to name both the file that was
  // asked for and the folder that stopped it, followed by the system's reason.
  const CliRun run = RunCli({"-o", "missing-folder/out.decls", "Tools.dll"});
  EXPECT_EQ(run.exitCode, 1);
  // Windows tells a missing folder from a missing file by number, while POSIX reports ENOENT for
  // both. NoSuchFile would therefore give the wrong text on Windows.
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
  // The tool does not make a missing output folder, not even as a side effect of the failed write.
  EXPECT_FALSE(fs::exists("missing-folder"));
}

// A library that exports nothing by name has an empty list: that is its
// true answer, not a failure.
TEST(Cli, ListOfALibraryWithoutNamedExportsIsEmpty) {
  CurrentScratchDirectory folder;
  WriteLibrariesWithoutNames();
  // The three libraries that fail with "nothing to declare" when declared. Under --list each must
  // exit with 0 and leave both streams empty: one library alone gets no heading line either.
  for (const char* library : {"Empty.dll", "Bare.dll", "Ordinals.dll"}) {
    const CliRun run = RunCli({"--list", library});
    EXPECT_EQ(run.exitCode, 0) << library << ": " << run.err;
    EXPECT_EQ(run.out, "") << library;
    EXPECT_EQ(run.err, "") << library;
  }
}

// A wrong command line gets its reason and where the usage is, not the
// whole usage.
TEST(Cli, BadUsageSaysWhyInOneLineAndExits2) {
  // No library or list is written for this test. A row that got as far as opening a file would
  // fail with status 1 and another message, so these rows also show that the command line is
  // judged before any file is touched.
  CurrentScratchDirectory folder;
  const std::string listTakesNoMore = "--list takes no -o, -d, --prefix, --undecorate or --add-new";
  // `reason` is the text between the program name and the hint. Some rows break more than one rule
  // and so fix which one is reported: `--list --retarget` is told about --retarget, not about what
  // --list takes.
  struct Case {
    std::vector<std::string> args;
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
    // Status 2 is kept for a wrong command line, as against 1 for work that failed, so that a
    // script can tell the two apart.
    EXPECT_EQ(run.exitCode, 2) << what;
    // The whole of standard error is compared: one line with the reason and one that points to
    // --help, and nothing after them.
    EXPECT_EQ(run.err, "quarv-decls: " + c.reason + "\nTry 'quarv-decls --help'\n") << what;
    EXPECT_EQ(run.out, "") << what;
  }
}

// Control bytes from a path, an option or an export name would act on the
// terminal: a message shows each as \xNN, and only those.
TEST(Cli, MessagesShowControlBytesAsHex) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open"});
  // The rows put control bytes into a library's path, an output path and an option. The byte E4 is
  // in one of them because it is no control byte and must come through unchanged, while 7F must
  // not.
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
    // A usage error has two lines and any other failure one. The first row's path holds a line
    // feed, and if it were printed raw the count would be one too high.
    const std::size_t lines = static_cast<std::size_t>(std::count(run.err.begin(), run.err.end(), '\n'));
    EXPECT_EQ(lines, c.exitCode == 2 ? 2u : 1u) << what << ": " << run.err;
    EXPECT_EQ(run.err.back(), '\n') << what;
    // Line feeds are left out because the message's own line ends are allowed. The cast matters
    // where char is signed: the byte E4 would be negative there, compare as less than 0x20 and be
    // taken for a control byte.
    const auto control = std::find_if(run.err.begin(), run.err.end(), [](char byte) {
      return byte != '\n' && (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F);
    });
    EXPECT_TRUE(control == run.err.end()) << what << ": a control byte in " << run.err;
  }
}

// An update's report shows the export names and the lines of the file as
// they are, but for their control bytes; the file keeps its bytes.
TEST(Cli, UpdateReportShowsControlBytesAsHex) {
  CurrentScratchDirectory folder;
  // Both libraries' worth of trouble is in one set of names: Open is declared, the second name is
  // not, and the file below also declares "Go\x7fne", which is not exported. So the report has a
  // removed, a kept and an undeclared item, each with control bytes in it.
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
  // Only the report shows \x1B as text. In the file the note keeps its real escape byte.
  EXPECT_EQ(ReadFileBytes("Esc.decls"), ".lib \"Esc.dll\"\r\nEscOpen%(Int1%,Int2%):\"Open\"\r\n; note\x1b[0m\r\n");
}

// An export whose name no declaration line can hold is named, and never
// added: its line would read back as other lines, or as another export's.
TEST(Cli, UpdateAddsNoExportWhoseNameCannotStandInALine) {
  CurrentScratchDirectory folder;
  // The second name would break its line in two, and the third holds the parenthesis that opens a
  // parameter list. Open is there to show that a name which fits is still added beside them.
  WriteImage("Odd.dll", {"Open", "Two\r\nLines", "Open(File"});
  const std::string tell = "quarv-decls: Odd.decls: ";
  const std::string header = ".lib \"Odd.dll\"\r\n";
  // The two exports must be named with and without --add-new. Without it, the message also says
  // that --add-new would not help, so that nobody tries it in vain.
  for (bool addNew : {false, true}) {
    // The file starts empty in both rounds, so each round also has to write the header and report
    // it.
    WriteFileBytes("Odd.decls", "");
    std::vector<std::string> args = {"--update", "Odd.decls", "Odd.dll"};
    // begin() + 2 is the place after "--update" and its file, just before the library.
    if (addNew) args.insert(args.begin() + 2, "--add-new");
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 0) << Joined(args) << ": " << run.err;
    const std::string reason = "its name cannot stand in a declaration line";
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
    // The header is written either way. With --add-new exactly one declaration follows it, and the
    // two names that do not fit leave no trace in the file.
    EXPECT_EQ(ReadFileBytes("Odd.decls"), header + (addNew ? "OddOpen%(Int1%,Int2%):\"Open\"\r\n" : ""))
        << Joined(args);
  }
}

// The files that `folder` holds, by name.
std::vector<std::string> FilesIn(const fs::path& folder) {
  // The names of subfolders are included, and what is inside them is not. A directory_iterator
  // gives its entries in no fixed order, so they are sorted to make two lists comparable.
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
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
  // One text for all rows: wherever the output would go, the refusal is worded alike and names the
  // library, not the output.
  const std::string refused = "quarv-decls: " + quoted +
                              ": not written: a header line cannot name a file whose name holds '\"'\n";
  // The rows send the declarations to the default file, a named file, standard output and a
  // folder, and add options that change the names. The last row puts a good library first, which
  // must still get its file although the run exits with 1.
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
    EXPECT_TRUE(FilesIn("out").empty()) << what;
    // What the folder must hold after the run: the library and the folder made above, plus
    // Tools.decls only for the row that declares Tools.dll. An out.decls or any temporary file
    // would make the lists differ.
    std::vector<std::string> expected = {"Tools.dll", "out"};
    if (args[0] == "Tools.dll") expected.insert(expected.begin() + 1, "Tools.decls");
#ifndef _WIN32
    // On these systems the quoted library really exists and belongs in the list. Where it is
    // inserted does not matter, since the list is sorted next.
    expected.insert(expected.end() - 1, quoted);
#endif
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn("."), expected) << what;
    // The file made by one row must not be there when the next one counts.
    fs::remove("Tools.decls");
  }
  // An update would have to write that header too: the file stays as it is.
  const std::string kept = ".lib \"Tools.dll\"\r\n";
  // The update is given a library whose name cannot stand in a header. The file has a valid header
  // for another library, and it must keep it.
  WriteFileBytes("out/kept.decls", kept);
  const CliRun update = RunCli({"--update", "out/kept.decls", "--add-new", quoted});
  EXPECT_EQ(update.exitCode, 1) << update.err;
  EXPECT_EQ(update.err, refused);
  EXPECT_EQ(ReadFileBytes("out/kept.decls"), kept);
#ifndef _WIN32
  // A list names no file in a header; a '"' in a folder's name is no part of one.
  const CliRun list = RunCli({"--list", quoted});
  // The same library can be listed, which shows that only the header stands in the way and not the
  // reading of the file.
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(list.out, "Open\n");
  fs::create_directories("a\"b");
  WriteImage("a\"b/Tools.dll", {"Open"});
  // The header names only the file part, Tools.dll, so the quote in the folder's name never
  // reaches it.
  const CliRun inQuotedFolder = RunCli({"-o", "-", "a\"b/Tools.dll"});
  EXPECT_EQ(inQuotedFolder.exitCode, 0) << inQuotedFolder.err;
  EXPECT_EQ(inQuotedFolder.out, ".lib \"Tools.dll\"\r\nToolsOpen%(Int1%,Int2%):\"Open\"\r\n");
#endif
}

namespace {

// Names enough that their declarations fill more than one block of standard
// output, so that nothing can wait for the end by chance.
std::vector<std::string> ManyNames() {
  // The order here is not alphabetical: Function10 with its x's comes after Function9. The list is
  // expected to return the names in exactly this order. The count of 6000 is also written into the
  // messages below.
  std::vector<std::string> names;
  for (int i = 0; i < 6000; ++i) names.push_back("Function" + std::to_string(i) + std::string(i % 37, 'x'));
  return names;
}

// Writes a number the way the tool's messages show an RVA: 0x, then capital digits without leading
// zeros. The longest result has 2 + 16 characters and a NUL, which fits in 24. The cast makes the
// argument match %llX on platforms where uint64_t is another type.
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
  // The name pointer table is placed last in its section, so that the entry after its last one
  // lies outside the section. With anything behind the table, the extra entry would be read from
  // that data instead.
  description.namePointerTableLast = true;
  const PeImage whole = BuildPeImage(description);
  // The fault must be the end of the section and not the end of the file, since the expected
  // message speaks of the section. More bytes must therefore follow it.
  ASSERT_LT(whole.at.exportDataEnd, whole.bytes.size()) << "the table must end at its section's end, not the file's";
  PeImage cut = whole;
  // The count says 6001 while the table has room for 6000. Nothing else changes, so the first 6000
  // names can still be read and only the last one is missing.
  Put32(cut.bytes, cut.at.NumberOfNames, static_cast<std::uint32_t>(names.size() + 1));
  WriteFileBytes("Whole.dll", whole.bytes);
  WriteFileBytes("Cut.dll", cut.bytes);
  // The line declares an export that exists, so neither the update nor the check has a fault of
  // the file's own to report; all they can complain of is the damaged library.
  const std::string oldDecls = ".lib \"Cut.dll\"\r\nCutOld%(Int1%,Int2%):\"Function0\"\r\n";
  WriteFileBytes("Cut.decls", oldDecls);
  fs::create_directories("out");

  std::string listed;
  for (const std::string& name : names) listed += name + "\n";
  const std::string where = "the export name pointer table at RVA " + HexText(whole.rva.namePointerTable) +
                            " ends at the end of its section after 6000 entries\n";
  // Two wordings for one fault. The rows below show that --list, --undecorate, --update and
  // --check say how many names were read, while plain declarations say how many can be read.
  const std::string read = "quarv-decls: Cut.dll: damaged: read 6000 of 6001 export names; " + where;
  const std::string readable = "quarv-decls: Cut.dll: damaged: 6000 of 6001 export names can be read; " + where;
  // Only the rows with --list have anything on standard output. For declarations, `-o -` must not
  // have sent even its first block before the damage is found, which is why the library has so
  // many names.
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
    // On a failure the sizes are printed instead of the texts, which are far too long to read but
    // whose lengths show how much was missing.
    EXPECT_TRUE(run.out == c.out) << what << ": standard output of " << run.out.size() << " bytes, expected "
                                  << c.out.size();
    EXPECT_EQ(run.err, c.err) << what;
    // No row may leave a file in the folder, make the named output or touch the old declarations.
    // The check runs after every row, so the first one that does is named.
    EXPECT_TRUE(FilesIn("out").empty()) << what;
    EXPECT_FALSE(fs::exists("new.decls")) << what;
    EXPECT_EQ(ReadFileBytes("Cut.decls"), oldDecls) << what;
  }

  // The same table with its true count must work for both commands; otherwise the failures above
  // might come from its unusual place in the section rather than from the damage.
  const CliRun list = RunCli({"--list", "Whole.dll"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_TRUE(list.out == listed) << "the whole table's list";
  const CliRun declared = RunCli({"-o", "-", "Whole.dll"});
  EXPECT_EQ(declared.exitCode, 0) << declared.err;
  // 6000 names and the header make 6001 line ends, so no line was lost or doubled where one output
  // block ends and the next begins.
  EXPECT_EQ(std::count(declared.out.begin(), declared.out.end(), '\n'), 6001) << "the header and a line per name";
  EXPECT_EQ(declared.out.rfind(".lib \"Whole.dll\"\r\nWholeFunction0%(Int1%,Int2%):\"Function0\"\r\n", 0), 0u);
}

// Only the beginnings are fixed, so that the help text and the version number can change without a
// change here. Both must go to standard output and exit with 0.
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
// This test exists only when the build defines the macro with the path of a library. The message
// is searched for rather than compared whole, because it starts with that path, which differs from
// one build to another.
TEST(Cli, LibraryExportingByOrdinalOnlyCannotBeDeclared) {
  CurrentScratchDirectory folder;
  const CliRun run = RunCli({QUARV_ORDINAL_ONLY_LIBRARY});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("nothing to declare: exports 2 functions by ordinal only; none has a name"), std::string::npos)
      << run.err;
}
#endif

// Many libraries in one call: each library's file is the one a call for it
// alone writes, and one that fails stops none of the others.
TEST(Cli, WritesEachLibrarysFileAsACallForItAloneWrites) {
  CurrentScratchDirectory folder;
  fs::create_directories("libs");
  WriteImage("libs/Tools.dll", {"Open", "Close"});
  // With --undecorate, "_Move@8" and "Move@8" would both become Move, so this library also tries
  // that clash in a call with several libraries.
  WriteImage("Win.dll", {"_Move@8", "Move@8", "Show@4", "Hide"});
  WriteImage("Empty.dll", {});
  fs::create_directories("out");
  // The first member decides where the files go and is left out of the single calls, which write
  // to standard output. The other options change the text itself, so both kinds of call must have
  // them. `out` and `out/` must lead to the same place.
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
  // The two libraries that fail stand between the two that work, so Win.dll is written only if the
  // run goes on after a failure.
  const std::vector<std::string> libraries = {"libs/Tools.dll", "Empty.dll", "missing.dll", "Win.dll"};
  for (const Case& c : cases) {
    std::vector<std::string> args = c.folderOption;
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), libraries.begin(), libraries.end());
    const std::string what = Joined(args);
    const CliRun batch = RunCli(args);
    EXPECT_EQ(batch.exitCode, 1) << what;
    EXPECT_EQ(batch.out, "") << what;
    // The failures are reported in the order the libraries were given, and the two that were
    // written add nothing to standard error.
    EXPECT_EQ(batch.err,
              "quarv-decls: Empty.dll: nothing to declare: its export table lists no functions\n"
              "quarv-decls: missing.dll: cannot open the file: " +
                  SystemErrorText(NoSuchFile) + "\n")
        << what;
    // The element type of this list comes from its first pair, which is why that one is spelled
    // out and the second is not.
    for (const auto& [library, decls] :
         {std::pair<std::string, std::string>{"libs/Tools.dll", "Tools.decls"}, {"Win.dll", "Win.decls"}}) {
      // The file is read and then removed, so that the next row cannot be judged by it: three of
      // the rows write to the same folder.
      const std::string written = ReadFileBytes(c.folder + decls);
      fs::remove(c.folder + decls);
      std::vector<std::string> alone = c.options;
      alone.insert(alone.end(), {"-o", "-", library});
      const CliRun single = RunCli(alone);
      EXPECT_EQ(single.exitCode, 0) << Joined(alone) << ": " << single.err;
      // Two empty texts would be equal, so this makes sure that the comparison below has something
      // to compare.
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
  // Both libraries would be written to Tools.decls. The first one given keeps the file and the
  // second is refused. The first is then given again, and as its declarations are the ones in the
  // file, it draws no message.
  const CliRun run = RunCli({"a/Tools.dll", "b/Tools.dll", "a/Tools.dll"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "quarv-decls: b/Tools.dll: not written: Tools.decls holds the declarations of a/Tools.dll\n");
  EXPECT_EQ(ReadFileBytes("Tools.decls"), ".lib \"Tools.dll\"\r\nToolsOpen%(Int1%,Int2%):\"Open\"\r\n");
}

// A stdcall name is declared by its own name, with its parameters counted
// from the decoration, unless two declarations would then share a name.
TEST(Cli, UndecorateDeclaresStdcallNamesByTheirOwnNames) {
  CurrentScratchDirectory folder;
  // Each name tries one rule. "_Show@4" has 4 / 4 = 1 parameter and "Hide@0" none. In "Odd@6" the
  // 6 is no multiple of 4, so the name is shortened but the two default parameters stay. "Show@4x"
  // does not end in a number and is left alone. "_Move@8" and "Move@8" would both become Move, so
  // both keep their full names.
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
  // The second name is given index 0, the one of "Foo", so the two are one function. The
  // decoration counts 12 bytes of parameters, and 12 / 4 = 3 is what the plain name's line must
  // show.
  WriteImageWithTwins("Tools.dll", {"Foo", "_Foo@12"}, 0, 1);
  // The same two names, but at addresses of their own. They are then two functions that would both
  // be declared as ApartFoo, so the decorated one keeps its full name and the plain one its two
  // default parameters.
  WriteImage("Apart.dll", {"Foo", "_Foo@12"});
  const std::string twinsDeclared = ".lib \"Tools.dll\"\r\nToolsFoo%(Int1%,Int2%,Int3%):\"Foo\"\r\n";
  // The last row leaves --undecorate out: names at one address are then treated like any others,
  // and each gets its line.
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
  // The merged line must also reach the default file, not only standard output.
  const CliRun toFile = RunCli({"--undecorate", "Tools.dll"});
  EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
  EXPECT_EQ(ReadFileBytes("Tools.decls"), twinsDeclared);
}

TEST(Cli, ListsSeveralLibrariesEachUnderALineNamingIt) {
  CurrentScratchDirectory folder;
  WriteImage("One.dll", {"Alpha", "Beta"});
  WriteImage("Two.dll", {"Gamma"});
  WriteImage("Empty.dll", {});
  // One library alone is listed without a heading. With several, each one that can be read gets an
  // empty line and then its name with a colon, even if it exports nothing. The missing one gets no
  // heading, only its message on standard error.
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

// MyLib.decls as the user left it: names, parameters and return types typed
// by hand, a blank line, a note this tool cannot read, LF line ends on two
// lines.
const std::string HandEditedDecls =
    ".lib \"MyLib.dll\"\r\n"
    "MylibAdd%(A%,B%):\"AddNumbers\"\r\n"
    "\r\n"
    "  MylibVersion$():\"GetVersion\"  \n"
    "; scale by a float\n"
    "MylibScale#(Value#,Factor#):\"Scale\"\r\n";

// The same with every line ended by CR LF, as an update writes it.
const std::string HandEditedDeclsAsWritten =
    ".lib \"MyLib.dll\"\r\n"
    "MylibAdd%(A%,B%):\"AddNumbers\"\r\n"
    "\r\n"
    "  MylibVersion$():\"GetVersion\"  \r\n"
    "; scale by a float\r\n"
    "MylibScale#(Value#,Factor#):\"Scale\"\r\n";

const std::string UnreadableNote =
    "quarv-decls: MyLib.decls:5: kept as it is, not a line this tool can read: ; scale by a float\n";

}  // namespace

TEST(Cli, UpdateKeepsTheUsersLinesAndTellsWhatChanged) {
  CurrentScratchDirectory folder;
  // Every row starts from the same hand-edited file and changes only the library or the options.
  // The lines typed by hand must come through with their names, parameters, spaces and order; new
  // lines go to the end. Even with an unchanged library the file changes once, as its two LF line
  // ends become CR LF.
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
    // The file is written anew for each row, and in binary mode, since text mode on Windows would
    // turn the LF line ends that the test needs into CR LF.
    std::ofstream("MyLib.decls", std::ios::binary) << HandEditedDecls;
    WriteImage("MyLib.dll", c.exports);
    // The file follows --update directly as its value; the row's options come next and the library
    // last.
    std::vector<std::string> args = {"--update", "MyLib.decls"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("MyLib.dll");
    const CliRun run = RunCli(args);
    EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(ReadFileBytes("MyLib.decls"), c.expected) << c.what;
    // Updating again changes nothing more.
    const CliRun again = RunCli(args);
    // The messages of the second run are not compared, since they rightly differ: a line that was
    // added or removed the first time is no longer news.
    EXPECT_EQ(again.exitCode, 0) << c.what << ", again: " << again.err;
    EXPECT_EQ(ReadFileBytes("MyLib.decls"), c.expected) << c.what << ", again";
  }
}

// With --undecorate an update adds a function exported by a plain name and a
// decorated twin at one address under the plain name alone, and tells of the
// twin only when the plain name gets no line either.
TEST(Cli, UpdateAddsTwinsAtOneAddressOnlyUnderThePlainName) {
  CurrentScratchDirectory folder;
  // Index 1 is "Fit" and entry 2 is "_Fit@12", so these two are one function, while "Other" keeps
  // its own address.
  WriteImageWithTwins("MyLib.dll", {"Other", "Fit", "_Fit@12"}, 1, 2);
  const std::string header = ".lib \"MyLib.dll\"\r\n";
  // In the last row MylibFit is already the declared name of a line for "Other". That line's name
  // ends in $ and the new one would end in %, yet they clash, so the type sign does not count. As
  // the plain name gets no line, the twin has to be reported too.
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
    // In the second row nothing is said about "_Fit@12" although it has no line: its function is
    // already declared by way of "Fit".
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(ReadFileBytes("MyLib.decls"), c.expected) << c.what;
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
  // This library no longer exports Scale, so a move to it must also drop that declaration. The
  // header will name MyLib2.dll without the folder v2.
  WriteImage("v2/MyLib2.dll", {"AddNumbers"});
  // Written in small letters, while the headers in the rows say MYLIB.DLL and MyLib.DLL. File
  // names are compared without regard to case, so those headers fit this library and keep their
  // spelling, even with --retarget.
  WriteImage("mylib.dll", {"AddNumbers", "Scale"});
  const std::string declarations = "MylibAdd%(A%,B%):\"AddNumbers\"\r\nMylibScale%():\"Scale\"\r\n";
  // The refusal names both files and tells of the option that would allow the move. Nothing else
  // is reported, so no comparison of exports is shown for a library that may be the wrong one.
  const std::string refused =
      "quarv-decls: MyLib.decls: the header names \"MyLib.dll\", not \"MyLib2.dll\": nothing written (with "
      "--retarget, the header names \"MyLib2.dll\")\n";
  // The second row's file ends its first lines with LF, which a successful update would turn into
  // CR LF. Finding them unchanged shows that a refused update does not even tidy the file.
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
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(ReadFileBytes("MyLib.decls"), c.expected) << c.what;
  }
}

// A file that is already up to date is not written at all, so that what
// depends on it is not made again for nothing.
TEST(Cli, UpdateLeavesAnUpToDateFileUntouched) {
  CurrentScratchDirectory folder;
  WriteImage("MyLib.dll", {"AddNumbers"});
  // Every line already ends in CR LF and the export is declared, so the new text equals the old
  // one. One LF line end here would be reason enough to write the file.
  std::ofstream("MyLib.decls", std::ios::binary) << ".lib \"MyLib.dll\"\r\nMylibAdd%(A%,B%):\"AddNumbers\"\r\n";
  // A year back is far beyond the coarsest time step a file system keeps. If the file had only
  // just been made, a second write might get the same time and go unnoticed.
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
  // Neither library has the name in the file's header, yet the messages tell of the library
  // itself: whether it can be read and declares anything is settled before the header is compared.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--update", "MyLib.decls", "missing.dll"},
       "quarv-decls: missing.dll: cannot open the file: " + SystemErrorText(NoSuchFile) + "\n"},
      {{"--update", "MyLib.decls", "Empty.dll"},
       "quarv-decls: Empty.dll: nothing to declare: its export table lists no functions\n"},
  };
  // Written once, before the loop, since no row may change it. Its LF line ends would become CR LF
  // in any completed update, so even a write that kept every declaration would be noticed.
  std::ofstream("MyLib.decls", std::ios::binary) << HandEditedDecls;
  for (const Case& c : cases) {
    const CliRun run = RunCli(c.args);
    EXPECT_EQ(run.exitCode, 1) << Joined(c.args);
    EXPECT_EQ(run.err, c.err) << Joined(c.args);
    EXPECT_TRUE(ReadFileBytes("MyLib.decls") == HandEditedDecls) << Joined(c.args) << ": MyLib.decls changed";
  }
}

namespace {

// What a path names, for telling that a refusal left it as it was: a file's
// bytes, or what else is there.
std::string WhatIsAt(const std::string& path) {
  // symlink_status looks at the link itself, so a link is described by its target and not by what
  // that target holds. The kinds are told apart before anything is read: only a regular file
  // reaches ReadFileBytes, because reading a pipe would wait for a writer.
  const fs::file_status status = fs::symlink_status(path);
  if (!fs::exists(status)) return "[nothing]";
  if (fs::is_symlink(status)) return "[link to " + fs::read_symlink(path).string() + "]";
  if (fs::is_directory(status)) return "[folder]";
  if (!fs::is_regular_file(status)) return "[other]";
  return ReadFileBytes(path);
}

}  // namespace

// What is no declarations file, or not one that can be worked on, is refused
// by --update and --check alike, before anything is written, and stays as it
// was; so does the library when FILE and LIBRARY are swapped.
TEST(Cli, UpdateAndCheckRefuseWhatIsNoDeclarationsFileToWorkOn) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close"});
  const std::string header = ".lib \"Tools.dll\"\r\n";
  const std::string open = "ToolsOpen%(Int1%,Int2%):\"Open\"\r\n";
  WriteFileBytes("notes.txt", "remember to update the library\n");
  // The content is a proper declaration line, so it can only be the file's name that leads to the
  // refusal.
  WriteFileBytes("README", "ToolsOpen%(Int1%,Int2%):\"Open\"\n");
  WriteFileBytes("zero.decls", header + open + std::string(1, '\0'));
  // Apart from its first two bytes this file would be accepted, which shows that they are looked
  // at before the lines are.
  WriteFileBytes("mz.decls", "MZ" + header + open);
  WriteFileBytes("text.decls", "# declarations to come\nsee README\n");
  WriteFileBytes("two.decls", header + open + "\r\n.lib \"Other.dll\"\r\nOtherX%():\"X\"\r\n");
  WriteFileBytes("late.decls", "; Tools\r\n" + open + header);
  fs::create_directories("folder.decls");
  const std::string notNamed = ": not a declarations file: its name does not end in .decls\n";
  // `onlyUnderWine` is false unless a row sets it, so most rows name only the file and its
  // message. The file is the FILE argument, and WhatIsAt describes it before and after every run.
  struct Case {
    std::string file;
    std::string err;
    bool onlyUnderWine = false;
  } cases[] = {
      {"notes.txt", "quarv-decls: notes.txt" + notNamed},
      {"README", "quarv-decls: README" + notNamed},
      {"Tools.dll", "quarv-decls: Tools.dll" + notNamed},
      {"zero.decls", "quarv-decls: zero.decls: not a declarations file: it holds a NUL byte\n"},
      {"mz.decls",
       "quarv-decls: mz.decls: not a declarations file: it starts with \"MZ\", as a program or library does\n"},
      {"text.decls", "quarv-decls: text.decls: not a declarations file: no line is a .lib header or a declaration\n"},
      {"two.decls",
       "quarv-decls: two.decls: more than one header line, at two.decls:1 and two.decls:4: a declarations file "
       "declares one library\n"},
      {"late.decls",
       "quarv-decls: late.decls:3: the header line comes after the declaration at late.decls:2: it must come before "
       "every declaration\n"},
      {"folder.decls", "quarv-decls: cannot read folder.decls: not a regular file\n"},
      {"missing.decls", "quarv-decls: cannot read missing.decls: " + SystemErrorText(NoSuchFile) + "\n"},
#ifdef _WIN32
      // The device NUL, as Windows before 11 reads the name too.
      {"NUL.decls", "quarv-decls: cannot read NUL.decls: not a regular file\n", true},
#else
      // Neither is read: reading a pipe would wait for a writer.
      {"pipe.decls", "quarv-decls: cannot read pipe.decls: not a regular file\n"},
      {"null.decls", "quarv-decls: cannot read null.decls: not a regular file\n"},
#endif
  };
#ifndef _WIN32
  // An ASSERT, because without the pipe the row would meet a missing file and fail with a
  // misleading message.
  ASSERT_EQ(mkfifo("pipe.decls", 0600), 0) << SystemErrorText(errno);
  // The name ends in .decls and is a link to a device. The test for a regular file must therefore
  // look through the link to what it leads to.
  fs::create_symlink("/dev/null", "null.decls");
#endif
  for (const Case& c : cases) {
    if (c.onlyUnderWine && SkipRowUnlessWine(c.file, "Wine reads NUL.decls as the device NUL")) continue;
    const std::string before = WhatIsAt(c.file);
    for (const char* command : {"--update", "--check"}) {
      for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--add-new"}}) {
        // `--check` with `--add-new` is a wrong command line and would exit with 2 before any file
        // is looked at, so this pair is left out.
        if (!options.empty() && std::string(command) == "--check") continue;
        std::vector<std::string> args = {command, c.file};
        args.insert(args.end(), options.begin(), options.end());
        // For Tools.dll the two arguments are swapped, and the library given is then a Tools.decls
        // that does not exist. The message must still be about FILE, which shows that FILE is
        // judged before LIBRARY is opened.
        args.push_back(c.file == "Tools.dll" ? "Tools.decls" : "Tools.dll");
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.exitCode, 1) << Joined(args);
        EXPECT_EQ(run.err, c.err) << Joined(args);
        EXPECT_EQ(run.out, "") << Joined(args);
        EXPECT_TRUE(WhatIsAt(c.file) == before) << Joined(args) << ": " << c.file << " changed";
      }
    }
  }
  // The swapped call names Tools.decls as the library; it must not have been made.
  EXPECT_FALSE(fs::exists("Tools.decls"));
}

// Files as users have them: every line end, a byte order mark, no content
// at all, names that are declared already.
TEST(Cli, UpdateTakesTheFilesUsersHave) {
  CurrentScratchDirectory folder;
  // Two kinds of clash are built in. "Close" and "CLOSE" give declared names that differ only in
  // case, which counts as the same name. And the name ToolsOpen, which "Open" would get, is given
  // to "OpenFile" by the line `custom` below.
  WriteImage("Tools.dll", {"OpenFile", "Open", "Close", "CLOSE"});
  const std::string bom = "\xEF\xBB\xBF";
  const std::string header = ".lib \"Tools.dll\"\r\n";
  const std::string custom = "ToolsOpen%(A%):\"OpenFile\"\r\n";
  // What --add-new writes for these exports. "CLOSE" has no line because "Close" comes first in
  // the table and takes the name.
  const std::string defaults =
      "ToolsOpenFile%(Int1%,Int2%):\"OpenFile\"\r\nToolsOpen%(Int1%,Int2%):\"Open\"\r\n"
      "ToolsClose%(Int1%,Int2%):\"Close\"\r\n";
  const std::string tell = "quarv-decls: Tools.decls: ";
  const std::string newHeader = tell + "the header now names \"Tools.dll\"\n";
  const std::string notDeclaredEnd = "\", which Tools.dll exports (--add-new adds it)\n";
  // The number 4 is that of the line for "Close" in the new file, not in the old one. It fits each
  // row that uses it: with CR line ends a blank line, the header and one declaration come first;
  // in the empty file the header and two new declarations do.
  const std::string closeClashes =
      tell + "not added: \"CLOSE\", as Tools.decls:4, added for \"Close\", declares the name ToolsCLOSE already\n";
  // Without --add-new an export that could not be added anyway is told so, with the line that has
  // its name or the export whose new line would take it. A byte order mark stays in front of the
  // header. A file of blank lines is filled like an empty one, and its blank lines are dropped.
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
    // Only the status and the file are compared, as the second run no longer reports a new header
    // or added lines.
    EXPECT_EQ(again.exitCode, 0) << c.what << ", again: " << again.err;
    EXPECT_EQ(ReadFileBytes("Tools.decls"), c.expected) << c.what << ", again";
    // Whatever an update has written must pass a check against the same library, even with exports
    // left undeclared.
    const CliRun check = RunCli({"--check", "Tools.decls", "Tools.dll"});
    EXPECT_EQ(check.exitCode, 0) << c.what << ", checked: " << check.err;
  }
}

// The update's last step finds the file as it read it, or writes nothing:
// a line another program added meanwhile is not lost.
TEST(Cli, UpdateOfAFileChangedMeanwhileWritesNothing) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close"});
  // The file starts as a header alone, so the plan always has two lines to add, and a write that
  // went ahead would be visible in every row.
  const std::string header = ".lib \"Tools.dll\"\r\n";
  const std::string changed = "quarv-decls: Tools.decls: changed while being updated; nothing written\n";
  // The second row differs in case only: its length is the same and its header still names this
  // library. It is refused all the same, so the content is compared byte for byte, not by size or
  // meaning.
  struct Case {
    const char* what;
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
    // The update's two steps are called directly instead of through RunCli, as that is the only
    // way to change the file between them. The request still comes from the real argument parser.
    CliRequest request;
    std::string problem;
    ASSERT_TRUE(ParseArguments({"--update", "Tools.decls", "--add-new", "Tools.dll"}, request, problem)) << problem;
    const fs::path errPath = fs::current_path() / "update-stderr.txt";
    // Opened for writing and reading, so that the messages can be read back from the same stream,
    // and in binary mode so that their line ends stay as written.
    std::FILE* err = std::fopen(errPath.string().c_str(), "w+b");
    ASSERT_NE(err, nullptr);
    PlannedUpdate plan;
    // PlanUpdate reads the file and works out the change, and CarryOutUpdate needs the plan it
    // fills in. An ASSERT, as there is nothing to carry out without a plan.
    ASSERT_TRUE(PlanUpdate(request, plan, err)) << c.what << ": " << ReadStream(err);
    if (c.meanwhile == "-")
      fs::remove("Tools.decls");
    else
      WriteFileBytes("Tools.decls", c.meanwhile);
    // In the refused rows the only message is that the file changed: the lines "added ..." may be
    // told only once they have really been written.
    const int exitCode = CarryOutUpdate(request, plan, err);
    const std::string said = ReadStream(err);
    std::fclose(err);
    fs::remove(errPath);
    EXPECT_EQ(exitCode, c.exitCode) << c.what;
    EXPECT_EQ(said, c.err) << c.what;
    EXPECT_EQ(fs::exists("Tools.decls") ? ReadFileBytes("Tools.decls") : "-", c.expected) << c.what;
    // The plan carries the lock from the first step to the second. It must be let go when the
    // write is refused as well, or a later update of the same file would be kept out.
    EXPECT_FALSE(plan.lock.held) << c.what << ": the lock is still held";
  }
}

TEST(Cli, CheckPassesOnlyWhenTheFileFitsTheLibrary) {
  CurrentScratchDirectory folder;
  const std::string unchecked = "quarv-decls: MyLib.decls:5: cannot be read as a declaration: ; scale by a float\n";
  // The same file without the one line the tool cannot read. The erased length includes the line
  // end, so no blank line is left in its place.
  std::string withoutTheNote = HandEditedDecls;
  withoutTheNote.erase(withoutTheNote.find("; scale"), std::string("; scale by a float\n").size());
  // A check is stricter than an update: a line it cannot read makes it fail, where an update keeps
  // the line and succeeds. The export "More", which has no declaration, is not held against the
  // file. `file` has a default, so only the row without the note has to set it.
  struct Case {
    const char* what;
    std::string library;
    std::vector<std::string> exports;
    int exitCode;
    std::string err;
    std::string file = HandEditedDecls;
    // clang-format off
  } cases[] = {
      {"every export there", "MyLib.dll", {"AddNumbers", "GetVersion", "Scale", "More"}, 1, unchecked},
      {"every export there, every line readable", "MyLib.dll", {"AddNumbers", "GetVersion", "Scale", "More"}, 0, "",
       withoutTheNote},
      {"an export gone", "MyLib.dll", {"AddNumbers", "Scale"}, 1,
       "quarv-decls: MyLib.decls:4: MyLib.dll does not export \"GetVersion\":   "
                                "MylibVersion$():\"GetVersion\"  \n" + unchecked},
      {"another library", "Other.dll", {"AddNumbers", "GetVersion", "Scale"}, 1,
       "quarv-decls: MyLib.decls: the header names \"MyLib.dll\", not \"Other.dll\"\n" + unchecked},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::ofstream("MyLib.decls", std::ios::binary) << c.file;
    WriteImage(c.library, c.exports);
    const CliRun run = RunCli({"--check", "MyLib.decls", c.library});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err;
    // Messages come in a fixed order, the header first and then the lines from top to bottom. A
    // line is quoted whole, with the spaces the user typed before and after it.
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    EXPECT_EQ(ReadFileBytes("MyLib.decls"), c.file) << c.what << ": the check changed the file";
  }
}

// Files as users have them, checked: what an update takes is checked alike,
// and a name declared twice fails, each line that declares it again named.
TEST(Cli, CheckTakesTheFilesUsersHaveAndNamesEveryNameDeclaredTwice) {
  CurrentScratchDirectory folder;
  WriteImage("Tools.dll", {"Open", "Close"});
  const std::string header = ".lib \"Tools.dll\"\r\n";
  struct Case {
    const char* what;
    std::string file;
    int exitCode;
    std::string err;
    // clang-format off
  } cases[] = {
      {"a byte order mark", "\xEF\xBB\xBF" + TwoNamesDecls, 0, ""},
      {"CR line ends", ".lib \"Tools.dll\"\rToolsOpen%():\"Open\"\r\rToolsClose%():\"Close\"", 0, ""},
      {"the library's file in another case", ".lib \"TOOLS.DLL\"\nToolsOpen%():\"Open\"\n", 0, ""},
      {"an empty file", "", 1, "quarv-decls: Tools.decls: no header line .lib \"Tools.dll\"\n"},
      {"blank lines", "\r\n\r\n", 1, "quarv-decls: Tools.decls: no header line .lib \"Tools.dll\"\n"},
      {"a name declared three times", header + "ToolsOpen%():\"Open\"\r\nToolsOPEN%():\"Close\"\r\n"
       "toolsopen$(A$):\"Open\"\r\n", 1,
       "quarv-decls: Tools.decls:3: the name ToolsOPEN is declared again, after Tools.decls:2: "
       "ToolsOPEN%():\"Close\"\n"
       "quarv-decls: Tools.decls:4: the name toolsopen is declared again, after Tools.decls:2: "
       "toolsopen$(A$):\"Open\"\n"},
      {"a name declared twice, for an export that is gone", header + "Go%():\"Gone\"\r\nGo%():\"Open\"\r\n", 1,
       "quarv-decls: Tools.decls:2: Tools.dll does not export \"Gone\": Go%():\"Gone\"\n"
       "quarv-decls: Tools.decls:3: the name Go is declared again, after Tools.decls:2: Go%():\"Open\"\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Written in binary form for each row, since the rows differ in their line ends and one has no
    // line end after its last line.
    WriteFileBytes("Tools.decls", c.file);
    const CliRun run = RunCli({"--check", "Tools.decls", "Tools.dll"});
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ": " << run.err;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_TRUE(ReadFileBytes("Tools.decls") == c.file) << c.what << ": the check changed the file";
  }
}

// Every option is taken by the command line and described both by --help
// and by the README.
TEST(Cli, HelpAndReadmeDescribeEveryOption) {
  CurrentScratchDirectory folder;
  const std::string help = RunCli({"--help"}).out;
  // The README is read from the source folder, which the build passes in as QUARV_SOURCE_DIR,
  // because the current folder is a scratch one.
  const std::string readme = ReadFileBytes(fs::path(QUARV_SOURCE_DIR) / "README.md");
  // Without this an unreadable README would show up as one failure per option instead of one that
  // says what is wrong.
  ASSERT_FALSE(readme.empty()) << "no README.md in " << QUARV_SOURCE_DIR;
  for (const char* option : {"-o", "-d", "--prefix", "--undecorate", "--list", "--update", "--add-new", "--retarget",
                             "--check", "--header", "-I", "-D", "--force", "--help", "--version"}) {
    // The option is given alone, so most calls still fail for want of a value or a library. All
    // that matters is that the parser knows the name, so only the text "unknown option" is looked
    // for.
    EXPECT_EQ(RunCli({option}).err.find("unknown option"), std::string::npos) << option;
    // The two spaces before and the one after keep a short option such as -d from being found
    // inside a longer word or option.
    EXPECT_NE(help.find(std::string("  ") + option + " "), std::string::npos) << option << " not in --help";
    // Only the opening backtick is asked for, so an option shown together with its value, as in
    // `-o FILE`, is found too.
    EXPECT_NE(readme.find(std::string("`") + option), std::string::npos) << option << " not in README.md";
  }
}
