// The export reader against libraries nobody here wrote: every .dll that the
// installed Wine and mingw-w64 packages put on this machine. For each PE32
// image the names the reader gives must be those of the name pointer table
// that the cross binutils' objdump prints for the same file, entry for entry
// and in order; an image for which objdump prints no such table must give no
// names. The libraries are found through the package manager's file lists,
// so the set follows whatever versions are installed.
//
// The second test holds the Windows build of quarv-decls to the same lists:
// `quarv-decls.exe --list` run under Wine over the same libraries, many to a
// process. The Windows build registers it (it knows the .exe and the Wine
// command and hands them over in QUARV_DECLS_EXE and QUARV_WINE); the native
// build does not, and run without them it fails, saying so.
//
// How objdump's listing is taken (binutils 2.40): after the line
// "[Ordinal/Name Pointer] Table" each entry is a line "\t[%4d] NAME", NAME
// being the bytes of the name as they are. A name holding a line break
// cannot be told apart from the lines around it, so the number of entries
// read is checked against the count objdump prints in its "Number in:" block
// ("\t[Name Pointer/Ordinal] Table\t%08x"): a listing that does not add up
// fails the test rather than being guessed at. An entry objdump prints as
// "<corrupt offset: ...>" names nothing objdump could read, and fails too.
// Where NumberOfNames is 0 objdump prints, in place of the entries, the line
// "\tInvalid Name Pointer Table rva (0x0) or entry count (0x0)": that is a
// table of no names; the same line with a count other than 0 means objdump
// could not read a table that is there, and fails.
#include "export_reader.h"
#include "text_lines.h"
#include "windows_path.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#ifndef QUARV_OBJDUMP
#define QUARV_OBJDUMP "i686-w64-mingw32-objdump"
#endif

namespace {

// Fewer libraries than this means a package is missing, not that all is well.
constexpr std::size_t kMinimumLibraries = 100;

struct CommandOutput {
  std::string text;
  int exitCode = -1;
};

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs `command` through the shell and takes its standard output as bytes.
CommandOutput RunCommand(const std::string& command) {
  CommandOutput output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.text.append(buffer, got);
  const int status = pclose(pipe);
  output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// A name as it can be read in a message: bytes outside printable ASCII as \xNN.
std::string Visible(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown = "\"";
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      shown += static_cast<char>(c);
    } else {
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 0xF];
    }
  }
  return shown + "\"";
}

// The installed packages whose .dll files are compared: Wine's and those of
// the mingw-w64 toolchain and runtimes.
std::vector<std::string> PackagesToScan(std::string& problem) {
  const CommandOutput listed = RunCommand("dpkg-query -W -f='${db:Status-Abbrev}\\t${binary:Package}\\n'");
  if (listed.exitCode != 0) {
    problem = "dpkg-query failed with exit code " + std::to_string(listed.exitCode);
    return {};
  }
  std::vector<std::string> packages;
  for (const std::string& line : Lines(listed.text)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos || line.compare(0, 2, "ii") != 0) continue;
    const std::string package = line.substr(tab + 1);
    const std::string bare = package.substr(0, package.find(':'));
    if (bare.starts_with("wine") || bare.starts_with("libwine") || bare.find("mingw-w64") != std::string::npos) {
      packages.push_back(package);
    }
  }
  return packages;
}

bool EndsWithDll(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".dll";
}

// Every regular .dll file the packages install, each once (symbolic links
// to one file count once), in a fixed order.
std::vector<std::string> LibraryFiles(const std::vector<std::string>& packages, std::string& problem) {
  std::set<std::string> files;
  for (const std::string& package : packages) {
    const CommandOutput listed = RunCommand("dpkg -L " + ShellQuoted(package));
    if (listed.exitCode != 0) {
      problem = "dpkg -L " + package + " failed with exit code " + std::to_string(listed.exitCode);
      return {};
    }
    for (const std::string& path : Lines(listed.text)) {
      if (!EndsWithDll(path)) continue;
      std::error_code error;
      if (!std::filesystem::is_regular_file(path, error)) continue;
      const std::filesystem::path canonical = std::filesystem::canonical(path, error);
      files.insert(error ? path : canonical.string());
    }
  }
  return {files.begin(), files.end()};
}

// What objdump says about one file.
struct ObjdumpView {
  bool isPe32 = false;                         // "file format pei-i386"
  std::vector<std::string> names;              // the name pointer table, in order
  std::optional<unsigned long> declaredCount;  // from the "Number in:" block
  std::string problem;                         // why the listing cannot be trusted; empty when it can
};

