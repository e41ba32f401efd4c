// quarv-decls: the command-line companion. Lists a library's export names or
// writes its default declarations file, the same bytes the window saves when
// nothing is edited.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

enum CliExitCode : int {
  ExitSuccess = 0,
  ExitFailure = 1,  // the library could not be read or the file not written
  ExitUsage = 2,    // the command line is wrong; the usage was printed
};

// `args` are the arguments after the program name.
int RunQuarvDecls(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The path as the open dialog hands it to the path rules: with backslashes,
// so that a path typed with slashes gives the same file part and names.
std::string LibraryPathForRules(const std::string& path);
