// The real quarv-decls executable on files in a folder whose name the ANSI
// code page cannot hold ("日本 proj"), started as a shell starts it: in the
// Windows build with the wide characters of its command line
// (CreateProcessW), natively with the UTF-8 bytes. It lists, writes, updates
// and checks there as anywhere, and says the paths in UTF-8. A library whose
// own name the ANSI code page cannot hold is refused on Windows, where the
// header line would name it in that code page. One test per row
// (CliAnyPath.NAME).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "cli_process.h"
#include "scratch_directory.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

const std::string Folder = "日本 proj";
const std::string InFolder = Folder + "/";
// Its own name outside every ANSI code page: an emoji.
const std::string OutsideLibrary = "MyLib\xF0\x9F\x99\x82.dll";

fs::path PathOfUtf8(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// What the ANSI code page must be for a row to mean what it says.
enum class CodePageNeed { Any, NotUtf8, Latin1 };

struct AnyPathCase {
  std::string name = {};
  std::vector<std::string> args = {};
  bool inFolder = false;                    // run in the folder rather than beside it
  std::vector<std::string> libraries = {};  // copies of the sample library in the folder
  std::string oldFile = {}, oldBytes = {};  // a file in the folder before the run

  long exit = 0;
  std::optional<std::string> out = {};
  std::optional<std::string> err = {};            // standard error, byte for byte
  std::string errHolds = {};                      // ... or a part of it
  std::string outputFile = {}, outputBytes = {};  // a file of the folder, byte for byte
  std::vector<std::string> left = {};             // all the folder holds afterwards
  CodePageNeed codePage = CodePageNeed::Any;      // Windows
};

std::vector<AnyPathCase> Cases() {
  const std::string myLib = FixtureBytes("MyLib.decls");
  const std::string edited = FixtureBytes("MyLib-edited.decls");
  const std::string names = "AddNumbers\nGetVersion\nScale\n";
  std::vector<AnyPathCase> cases;
  cases.push_back({.name = "ListsLibrariesInTheFolder",
                   .args = {"--list", InFolder + "MyLib.dll", InFolder + "Other.dll"},
                   .libraries = {"MyLib.dll", "Other.dll"},
                   .out = "\n" + InFolder + "MyLib.dll:\n" + names + "\n" + InFolder + "Other.dll:\n" + names,
                   .err = "",
                   .left = {"MyLib.dll", "Other.dll"}});
  cases.push_back({.name = "WritesANamedFileInTheFolder",
                   .args = {"-o", InFolder + "out.decls", InFolder + "MyLib.dll"},
                   .libraries = {"MyLib.dll"},
                   .err = "",
                   .outputFile = "out.decls",
                   .outputBytes = myLib,
                   .left = {"MyLib.dll", "out.decls"}});
  cases.push_back({.name = "WritesEachLibraryIntoTheFolder",
                   .args = {"-d", Folder, InFolder + "MyLib.dll"},
                   .libraries = {"MyLib.dll"},
                   .err = "",
                   .outputFile = "MyLib.decls",
                   .outputBytes = myLib,
                   .left = {"MyLib.decls", "MyLib.dll"}});
  cases.push_back({.name = "WritesTheDefaultFileInTheFolderItRunsIn",
                   .args = {"MyLib.dll"},
                   .inFolder = true,
                   .libraries = {"MyLib.dll"},
                   .err = "",
                   .outputFile = "MyLib.decls",
                   .outputBytes = myLib,
                   .left = {"MyLib.decls", "MyLib.dll"}});
  cases.push_back({.name = "UpdatesAFileInTheFolder",
                   .args = {"--update", InFolder + "MyLib.decls", "--add-new", InFolder + "MyLib.dll"},
                   .libraries = {"MyLib.dll"},
                   .oldFile = "MyLib.decls",
                   .oldBytes = edited,
                   .errHolds = "quarv-decls: " + InFolder + "MyLib.decls:6: removed, as " + InFolder +
                               "MyLib.dll no longer exports \"Reset\"",
                   .outputFile = "MyLib.decls",
                   .outputBytes = FixtureBytes("MyLib-updated.decls"),
                   .left = {"MyLib.decls", "MyLib.dll"}});
  cases.push_back({.name = "ChecksAFileInTheFolder",
                   .args = {"--check", InFolder + "MyLib.decls", InFolder + "MyLib.dll"},
                   .libraries = {"MyLib.dll"},
                   .oldFile = "MyLib.decls",
                   .oldBytes = myLib,
                   .err = "",
                   .left = {"MyLib.decls", "MyLib.dll"}});
  cases.push_back({.name = "CheckNamesTheFileInTheFolder",
                   .args = {"--check", InFolder + "MyLib.decls", InFolder + "MyLib.dll"},
                   .libraries = {"MyLib.dll"},
                   .oldFile = "MyLib.decls",
                   .oldBytes = edited,
                   .exit = 1,
                   .errHolds = "quarv-decls: " + InFolder + "MyLib.decls:6: " + InFolder +
                               "MyLib.dll does not export \"Reset\"",
                   .outputFile = "MyLib.decls",
                   .outputBytes = edited,
                   .left = {"MyLib.decls", "MyLib.dll"}});
  // The library is known by its identity there too, whatever its path holds.
  cases.push_back({.name = "SaveOverTheLibraryInTheFolderIsRefused",
                   .args = {"-o", InFolder + "MyLib.dll", InFolder + "MyLib.dll"},
                   .libraries = {"MyLib.dll"},
                   .exit = 1,
                   .err = "quarv-decls: not written: " + InFolder + "MyLib.dll is the library being read\n",
                   .left = {"MyLib.dll"}});

  cases.push_back({.name = "ListsALibraryNamedOutsideTheCodePage",
                   .args = {"--list", InFolder + OutsideLibrary},
                   .libraries = {OutsideLibrary},
                   .out = names,
                   .err = "",
                   .left = {OutsideLibrary}});
#ifdef _WIN32
  // A library whose own name the ANSI code page cannot hold is refused by
  // every command that writes declarations for it, nothing written.
  const std::string outsideRefused = "quarv-decls: " + InFolder + OutsideLibrary +
                                     ": not written: a header line names a file in the ANSI code page, which "
                                     "cannot hold \"" +
                                     OutsideLibrary + "\"\n";
  const std::vector<std::pair<std::string, std::vector<std::string>>> writing = {
      {"Named", {"-o", InFolder + "out.decls"}},
      {"IntoAFolder", {"-d", Folder}},
      {"ByAnUpdate", {"--update", InFolder + "MyLib.decls", "--add-new"}},
  };
  for (const auto& [how, args] : writing) {
    AnyPathCase c{.name = "LibraryNamedOutsideTheCodePageIsRefused" + how,
                  .args = args,
                  .libraries = {OutsideLibrary},
                  .oldFile = "MyLib.decls",
                  .oldBytes = myLib,
                  .exit = 1,
                  .err = outsideRefused,
                  .outputFile = "MyLib.decls",
                  .outputBytes = myLib,
                  .left = {"MyLib.decls", OutsideLibrary},
                  .codePage = CodePageNeed::NotUtf8};
    c.args.push_back(InFolder + OutsideLibrary);
    cases.push_back(c);
  }
  // A name that the ANSI code page holds goes into the header, the prefix
  // and the default file name as the window writes them: in that code page's
  // bytes (0xFC for the u with diaeresis of code page 1252), while the file
  // written has the name in its own characters.
  cases.push_back({.name = "LibraryNamedInTheCodePageIsDeclaredInItsBytes",
                   .args = {"-d", Folder, InFolder + "Müller.dll"},
                   .libraries = {"Müller.dll"},
                   .err = "",
                   .outputFile = "Müller.decls",
                   .outputBytes = ".lib \"M\xFCller.dll\"\r\n"
                                  "M\xFCllerAddNumbers%(Int1%,Int2%):\"AddNumbers\"\r\n"
                                  "M\xFCllerGetVersion%(Int1%,Int2%):\"GetVersion\"\r\n"
                                  "M\xFCllerScale%(Int1%,Int2%):\"Scale\"\r\n",
                   .left = {"Müller.decls", "Müller.dll"},
                   .codePage = CodePageNeed::Latin1});
#endif
  return cases;
}

// Why the row cannot run here; empty when it can.
std::string WhyNotHere(const AnyPathCase& c) {
#ifdef _WIN32
  const UINT codePage = GetACP();
  if (c.codePage == CodePageNeed::NotUtf8 && codePage == CP_UTF8)
    return "the ANSI code page is UTF-8, which holds every name";
  if (c.codePage == CodePageNeed::Latin1 && codePage != 1252)
    return "the row's bytes are those of code page 1252, and the ANSI code page is " + std::to_string(codePage);
#else
  (void)c;
#endif
  return "";
}

std::vector<std::string> Utf8NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(Utf8Of(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

class AnyPathRun : public ::testing::Test {
 public:
  explicit AnyPathRun(AnyPathCase c) : c_(std::move(c)) {}

  void TestBody() override {
    const std::string whyNot = WhyNotHere(c_);
    if (!whyNot.empty()) GTEST_SKIP() << whyNot;
    const fs::path folder = scratch_.path / PathOfUtf8(Folder);
    fs::create_directory(folder);
    for (const std::string& library : c_.libraries)
      fs::copy_file(fs::path(SampleLibrary()), folder / PathOfUtf8(library));
    if (!c_.oldFile.empty()) WriteFileBytes(folder / PathOfUtf8(c_.oldFile), c_.oldBytes);

    CommandStart start;
    start.words = {QuarvDecls()};
    start.words.insert(start.words.end(), c_.args.begin(), c_.args.end());
    start.workingFolder = Utf8Of(c_.inFolder ? folder : scratch_.path);
    start.wideCommandLine = true;
    const CommandRun run = RunCommand(start);
    ASSERT_TRUE(run.started) << run.startFailure;

    const std::string err = TextOf(run.err);
    const std::string what = "quarv-decls " + CommandText(c_.args) + ": ";
    EXPECT_TRUE(!run.timedOut && run.endingSignal == 0 && run.exitCode == c_.exit)
        << what << "expected exit code " << c_.exit << ", got " << run.Ending() << "; standard error " << Shown(err);
    if (c_.out) {
      EXPECT_TRUE(run.out == *c_.out) << what << "standard output: expected " << Shown(*c_.out) << ", got "
                                      << Shown(run.out);
    }
    if (c_.err) {
      EXPECT_TRUE(err == *c_.err) << what << "standard error: expected " << Shown(*c_.err) << ", got " << Shown(err);
    }
    if (!c_.errHolds.empty()) {
      EXPECT_NE(err.find(c_.errHolds), std::string::npos)
          << what << "standard error: expected it to hold " << Shown(c_.errHolds) << ", got " << Shown(err);
    }
    if (!c_.outputFile.empty()) {
      const fs::path file = folder / PathOfUtf8(c_.outputFile);
      const std::string got = fs::exists(file) ? ReadFileBytes(file) : "(no file)";
      EXPECT_TRUE(got == c_.outputBytes) << what << c_.outputFile << ": expected bytes " << Shown(c_.outputBytes)
                                         << ", got " << Shown(got);
    }
    std::vector<std::string> expected = c_.left;
    std::sort(expected.begin(), expected.end());
    const std::vector<std::string> left = Utf8NamesIn(folder);
    EXPECT_TRUE(left == expected) << what << "the folder holds " << Shown(Listed(left)) << ", expected "
                                  << Shown(Listed(expected));
    EXPECT_EQ(Utf8NamesIn(scratch_.path), std::vector<std::string>{Folder}) << what << "beside the folder";
  }

 private:
  AnyPathCase c_;
  ScratchDirectory scratch_;
};

[[maybe_unused]] const bool Registered = [] {
  for (const AnyPathCase& c : Cases()) {
    ::testing::RegisterTest("CliAnyPath", c.name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            [c]() -> ::testing::Test* { return new AnyPathRun(c); });
  }
  return true;
}();

}  // namespace
