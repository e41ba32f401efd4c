// The real quarv-decls executable, run once per case as its own process (a
// Windows process under Wine in the cross build) on the sample library the
// build makes, in a scratch folder of the case's own; what it did is checked:
// its exit status, its standard output and error, the files it wrote, kept
// and left. One table, one test per row (CliProcess.NAME).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cli_process.h"
#include "scratch_directory.h"
#include "windows_path.h"
#include "wine.h"

#ifdef _WIN32
#include <windows.h>

#include "held_file.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

const std::string OldContent = "old content\n";
// A declarations file that holds nothing a user typed: any run may replace it.
const std::string HeaderOnly = ".lib \"MyLib.dll\"\r\n";

enum class Refusal { None, TheLibraryBeingRead, AnotherLibrary };

struct Case {
  std::string name = {};
  // Instead of quarv-decls ARGS: this whole command (a shell that runs it).
  std::vector<std::string> command = {};
  std::vector<std::string> args = {};
  long exit = 0;

  // The folder before the run.
  std::string oldFile = {};                          // holds oldContent
  std::string oldContent = OldContent;               // ... or these bytes
  std::string oldCopyOf = {};                        // ... or a copy of this file (a library)
  bool readOnly = false;                             // oldFile is read-only (run by root: as nobody, natively)
  std::string oldFolder = {};                        // a folder holding inside.txt ("kept")
  std::string libraryName = {}, librarySource = {};  // a copy of a library, byte for byte after the run
  std::string linkName = {}, linkTarget = {};        // a symbolic link
  std::string holdAccess = {}, holdShare = {};       // another program holds oldFile open so (Windows)
  unsigned fileSizeLimit = 0;                        // in blocks of 512 bytes, the signal for a write past it ignored
  bool signalPastTheLimitAsIs = false;               // ... or left as it is, for quarv-decls to ignore

  // What the run must do.
  std::optional<std::string> out = {};  // standard output, byte for byte
  std::string errPattern = {};          // standard error matches this (a search)
  std::string failedPath = {};          // standard error is one line "cannot write PATH: REASON"; old things kept
  std::string refusedPath = {};         // standard error is the one line "not written: PATH ..."
  Refusal refusal = Refusal::None;
  std::string outputFile = {}, outputBytes = {};           // the file written, byte for byte
  std::vector<std::string> noFiles = {};                   // files that must not exist after it
  std::optional<std::vector<std::string>> onlyFiles = {};  // all that the folder holds after it
  // A good run right after: it exits 0 and writes thenOutputFile with
  // exactly thenBytes.
  std::vector<std::string> thenArgs = {};
  std::string thenOutputFile = {}, thenBytes = {};

  // In the Windows build, only under Wine (a device on drive Z:, or a Unix
  // shell beside the Windows program): skipped on a real Windows.
  bool wineOnly = false;
  std::string wineOnlyWhy = {};
};

// The save that must work after a failed one.
void WithAGoodRunAfter(Case& c) {
  c.thenArgs = {"-o", "good.decls", SampleLibrary()};
  c.thenOutputFile = "good.decls";
  c.thenBytes = FixtureBytes("MyLib.decls");
}

std::string CannotWrite(const std::string& path) { return "quarv-decls: cannot write " + path + ": "; }

#ifndef _WIN32
// Root may write any file: the run of a case with a read-only file is the
// unprivileged user nobody's, who keeps the right to read and search every
// folder, so that the build tree and the scratch folder may lie anywhere;
// writing is what it may not do.
const std::vector<std::string> AsNobody = {"setpriv",
                                           "--reuid=65534",
                                           "--regid=65534",
                                           "--clear-groups",
                                           "--inh-caps=+dac_read_search",
                                           "--ambient-caps=+dac_read_search"};
#endif

// A large declarations file, like user32's.
std::string User32Like() {
  std::string text = ".lib \"user32.dll\"\r\n";
  for (int index = 1; index <= 800; ++index) {
    const std::string n = std::to_string(index);
    text += "User32Function" + n + "%(Int1%,Int2%):\"Function" + n + "\"\r\n";
  }
  return text;
}

