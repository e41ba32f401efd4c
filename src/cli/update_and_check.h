// quarv-decls --update and --check: a declarations file against its
// library as it is now.
#pragma once

#include <cstdio>

#include "command_line.h"

// Rewrites the request's declarations file for its library, keeping every
// line that still holds; says what it kept, removed, added or left out.
int UpdateDeclarationsFile(const CliRequest& request, std::FILE* err);
// Changes nothing; fails, naming each declaration whose export is missing,
// unless the file's header and every declaration fit the library.
int CheckDeclarationsFile(const CliRequest& request, std::FILE* err);
