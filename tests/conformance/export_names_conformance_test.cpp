// The export reader against libraries nobody here wrote: every .dll that the
// installed Wine and mingw-w64 packages put on this machine. For each PE32
// image the names the reader gives must be those of the name pointer table
// that the cross binutils' objdump prints for the same file, entry for entry
// and in order; an image for which objdump prints no such table must give no
// names. The libraries are found through the package manager's file lists,
// so the set follows whatever versions are installed.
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

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <iostream>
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

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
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
  bool isPe32 = false;              // "file format pei-i386"
  std::vector<std::string> names;   // the name pointer table, in order
  std::optional<unsigned long> declaredCount;  // from the "Number in:" block
  std::string problem;              // why the listing cannot be trusted; empty when it can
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

// The first difference between the lists, in words; empty when they are equal.
std::string FirstDifference(const std::vector<std::string>& expected, const std::vector<std::string>& got) {
  const std::size_t common = std::min(expected.size(), got.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (expected[i] != got[i]) {
      return "entry " + std::to_string(i) + ": expected " + Visible(expected[i]) + ", got " + Visible(got[i]) +
             " (objdump lists " + std::to_string(expected.size()) + " names, the reader " +
             std::to_string(got.size()) + ")";
    }
  }
  if (expected.size() == got.size()) return {};
  const std::size_t i = common;
  return "entry " + std::to_string(i) + ": expected " +
         (i < expected.size() ? Visible(expected[i]) : std::string("no entry")) + ", got " +
         (i < got.size() ? Visible(got[i]) : std::string("no entry")) + " (objdump lists " +
         std::to_string(expected.size()) + " names, the reader " + std::to_string(got.size()) + ")";
}

TEST(ExportNamesConformance, ReaderMatchesObjdumpOnEveryInstalledLibrary) {
  const std::string objdump = QUARV_OBJDUMP;
  ASSERT_EQ(RunCommand(ShellQuoted(objdump) + " --version >/dev/null 2>&1").exitCode, 0) << objdump << " does not run";

  std::string problem;
  const std::vector<std::string> packages = PackagesToScan(problem);
  ASSERT_TRUE(problem.empty()) << problem;
  const std::vector<std::string> files = LibraryFiles(packages, problem);
  ASSERT_TRUE(problem.empty()) << problem;

  std::size_t libraries = 0, librariesWithNames = 0, names = 0, otherFiles = 0;
  for (const std::string& file : files) {
    const CommandOutput listing = RunCommand(ShellQuoted(objdump) + " -p -- " + ShellQuoted(file) + " 2>/dev/null");
    const ObjdumpView view = ParseObjdump(listing.text);
    const ExportReadResult read = ReadExportNameList(file);
    if (!view.isPe32) {
      // Not a PE32 image to objdump (the 64-bit libraries, mostly): the
      // reader must not take it for one either.
      ++otherFiles;
      EXPECT_TRUE(read.status == ExportReadStatus::SixtyFourBit || read.status == ExportReadStatus::NotWindowsExecutable)
          << file << ": objdump does not read it as PE32, the reader says \"" << ExportReadReason(read) << "\"";
      EXPECT_TRUE(read.names.empty()) << file << ": objdump does not read it as PE32, the reader gives "
                                      << read.names.size() << " names";
      continue;
    }
    ++libraries;
    if (!view.problem.empty()) {
      ADD_FAILURE() << file << ": " << view.problem;
      continue;
    }
    names += view.names.size();
    if (!view.names.empty()) ++librariesWithNames;
    const std::string difference = FirstDifference(view.names, read.names);
    EXPECT_TRUE(difference.empty()) << file << ": " << difference;
    if (view.names.empty()) {
      EXPECT_TRUE(read.status == ExportReadStatus::NoExportTable || read.status == ExportReadStatus::NoNamedExports)
          << file << ": no names, but the reader says \"" << ExportReadReason(read) << "\"";
    } else {
      EXPECT_EQ(read.status, ExportReadStatus::Ok) << file;
    }
  }

  std::cout << "export names conformance: " << libraries << " PE32 libraries from " << packages.size()
            << " packages compared (" << librariesWithNames << " with named exports, "
            << libraries - librariesWithNames << " without), " << names << " names compared; " << otherFiles
            << " other .dll files refused as not PE32" << std::endl;
  EXPECT_GE(libraries, kMinimumLibraries) << "too few PE32 libraries found; is a Wine or mingw-w64 package missing?";
}

}  // namespace