std::vector<Case> Cases() {
  const std::string sample = SampleLibrary();
  const std::string ordinalOnly = OpenablePath(QUARV_ORDINAL_ONLY_LIBRARY);
  const std::string myLib = FixtureBytes("MyLib.decls");
  const std::string sampleNames = "AddNumbers\nGetVersion\nScale\n";
  // Long enough that the file outgrows a limit of two blocks.
  const std::string longPrefix(1000, 'P');
#ifdef _WIN32
  const std::string fullDevice = "Z:/dev/full";  // Wine's name for the device
  const std::string nullDevice = "NUL";
  const std::string emptyDevice = "Z:/dev/null";
  const std::string endlessDevice = "Z:/dev/zero";
#else
  const std::string fullDevice = "/dev/full";
  const std::string nullDevice = "/dev/null";
  const std::string emptyDevice = "/dev/null";
  const std::string endlessDevice = "/dev/zero";
#endif
  const std::string onDriveZ = "Wine's drive Z: shows the Unix device";
  const std::string limitFromAShell = "the file size limit comes from a Unix shell that Wine starts";
  std::vector<Case> cases;
  auto add = [&](Case c, const std::function<void(Case&)>& more = nullptr) {
    if (more) more(c);
    cases.push_back(c);
  };

  add({.name = "ListsSampleNames", .args = {"--list", sample}, .out = sampleNames});
  add({.name = "WritesDefaultNameInCurrentFolder",
       .args = {sample},
       .outputFile = "MyLib.decls",
       .outputBytes = myLib});
  add({.name = "WritesNamedOutput",
       .args = {"-o", "out.decls", sample},
       .outputFile = "out.decls",
       .outputBytes = myLib,
       .noFiles = {"MyLib.decls"}});
  add({.name = "WritesStandardOutput", .args = {"-o", "-", sample}, .out = myLib, .noFiles = {"MyLib.decls"}});
  // A wrong command line: its reason and where the usage is, and the usage
  // not after them.
  add({.name = "BadUsageExits2",
       .args = {},
       .exit = 2,
       .errPattern = "quarv-decls: no library given\nTry 'quarv-decls --help'\n$"});
  add({.name = "UnknownOptionExits2",
       .args = {"--frobnicate", sample},
       .exit = 2,
       .errPattern = "quarv-decls: unknown option --frobnicate\nTry 'quarv-decls --help'\n$"});
  add({.name = "MissingLibraryFails",
       .args = {"no-such.dll"},
       .exit = 1,
       .errPattern = "no-such.dll: cannot open",
       .noFiles = {"no-such.decls"}});
  add({.name = "NotALibraryFails",
       .args = {Fixture("mylib.def")},
       .exit = 1,
       .errPattern = "not a Windows executable file: no MZ signature",
       .noFiles = {"mylib.decls"}});

  // Saves that cannot be written, one case per fault: exit status 1 and one
  // line naming the file and the system's reason; what was there is kept and
  // no incomplete file stays; and a good save right after works.
  add({.name = "UnwritableOutputFails",
       .args = {"-o", "missing-folder/out.decls", sample},
       .exit = 1,
       .errPattern = "cannot create a file in the folder missing-folder: ",
       .failedPath = "missing-folder/out.decls",
       .noFiles = {"missing-folder"}},
      WithAGoodRunAfter);
  add({.name = "SaveToAFolderFails",
       .args = {"-o", "taken.decls", sample},
       .exit = 1,
       .oldFolder = "taken.decls",
       .failedPath = "taken.decls"},
      WithAGoodRunAfter);
  add({.name = "SaveOverAReadOnlyFileFails",
       .args = {"-o", "locked.decls", sample},
       .exit = 1,
       .oldFile = "locked.decls",
       .readOnly = true,
       .failedPath = "locked.decls"},
      WithAGoodRunAfter);
  add({.name = "SaveToAFullDiskFails",
       .args = {"-o", fullDevice, sample},
       .exit = 1,
       .failedPath = fullDevice,
       .wineOnly = true,
       .wineOnlyWhy = onDriveZ},
      WithAGoodRunAfter);
  add({.name = "SaveFillingTheDiskPartWayFails",
       .args = {"--prefix", longPrefix, "-o", "partial.decls", sample},
       .exit = 1,
       .fileSizeLimit = 2,
       .failedPath = "partial.decls",
       .noFiles = {"partial.decls"},
       .wineOnly = true,
       .wineOnlyWhy = limitFromAShell},
      WithAGoodRunAfter);
#ifdef _WIN32
  // POSIX files have no share modes: another program's open file never
  // stops a save there, so these cases are Windows ones.
  add({.name = "SaveOverAFileHeldSharingNothingFails",
       .args = {"-o", "held.decls", sample},
       .exit = 1,
       .oldFile = "held.decls",
       .oldContent = HeaderOnly,
       .holdAccess = "read",
       .holdShare = "none",
       .failedPath = "held.decls"},
      WithAGoodRunAfter);
  add({.name = "SaveOverAFileHeldForWritingFails",
       .args = {"-o", "held.decls", sample},
       .exit = 1,
       .oldFile = "held.decls",
       .oldContent = HeaderOnly,
       .holdAccess = "write",
       .holdShare = "readwrite",
       .failedPath = "held.decls"},
      WithAGoodRunAfter);
  // One that only reads, and lets others write, does not stop the save.
  add({.name = "SaveOverAFileHeldForReadingWorks",
       .args = {"-o", "held.decls", sample},
       .oldFile = "held.decls",
       .oldContent = HeaderOnly,
       .holdAccess = "read",
       .holdShare = "readwrite",
       .outputFile = "held.decls",
       .outputBytes = myLib});
#endif
  // A disk that fills up while a file is written over an earlier one, a
  // large declarations file: the earlier one stays byte for byte, and
  // nothing else is left in the folder.
  add({.name = "SaveFillingTheDiskOverAnEarlierFileKeepsIt",
       .args = {"--force", "--prefix", longPrefix, "-o", "user32.decls", sample},
       .exit = 1,
       .oldFile = "user32.decls",
       .oldContent = User32Like(),
       .fileSizeLimit = 2,
       .failedPath = "user32.decls",
       .onlyFiles = std::vector<std::string>{"good.decls", "user32.decls"},
       .wineOnly = true,
       .wineOnlyWhy = limitFromAShell},
      WithAGoodRunAfter);
#ifndef _WIN32
  // The tool ignores the signal for a write past the limit itself: the
  // write fails and is told, the process is not killed.
  add({.name = "SavePastAFileSizeLimitFailsAndIsTold",
       .args = {"--force", "--prefix", longPrefix, "-o", "user32.decls", sample},
       .exit = 1,
       .oldFile = "user32.decls",
       .oldContent = User32Like(),
       .fileSizeLimit = 2,
       .signalPastTheLimitAsIs = true,
       .failedPath = "user32.decls",
       .onlyFiles = std::vector<std::string>{"user32.decls"}});
#endif
  // A device is written directly, never renamed over.
  add({.name = "WritesToTheNullDevice",
       .args = {"-o", nullDevice, sample},
       .errPattern = "^$",
       .onlyFiles = std::vector<std::string>{}});
#ifndef _WIN32
  // A path that names a descriptor writes to that descriptor, as -o -
  // writes standard output: a log that the shell opened for appending keeps
  // its lines and gets the declarations after them.
  add({.name = "WritesToStandardOutputByNameAppendingToALog",
       .command = {"/bin/sh", "-c", "\"$0\" -o /dev/stdout \"$1\" >>log.txt", QuarvDecls(), sample},
       .oldFile = "log.txt",
       .oldContent = "earlier line\nlater line\n",
       .errPattern = "^$",
       .outputFile = "log.txt",
       .outputBytes = "earlier line\nlater line\n" + myLib,
       .onlyFiles = std::vector<std::string>{"log.txt"}});
  add({.name = "WritesToADescriptorByNameAppendingToALog",
       .command = {"/bin/sh", "-c", "\"$0\" -o /dev/fd/3 \"$1\" 3>>log.txt", QuarvDecls(), sample},
       .oldFile = "log.txt",
       .oldContent = "earlier line\n",
       .errPattern = "^$",
       .outputFile = "log.txt",
       .outputBytes = "earlier line\n" + myLib,
       .onlyFiles = std::vector<std::string>{"log.txt"}});
#endif
  // Only a declarations file is written over: never the library being read,
  // by whatever name, nor another program's library.
  add({.name = "SaveOverTheLibraryIsRefused",
       .args = {"-o", "MyLib.dll", "MyLib.dll"},
       .exit = 1,
       .libraryName = "MyLib.dll",
       .librarySource = sample,
       .refusedPath = "MyLib.dll",
       .refusal = Refusal::TheLibraryBeingRead},
      WithAGoodRunAfter);
  add({.name = "SaveOverTheLibraryThroughALinkIsRefused",
       .args = {"-o", "link.dll", "MyLib.dll"},
       .exit = 1,
       .libraryName = "MyLib.dll",
       .librarySource = sample,
       .linkName = "link.dll",
       .linkTarget = "MyLib.dll",
       .refusedPath = "link.dll",
       .refusal = Refusal::TheLibraryBeingRead},
      WithAGoodRunAfter);
  add({.name = "LibraryNamedAsItsOwnDeclarationsFileIsRefused",
       .args = {"Y.decls"},
       .exit = 1,
       .libraryName = "Y.decls",
       .librarySource = sample,
       .refusedPath = "Y.decls",
       .refusal = Refusal::TheLibraryBeingRead,
       .onlyFiles = std::vector<std::string>{"Y.decls"}});
  add({.name = "SaveOverAnotherLibraryIsRefused",
       .args = {"-o", "other.dll", sample},
       .exit = 1,
       .oldFile = "other.dll",
       .oldCopyOf = ordinalOnly,
       .refusedPath = "other.dll",
       .refusal = Refusal::AnotherLibrary,
       .onlyFiles = std::vector<std::string>{"other.dll"}});
#ifdef _WIN32
  // Windows names are the same in either case.
  add({.name = "SaveOverTheLibraryInOtherLetterCaseIsRefused",
       .args = {"-o", "MYLIB.DLL", "MyLib.dll"},
       .exit = 1,
       .libraryName = "MyLib.dll",
       .librarySource = sample,
       .refusedPath = "MYLIB.DLL",
       .refusal = Refusal::TheLibraryBeingRead},
      WithAGoodRunAfter);
#endif
  add({.name = "SecondSaveLeavesOnlyTheSecondContent",
       .args = {"--prefix", longPrefix, "-o", "twice.decls", sample},
       .thenArgs = {"--force", "-o", "twice.decls", sample},
       .thenOutputFile = "twice.decls",
       .thenBytes = myLib});

  // Many libraries in one call, and a project's declarations file kept up
  // to date and checked.
  add({.name = "ListsSeveralLibraries",
       .args = {"--list", sample, ordinalOnly},
       .out = "\n" + sample + ":\n" + sampleNames + "\n" + ordinalOnly + ":\n"});
  add({.name = "WritesEachLibraryIntoAFolder",
       .args = {"-d", "out", ordinalOnly, sample},
       .exit = 1,
       .oldFolder = "out",
       .errPattern = "OrdinalOnly.dll: nothing to declare",
       .outputFile = "out/MyLib.decls",
       .outputBytes = myLib,
       .noFiles = {"out/OrdinalOnly.decls"}});
  const std::string edited = FixtureBytes("MyLib-edited.decls");
  add({.name = "UpdateKeepsTheUsersLines",
       .args = {"--update", "MyLib.decls", "--add-new", sample},
       .exit = 0,
       .oldFile = "MyLib.decls",
       .oldContent = edited,
       .errPattern = "MyLib.decls:6: removed, as [^\n]*MyLib.dll no longer exports \"Reset\"",
       .outputFile = "MyLib.decls",
       .outputBytes = FixtureBytes("MyLib-updated.decls"),
       .onlyFiles = std::vector<std::string>{"MyLib.decls"}});
  const std::vector<std::string> nothingLeftButTheFiles = {"MyLib.decls", "good.decls"};
  add({.name = "UpdateFillingTheDiskPartWayFails",
       .args = {"--update", "MyLib.decls", "--add-new", "--prefix", longPrefix, sample},
       .exit = 1,
       .oldFile = "MyLib.decls",
       .oldContent = edited,
       .fileSizeLimit = 1,
       .failedPath = "MyLib.decls",
       .onlyFiles = nothingLeftButTheFiles,
       .wineOnly = true,
       .wineOnlyWhy = limitFromAShell},
      WithAGoodRunAfter);
  add({.name = "UpdateOverAReadOnlyFileFails",
       .args = {"--update", "MyLib.decls", sample},
       .exit = 1,
       .oldFile = "MyLib.decls",
       .oldContent = edited,
       .readOnly = true,
       .failedPath = "MyLib.decls",
       .onlyFiles = nothingLeftButTheFiles},
      WithAGoodRunAfter);
#ifdef _WIN32
  // Held by a reader that lets others read but not replace it.
  add({.name = "UpdateOverAFileHeldOpenFails",
       .args = {"--update", "MyLib.decls", sample},
       .exit = 1,
       .oldFile = "MyLib.decls",
       .oldContent = edited,
       .holdAccess = "read",
       .holdShare = "read",
       .failedPath = "MyLib.decls",
       .onlyFiles = nothingLeftButTheFiles},
      WithAGoodRunAfter);
#endif
  add({.name = "CheckPasses", .args = {"--check", Fixture("MyLib.decls"), sample}});
  add({.name = "CheckNamesWhatIsMissing",
       .args = {"--check", Fixture("MyLib-edited.decls"), sample},
       .exit = 1,
       .errPattern = "MyLib-edited.decls:6: [^\n]*MyLib.dll does not export \"Reset\""});
  add({.name = "Version", .args = {"--version"}, .out = "quarv-decls " QUARV_VERSION "\n"});

  // A library given as a pipe or a device is read whole: a FIFO that a
  // shell's cat feeds, bash's <(cat ...), and the devices that give nothing
  // and that never end.
#ifndef _WIN32
  const std::string throughAFifo = QUARV_SUPPORT_DIR "/through_a_fifo.sh";
  add({.name = "ListsALibraryFromAFifo",
       .command = {"/bin/sh", throughAFifo, sample, QuarvDecls(), "--list"},
       .out = sampleNames});
  add({.name = "ListsALibraryGivenAsAPipe",
       .command = {"bash", "-c", "\"$0\" --list <(cat \"$1\")", QuarvDecls(), sample},
       .out = sampleNames});
  // An import library is told by its first bytes, which the one open of the
  // FIFO reads with the rest.
  add({.name = "ListsAnImportLibraryFromAFifo",
       .command = {"/bin/sh", throughAFifo, QUARV_COFF_IMPORT_LIBRARY, QuarvDecls(), "--list"},
       .out = "Counter\nScale@8\nSum\nTick@0\n_Under\nlower@4\n",
       .errPattern = "^quarv-decls: library.fifo: 1 import by ordinal only is left out"});
  add({.name = "DeclaresAnImportLibraryGivenAsAPipe",
       .command = {"bash", "-c", "\"$0\" -o - <(cat \"$1\")", QuarvDecls(), QUARV_SHORT_IMPORT_LIBRARY_K},
       .out = ".lib \"Imports.dll\"\r\nImportsScale%(Int1%,Int2%):\"Scale\"\r\nImportsSum%(Int1%,Int2%):\"Sum\"\r\n"
              "ImportsTick%():\"Tick\"\r\nImports_Under%(Int1%,Int2%):\"_Under\"\r\nImportslower%(Int1%):\"lower\"\r\n",
       .errPattern = "\"Counter\" gets no line"});
  // With a header, the names are read once, for the header's macros and
  // for the declarations: a FIFO gives its bytes only once.
  std::string typedFromAFifo = FixtureBytes("Typed.decls");
  typedFromAFifo.replace(0, typedFromAFifo.find('\r'), ".lib \"library.fifo\"");
  add({.name = "DeclaresALibraryFromAFifoWithAHeader",
       .command = {"/bin/sh", throughAFifo, QUARV_TYPED_LIBRARY, QuarvDecls(), "--header", Fixture("typed.h"),
                   "--prefix", "Typed", "-o", "-"},
       .out = typedFromAFifo});
  // The code reader opens the library once, for its names and its code.
  add({.name = "DeclaresFromTheCodeOfALibraryFromAFifo",
       .command = {"/bin/sh", throughAFifo, QUARV_FROM_CODE_LIBRARY, QuarvDecls(), "--from-code", "--only", "names.txt",
                   "--prefix", "FromCode", "-o", "-"},
       .oldFile = "names.txt",
       .oldContent = "Add@8\nSum\n",
       .out = ".lib \"library.fifo\"\r\nFromCodeAdd@8%(Int1%,Int2%):\"Add@8\"\r\n"
              "FromCodeSum%(Int1%,Int2%,Int3%):\"Sum\"\r\n"});
  add({.name = "FifoGivingNoLibraryFails",
       .command = {"/bin/sh", throughAFifo, Fixture("mylib.def"), QuarvDecls(), "--list"},
       .exit = 1,
       .errPattern = "^quarv-decls: library.fifo: not a Windows executable file: it is a pipe or device whose "
                     "[0-9]+ bytes do not start with MZ\n$"});
#endif
  add({.name = "EmptyDeviceIsNoLibrary",
       .args = {"--list", emptyDevice},
       .exit = 1,
       .errPattern = "^quarv-decls: " + emptyDevice +
                     ": not a Windows executable file: it is a pipe or device that gave no bytes\n$",
       .wineOnly = true,
       .wineOnlyWhy = onDriveZ});
  add({.name = "EndlessDeviceIsReadUpToTheLimit",
       .args = {"--list", endlessDevice},
       .exit = 1,
       .errPattern = "^quarv-decls: " + endlessDevice +
                     ": not a Windows executable file: it is a pipe or device that gave more than 256 MiB",
       .wineOnly = true,
       .wineOnlyWhy = onDriveZ});
  return cases;
}