// The text after "] " of an entry line "\t[ordinal] NAME", or nothing when
// the line is not an entry.
std::optional<std::string> EntryName(const std::string& line) {
  if (line.size() < 4 || line[0] != '\t' || line[1] != '[') return std::nullopt;
  std::size_t at = 2;
  while (at < line.size() && line[at] == ' ') ++at;
  if (at < line.size() && line[at] == '-') ++at;
  const std::size_t digits = at;
  while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
  if (at == digits || line.compare(at, 2, "] ") != 0) return std::nullopt;
  return line.substr(at + 2);
}

ObjdumpView ParseObjdump(const std::string& text) {
  static const std::string kFormat = "file format ";
  static const std::string kTableHeading = "[Ordinal/Name Pointer] Table";
  static const std::string kCountLine = "\t[Name Pointer/Ordinal] Table\t";
  static const std::string kCorrupt = "<corrupt offset: ";
  static const std::string kNoTable = "\tInvalid Name Pointer Table rva (";

  ObjdumpView view;
  const std::vector<std::string> lines = Lines(text);
  bool formatSeen = false;
  bool tableSeen = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!formatSeen) {
      const std::size_t at = line.find(kFormat);
      if (at != std::string::npos && line.find(':') < at) {
        formatSeen = true;
        view.isPe32 = line.substr(at + kFormat.size()) == "pei-i386";
        if (!view.isPe32) return view;
      }
      continue;
    }
    if (line.starts_with(kCountLine)) {
      view.declaredCount = std::stoul(line.substr(kCountLine.size()), nullptr, 16);
      continue;
    }
    if (line != kTableHeading) continue;
    if (tableSeen) {
      view.problem = "objdump prints two name tables";
      return view;
    }
    tableSeen = true;
    // With no table to walk objdump prints one line saying so instead of
    // entries; that is a list of no names only when the count is 0 too.
    if (i + 1 < lines.size() && lines[i + 1].starts_with(kNoTable)) {
      if (view.declaredCount.value_or(0) != 0) {
        view.problem = "objdump cannot read the name table: " + Visible(lines[i + 1]);
        return view;
      }
      ++i;
      continue;
    }
    for (++i; i < lines.size() && !lines[i].empty(); ++i) {
      const std::optional<std::string> name = EntryName(lines[i]);
      if (!name) {
        view.problem = "objdump line " + Visible(lines[i]) + " after entry " + std::to_string(view.names.size()) +
                       " is not an entry (a name holding a line break?)";
        return view;
      }
      if (name->starts_with(kCorrupt)) {
        view.problem = "objdump cannot read the name of entry " + std::to_string(view.names.size()) + ": " + *name;
        return view;
      }
      view.names.push_back(*name);
    }
  }
  const unsigned long declared = view.declaredCount.value_or(0);
  if (view.names.size() != declared) {
    view.problem = "objdump lists " + std::to_string(view.names.size()) + " names but counts " +
                   std::to_string(declared);
  }
  return view;
}

// The first difference between the lists, in words; empty when they are
// equal. `gotFrom` names who gave `got` ("the reader").
std::string FirstDifference(const std::vector<std::string>& expected, const std::vector<std::string>& got,
                            const std::string& gotFrom) {
  const std::string counts = " (objdump lists " + std::to_string(expected.size()) + " names, " + gotFrom + " " +
                             std::to_string(got.size()) + ")";
  const std::size_t common = std::min(expected.size(), got.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (expected[i] != got[i]) {
      return "entry " + std::to_string(i) + ": expected " + Visible(expected[i]) + ", got " + Visible(got[i]) + counts;
    }
  }
  if (expected.size() == got.size()) return {};
  const std::size_t i = common;
  return "entry " + std::to_string(i) + ": expected " +
         (i < expected.size() ? Visible(expected[i]) : std::string("no entry")) + ", got " +
         (i < got.size() ? Visible(got[i]) : std::string("no entry")) + counts;
}

// The installed libraries and objdump's listing of each, as both tests take
// them; a problem fails the test that asked.
struct InstalledLibraries {
  std::size_t packages = 0;
  std::vector<std::string> files;
  std::vector<ObjdumpView> views;  // one per file
  std::string problem;
};

