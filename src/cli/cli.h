// quarv-decls: the command-line companion. Lists libraries' export names,
// writes their default declarations files (the same bytes the window saves
// when nothing is edited), and updates or checks a declarations file against
// its library.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum CliExitCode : int {
  ExitSuccess = 0,
  ExitFailure = 1,  // the library could not be read or the file not written
  ExitUsage = 2,    // the command line is wrong; the reason was printed
};

// `args` are the arguments after the program name.
int RunQuarvDecls(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The path as the open dialog hands it to the path rules: with backslashes,
// so that a path typed with slashes gives the same file part and names.
std::string LibraryPathForRules(const std::string& path);