class CliProcessCase : public ::testing::Test {
 public:
  explicit CliProcessCase(Case c) : c_(std::move(c)) {}

  void TestBody() override {
#ifdef _WIN32
    if (c_.wineOnly && !RunningUnderWine()) GTEST_SKIP() << "only under Wine: " << c_.wineOnlyWhy;
#endif
    ASSERT_NO_FATAL_FAILURE(Arrange());
    const CommandRun run = Run();
    ASSERT_TRUE(run.started) << run.startFailure;
    ASSERT_FALSE(run.timedOut) << "quarv-decls did not end within its time limit; standard error " << Shown(run.err);
    Check(run);
  }

  void TearDown() override {
#ifdef _WIN32
    // The C++ library's removal of the folder would never end on Wine's
    // view of a Unix link: the link goes first, as the build machine's rm
    // takes it away.
    if (!c_.linkName.empty() && RunningUnderWine()) RunUnixCommand({{"rm", "-f", c_.linkName}, scratch_.path.string()});
#endif
    // A read-only file left behind could not be removed with the folder.
    if (c_.oldFile.empty()) return;
#ifdef _WIN32
    SetFileAttributesA(Path(c_.oldFile).c_str(), FILE_ATTRIBUTE_NORMAL);
#else
    chmod(Path(c_.oldFile).c_str(), 0644);
#endif
  }