InstalledLibraries ListInstalledLibraries() {
  InstalledLibraries installed;
  const std::string objdump = QUARV_OBJDUMP;
  if (RunCommand(ShellQuoted(objdump) + " --version >/dev/null 2>&1").exitCode != 0) {
    installed.problem = objdump + " does not run";
    return installed;
  }
  const std::vector<std::string> packages = PackagesToScan(installed.problem);
  if (!installed.problem.empty()) return installed;
  installed.packages = packages.size();
  installed.files = LibraryFiles(packages, installed.problem);
  if (!installed.problem.empty()) return installed;
  for (const std::string& file : installed.files) {
    const CommandOutput listing = RunCommand(ShellQuoted(objdump) + " -p -- " + ShellQuoted(file) + " 2>/dev/null");
    installed.views.push_back(ParseObjdump(listing.text));
  }
  return installed;
}

// What was compared, for the summary line.
struct Counts {
  std::size_t libraries = 0, librariesWithNames = 0, names = 0, otherFiles = 0;
};

// Counts a PE32 library that objdump listed, and says whether its listing can
// be compared: one objdump cannot be trusted on is a failure of its own.
bool CountComparable(const std::string& file, const ObjdumpView& view, Counts& counts) {
  ++counts.libraries;
  if (!view.problem.empty()) {
    ADD_FAILURE() << file << ": " << view.problem;
    return false;
  }
  counts.names += view.names.size();
  if (!view.names.empty()) ++counts.librariesWithNames;
  return true;
}

TEST(ExportNamesConformance, ReaderMatchesObjdumpOnEveryInstalledLibrary) {
  const InstalledLibraries installed = ListInstalledLibraries();
  ASSERT_TRUE(installed.problem.empty()) << installed.problem;

  Counts counts;
  for (std::size_t f = 0; f < installed.files.size(); ++f) {
    const std::string& file = installed.files[f];
    const ObjdumpView& view = installed.views[f];
    const ExportReadResult read = ReadExportNameList(file);
    if (!view.isPe32) {
      // Not a PE32 image to objdump (the 64-bit libraries, mostly): the
      // reader must not take it for one either.
      ++counts.otherFiles;
      EXPECT_TRUE(read.status == ExportReadStatus::SixtyFourBit ||
                  read.status == ExportReadStatus::NotWindowsExecutable)
          << file << ": objdump does not read it as PE32, the reader says \"" << ExportReadReason(read) << "\"";
      EXPECT_TRUE(read.names.empty()) << file << ": objdump does not read it as PE32, the reader gives "
                                      << read.names.size() << " names";
      continue;
    }
    if (!CountComparable(file, view, counts)) continue;
    const std::string difference = FirstDifference(view.names, read.names, "the reader");
    EXPECT_TRUE(difference.empty()) << file << ": " << difference;
    if (view.names.empty()) {
      EXPECT_TRUE(read.status == ExportReadStatus::NoExportTable || read.status == ExportReadStatus::NoNamedExports)
          << file << ": no names, but the reader says \"" << ExportReadReason(read) << "\"";
    } else {
      EXPECT_EQ(read.status, ExportReadStatus::Ok) << file;
    }
  }

  std::cout << "export names conformance: " << counts.libraries << " PE32 libraries from " << installed.packages
            << " packages compared (" << counts.librariesWithNames << " with named exports, "
            << counts.libraries - counts.librariesWithNames << " without), " << counts.names << " names compared; "
            << counts.otherFiles << " other .dll files refused as not PE32" << std::endl;
  EXPECT_GE(counts.libraries, kMinimumLibraries)
      << "too few PE32 libraries found; is a Wine or mingw-w64 package missing?";
}

// ---- quarv-decls.exe under Wine ----

// Wine's own process start costs a tenth of a second or more, so the
// libraries go many to a process; the Windows command line holds at most
// 32,767 characters, the program's path and a margin for how Wine writes it
// included.
constexpr std::size_t kCommandLineLimit = 32767;
constexpr std::size_t kCommandLineMargin = 512;

// How many characters `arg` takes on a Windows command line, its separating
// space included: quoted, every '"' escaped and the backslashes before it (and
// before the closing quote) doubled. Never less than Wine writes.
std::size_t CommandLineCost(const std::string& arg) {
  std::size_t cost = 1 + 2 + arg.size();
  std::size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') cost += backslashes + 1;
    backslashes = 0;
  }
  return cost + backslashes;
}

// Groups the arguments, in order, into command lines within the limit.
std::vector<std::vector<std::size_t>> Batches(const std::vector<std::string>& args, std::size_t fixedCost) {
  std::vector<std::vector<std::size_t>> batches;
  std::size_t used = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::size_t cost = CommandLineCost(args[i]);
    if (batches.empty() || fixedCost + used + cost > kCommandLineLimit - kCommandLineMargin) {
      batches.emplace_back();
      used = 0;
    }
    batches.back().push_back(i);
    used += cost;
  }
  return batches;
}

