// What a quarv-decls command line asks for, the rules of what goes with
// what, and what a --prefix may hold: nothing that would make a declaration
// line read back as other lines or as another name (a control byte, '(',
// '"', ':', a space in front).
#pragma once

#include <string>
#include <vector>

enum class CliMode { Declarations, List, Update, Check };

struct CliRequest {
  bool help = false, version = false;
  CliMode mode = CliMode::Declarations;
  int modes = 0;  // how many of --list, --update and --check were given
  bool hasOutput = false, hasFolder = false, hasPrefix = false, undecorate = false, addNew = false;
  bool retarget = false;  // --update may move FILE to a library of another file name
  // A declarations file that holds lines this run does not write is
  // replaced all the same.
  bool force = false;
  std::string output, folder, prefix, declarationsFile;
  std::vector<std::string> libraries;
  // --header: the C header that gives each function its parameters, read
  // with the -I folders and -D definitions, and mingw-w64's headers from
  // the folder --windows-headers names (or the one installed).
  bool hasHeader = false, hasWindowsHeaders = false;
  std::string header, windowsHeaders;
  std::vector<std::string> includeFolders, definitions;
  // Which exports get a line: with --only, those the file `onlyList` names;
  // with --typed-only, those the header types.
  bool hasOnlyList = false, typedOnly = false;
  // --c-names: each typed function is declared under the header's macros
  // that name it too (MessageBox for MessageBoxA).
  bool cNames = false;
  std::string onlyList;
  // --from-code: each export's parameters as its machine code counts them.
  bool fromCode = false;
};

// Fills `request`; false with a message in `problem` when the line is wrong.
bool ParseArguments(const std::vector<std::string>& args, CliRequest& request, std::string& problem);

// The prefix of every declared name: --prefix, or the library's default.
std::string PrefixFor(const CliRequest& request, const std::string& libraryPath);