 private:
  std::string Path(const std::string& name) const { return (scratch_.path / name).string(); }

  void Arrange() {
    if (!c_.oldCopyOf.empty()) {
      fs::copy_file(c_.oldCopyOf, Path(c_.oldFile));
    } else if (!c_.oldFile.empty()) {
      scratch_.Write(c_.oldFile, c_.oldContent);
      if (c_.readOnly) {
#ifdef _WIN32
        // Under Wine the attribute is the Unix mode 0444; quarv-decls asks
        // for it, so Wine run by root refuses the file too.
        SetFileAttributesA(Path(c_.oldFile).c_str(), FILE_ATTRIBUTE_READONLY);
#else
        chmod(Path(c_.oldFile).c_str(), 0444);
#endif
      }
    }
    if (!c_.oldFolder.empty()) {
      fs::create_directory(scratch_.path / c_.oldFolder);
      scratch_.Write(c_.oldFolder + "/inside.txt", std::string("kept"));
    }
    if (!c_.libraryName.empty()) fs::copy_file(c_.librarySource, Path(c_.libraryName));
    if (!c_.linkName.empty()) {
#ifdef _WIN32
      // Wine makes no symbolic links of its own: a Unix one, as the build
      // machine's ln makes it.
      if (RunningUnderWine()) {
        const CommandRun ln = RunUnixCommand({{"ln", "-s", c_.linkTarget, c_.linkName}, scratch_.path.string()});
        ASSERT_TRUE(ln.started && ln.exitCode == 0) << "cannot make the link: " << ln.Ending() << " " << ln.err;
      } else {
        fs::create_symlink(c_.linkTarget, scratch_.path / c_.linkName);
      }
#else
      fs::create_symlink(c_.linkTarget, scratch_.path / c_.linkName);
#endif
    }
  }