// What one `quarv-decls --list` run said about each library it was given.
struct CliListing {
  bool refused = false;            // its line came on standard error
  std::string reason;              // that line, after "quarv-decls: LIB: "
  std::vector<std::string> names;  // when not refused
};

struct CliRun {
  std::vector<CliListing> libraries;  // one per library given, in order
  std::string problem;                // output not of the form it must have; empty when it is
};

// Reads a run's output by the markers it must hold: a line on standard error
// "quarv-decls: LIB: REASON" for each library refused, in order; on standard
// output, for each other library, "\n" LIB ":\n" and its names, one per line
// (a single library: its names alone); exit status 1 when one was refused,
// else 0. Lines on standard error not from quarv-decls are Wine's and are
// left out.
CliRun ParseCliRun(const std::vector<std::string>& libraries, const std::string& out, const std::string& err,
                   int exitCode) {
  CliRun run;
  run.libraries.resize(libraries.size());
  static const std::string kOwnLine = "quarv-decls: ";
  std::size_t next = 0;
  bool anyRefused = false;
  for (std::string line : Lines(err)) {
    // Standard error is a text stream on Windows: its lines end in CR LF.
    if (line.ends_with('\r')) line.pop_back();
    if (!line.starts_with(kOwnLine)) continue;
    std::size_t i = next;
    while (i < libraries.size() && !line.starts_with(kOwnLine + libraries[i] + ": ")) ++i;
    if (i == libraries.size()) {
      run.problem = "standard error line " + Visible(line) + " names no library given after the refused ones";
      return run;
    }
    run.libraries[i].refused = true;
    run.libraries[i].reason = line.substr(kOwnLine.size() + libraries[i].size() + 2);
    anyRefused = true;
    next = i + 1;
  }
  if (exitCode != (anyRefused ? 1 : 0)) {
    run.problem = "exit status " + std::to_string(exitCode) + " with " + (anyRefused ? "" : "no ") +
                  "library refused; standard error: " + Visible(err);
    return run;
  }

  std::vector<std::size_t> listed;
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    if (!run.libraries[i].refused) listed.push_back(i);
  }
  // Library i's names: the lines between `from` and `to`, each ended by a
  // line break.
  auto takeNames = [&](std::size_t i, std::size_t from, std::size_t to) {
    if (from < to && out[to - 1] != '\n') {
      run.problem = libraries[i] + ": the last name has no line break";
      return false;
    }
    run.libraries[i].names = Lines(out.substr(from, to - from));
    return true;
  };
  if (libraries.size() == 1) {
    if (listed.empty() && !out.empty())
      run.problem = libraries[0] + ": refused, yet standard output holds " + Visible(out);
    if (!listed.empty()) takeNames(0, 0, out.size());
    return run;
  }
  auto marker = [&](std::size_t i) { return "\n" + libraries[i] + ":\n"; };
  std::size_t at = 0;
  for (std::size_t k = 0; k < listed.size(); ++k) {
    const std::string header = marker(listed[k]);
    if (out.compare(at, header.size(), header) != 0) {
      run.problem = "expected " + Visible(header) + " at byte " + std::to_string(at) + " of standard output, got " +
                    Visible(out.substr(at, header.size() + 40));
      return run;
    }
    const std::size_t from = at + header.size();
    std::size_t to = out.size();
    if (k + 1 < listed.size()) {
      to = out.find(marker(listed[k + 1]), from);
      if (to == std::string::npos) {
        run.problem = "no " + Visible(marker(listed[k + 1])) + " on standard output after " + libraries[listed[k]];
        return run;
      }
    }
    if (!takeNames(listed[k], from, to)) return run;
    at = to;
  }
  if (listed.empty() && !out.empty()) run.problem = "every library refused, yet standard output holds " + Visible(out);
  return run;
}

