// quarv-decls: the command-line companion. Lists libraries' export names,
// writes their default declarations files (the same bytes the window saves
// when nothing is edited), and updates or checks a declarations file against
// its library. A declarations file is written over only when it holds
// nothing a user typed (or with --force), never when it is a file the run
// reads, and not at all when there is nothing to declare.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "exit_status.h"

// `args` are the arguments after the program name.
int RunQuarvDecls(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);