  CommandRun Run() {
    CommandStart start;
    start.workingFolder = scratch_.path.string();
    if (!c_.command.empty()) {
      start.words = c_.command;
      return RunCommand(start);
    }
#ifdef _WIN32
    if (c_.fileSizeLimit > 0) {
      // Through a Unix shell that sets the limit and runs Wine. This test
      // program's own Wine server keeps the prefix's files and serves the
      // run, with no limit of its own: a write of the server's own that
      // failed would end it.
      start.words = {"/bin/sh", QUARV_SUPPORT_DIR "/under_file_size_limit.sh", std::to_string(c_.fileSizeLimit),
                     QUARV_WINE, QUARV_DECLS_EXE};
      start.words.insert(start.words.end(), c_.args.begin(), c_.args.end());
      return RunUnixCommand(start);
    }
    HeldFile held;
    if (!c_.holdAccess.empty()) {
      HoldFile(held, QUARV_FILE_HOLDER, Path(c_.oldFile), c_.holdAccess, c_.holdShare);
      if (!held.held) {
        ReleaseFile(held);
        ADD_FAILURE() << "the file is not held: " << held.holderOutput;
        return {};
      }
    }
    start.words = {QuarvDecls()};
    start.words.insert(start.words.end(), c_.args.begin(), c_.args.end());
    const CommandRun run = RunCommand(start);
    if (!c_.holdAccess.empty()) ReleaseFile(held);
    return run;
#else
    if (c_.readOnly && geteuid() == 0) start.words = AsNobody;
    if (c_.fileSizeLimit > 0 && c_.signalPastTheLimitAsIs) {
      start.words = {"/bin/sh", "-c", "ulimit -f \"$0\" && exec \"$@\"", std::to_string(c_.fileSizeLimit)};
    } else if (c_.fileSizeLimit > 0) {
      // The limit passed on across exec, with the signal for a write past it
      // ignored, so that such a write fails with EFBIG.
      start.words = {"/bin/sh", QUARV_SUPPORT_DIR "/under_file_size_limit.sh", std::to_string(c_.fileSizeLimit)};
    }
    start.words.push_back(QuarvDecls());
    start.words.insert(start.words.end(), c_.args.begin(), c_.args.end());
    return RunCommand(start);
#endif
  }