// The words of a command given as text, split at spaces, each quoted for the shell.
std::string ShellWords(const std::string& command) {
  std::string words;
  std::size_t start = 0;
  while (start < command.size()) {
    std::size_t end = command.find(' ', start);
    if (end == std::string::npos) end = command.size();
    if (end > start) words += ShellQuoted(command.substr(start, end - start)) + " ";
    start = end + 1;
  }
  return words;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

TEST(WindowsQuarvDeclsConformance, ListMatchesObjdumpOnEveryInstalledLibrary) {
  const std::string exe = Environment("QUARV_DECLS_EXE");
  const std::string wine = Environment("QUARV_WINE");
  ASSERT_FALSE(exe.empty() || wine.empty())
      << "QUARV_DECLS_EXE (the Windows build's quarv-decls.exe) and QUARV_WINE (the command that runs it) are not "
         "both set: the Windows build's ctest sets them, when configured with -DQUARV_NATIVE_CONFORMANCE_TEST="
         "<native build>/bin/export_names_conformance_test";
  ASSERT_TRUE(std::filesystem::is_regular_file(exe)) << exe << " is not a file";

  const InstalledLibraries installed = ListInstalledLibraries();
  ASSERT_TRUE(installed.problem.empty()) << installed.problem;

  std::vector<std::string> args;  // the libraries as quarv-decls is given them
  std::vector<std::size_t> fileOfArg;
  for (std::size_t f = 0; f < installed.files.size(); ++f) {
    if (installed.files[f].find('\\') != std::string::npos) {
      ADD_FAILURE() << installed.files[f] << ": holds a backslash, so Wine's Z: drive cannot name it";
      continue;
    }
    args.push_back(WineDrivePath(installed.files[f]));
    fileOfArg.push_back(f);
  }

  const std::filesystem::path tempFolder = std::filesystem::temp_directory_path();
  std::string errorFile = (tempFolder / "quarv-conformance-stderr-XXXXXX").string();
  const int errorFd = mkstemp(errorFile.data());
  ASSERT_GE(errorFd, 0) << "cannot make a file for standard error in " << tempFolder;
  close(errorFd);

  const std::string command = ShellWords(wine) + ShellQuoted(exe) + " --list";
  // Wine writes the program's full path first on the command line.
  const std::size_t fixedCost = CommandLineCost(WineDrivePath(std::filesystem::absolute(exe).string())) +
                                std::string(" --list").size();
  Counts counts;
  std::size_t processes = 0;
  for (const std::vector<std::size_t>& batch : Batches(args, fixedCost)) {
    std::vector<std::string> libraries;
    std::string line = command;
    for (std::size_t a : batch) {
      libraries.push_back(args[a]);
      line += " " + ShellQuoted(args[a]);
    }
    const CommandOutput output = RunCommand(line + " </dev/null 2>" + ShellQuoted(errorFile));
    ++processes;
    std::ifstream errorStream(errorFile, std::ios::binary);
    const std::string err{std::istreambuf_iterator<char>(errorStream), std::istreambuf_iterator<char>()};
    const CliRun run = ParseCliRun(libraries, output.text, err, output.exitCode);
    if (!run.problem.empty()) {
      ADD_FAILURE() << "quarv-decls --list over " << libraries.size() << " libraries from " << libraries.front() << ": "
                    << run.problem;
      continue;
    }

    for (std::size_t b = 0; b < batch.size(); ++b) {
      const std::string& file = installed.files[fileOfArg[batch[b]]];
      const ObjdumpView& view = installed.views[fileOfArg[batch[b]]];
      const CliListing& got = run.libraries[b];
      if (!view.isPe32) {
        // Refused as the reader refuses it, and nothing listed.
        ++counts.otherFiles;
        EXPECT_TRUE(got.refused &&
                    (got.reason.starts_with(ExportReadStatusText(ExportReadStatus::SixtyFourBit)) ||
                     got.reason.starts_with(ExportReadStatusText(ExportReadStatus::NotWindowsExecutable))))
            << file << ": objdump does not read it as PE32, quarv-decls "
            << (got.refused ? "says \"" + got.reason + "\"" : "lists " + std::to_string(got.names.size()) + " names");
        continue;
      }
      if (!CountComparable(file, view, counts)) continue;
      if (got.refused) {
        ADD_FAILURE() << file << ": objdump lists " << view.names.size() << " names, quarv-decls refuses it: \""
                      << got.reason << "\"";
        continue;
      }
      const std::string difference = FirstDifference(view.names, got.names, "quarv-decls");
      EXPECT_TRUE(difference.empty()) << file << ": " << difference;
    }
  }
  std::remove(errorFile.c_str());

  std::cout << "export names conformance, quarv-decls.exe under Wine: " << counts.libraries << " PE32 libraries from "
            << installed.packages << " packages compared (" << counts.librariesWithNames << " with named exports, "
            << counts.libraries - counts.librariesWithNames << " without), " << counts.names << " names compared in "
            << processes << " processes; " << counts.otherFiles << " other .dll files refused as not PE32" << std::endl;
  EXPECT_GE(counts.libraries, kMinimumLibraries)
      << "too few PE32 libraries found; is a Wine or mingw-w64 package missing?";
}

}  // namespace