  void Check(const CommandRun& run) {
    const std::string err = TextOf(run.err);
    const std::string what = "quarv-decls " + CommandText(c_.args) + ": ";
    EXPECT_TRUE(run.endingSignal == 0 && run.exitCode == c_.exit)
        << what << "expected exit code " << c_.exit << ", got " << run.Ending() << "; standard error " << Shown(err);
    if (c_.out) {
      EXPECT_TRUE(run.out == *c_.out) << what << "standard output: expected " << Shown(*c_.out) << ", got "
                                      << Shown(run.out);
    }
    if (!c_.errPattern.empty()) {
      EXPECT_TRUE(std::regex_search(err, std::regex(c_.errPattern)))
          << what << "standard error: expected to match " << Shown(c_.errPattern) << ", got " << Shown(err);
    }
    if (!c_.failedPath.empty()) {
      const std::string start = CannotWrite(c_.failedPath);
      // At least one byte of reason, and one line.
      EXPECT_TRUE(err.size() >= start.size() + 2 && err.compare(0, start.size(), start) == 0 &&
                  err.find('\n') == err.size() - 1)
          << what << "standard error: expected one line " << Shown(start + "REASON\n") << ", got " << Shown(err);
      if (!c_.oldFile.empty()) {
        EXPECT_TRUE(ReadFileBytes(Path(c_.oldFile)) == c_.oldContent)
            << what << c_.oldFile << ": the old content is lost, it holds " << Shown(ReadFileBytes(Path(c_.oldFile)));
      }
      if (!c_.oldFolder.empty()) {
        EXPECT_TRUE(fs::is_directory(scratch_.path / c_.oldFolder) &&
                    ReadFileBytes(Path(c_.oldFolder + "/inside.txt")) == "kept")
            << what << c_.oldFolder << ": the folder or its file changed";
      }
    }
    if (c_.refusal != Refusal::None) {
      const std::string expected =
          "quarv-decls: not written: " + c_.refusedPath +
          (c_.refusal == Refusal::TheLibraryBeingRead
               ? " is the library being read\n"
               : " is not a declarations file (it starts with \"MZ\", as a program or library does)\n");
      EXPECT_TRUE(err == expected) << what << "standard error: expected " << Shown(expected) << ", got " << Shown(err);
      if (!c_.oldCopyOf.empty()) {
        EXPECT_TRUE(ReadFileBytes(Path(c_.oldFile)) == ReadFileBytes(c_.oldCopyOf))
            << what << c_.oldFile << ": the old content is lost";
      }
    }
    if (!c_.libraryName.empty()) {
      EXPECT_TRUE(ReadFileBytes(Path(c_.libraryName)) == ReadFileBytes(c_.librarySource))
          << what << c_.libraryName << ": the library changed";
    }
    if (!c_.outputFile.empty()) ExpectWritten(what, c_.outputFile, c_.outputBytes);
    for (const std::string& name : c_.noFiles) {
      EXPECT_FALSE(fs::exists(scratch_.path / name)) << what << name << " exists but should not";
    }
    if (!c_.thenArgs.empty()) {
      const CommandRun then = RunQuarvDecls(c_.thenArgs, scratch_.path);
      const std::string after = "the run after, quarv-decls " + CommandText(c_.thenArgs) + ": ";
      EXPECT_TRUE(then.endingSignal == 0 && then.exitCode == 0)
          << after << then.Ending() << ", standard error " << Shown(then.err);
      if (then.exitCode == 0) ExpectWritten(after, c_.thenOutputFile, c_.thenBytes);
    }
    if (c_.onlyFiles) {
      std::vector<std::string> expected = *c_.onlyFiles;
      std::sort(expected.begin(), expected.end());
      const std::vector<std::string> left = NamesIn(scratch_.path);
      EXPECT_EQ(left, expected) << what << "the folder holds " << Listed(left) << ", expected " << Listed(expected);
    }
  }

  void ExpectWritten(const std::string& what, const std::string& name, const std::string& bytes) {
    if (!fs::exists(scratch_.path / name)) {
      ADD_FAILURE() << what << "wrote no file " << name;
      return;
    }
    const std::string got = ReadFileBytes(Path(name));
    EXPECT_TRUE(got == bytes) << what << name << ": expected bytes " << Shown(bytes) << ", got " << Shown(got);
  }

  Case c_;
  ScratchDirectory scratch_;
};

[[maybe_unused]] const bool Registered = [] {
  for (const Case& c : Cases()) {
    ::testing::RegisterTest("CliProcess", c.name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            [c]() -> ::testing::Test* { return new CliProcessCase(c); });
  }
  return true;
}();

}  // namespace
