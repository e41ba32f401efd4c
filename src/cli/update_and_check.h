// quarv-decls --update and --check: a declarations file against its
// library as it is now.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "code_declarations.h"
#include "code_verdict.h"
#include "command_line.h"
#include "decls_reader.h"
#include "decls_update.h"
#include "header_types.h"
#include "update_lock.h"

// Rewrites the request's declarations file for its library, keeping every
// line that still holds; says what it kept, removed, added or left out.
// Takes the two steps below one after the other.
int UpdateDeclarationsFile(const CliRequest& request, std::FILE* err);

// A library's names, as an update or a check holds a file against them.
struct LibraryToMatch {
  std::vector<std::string> names;  // the library's export names
  // The library the file is for, as the path rules take it: the DLL's path,
  // or the DLL an import library names.
  std::string libraryPath;
  // Of an import library: the imports it lists as data, and the stack sizes
  // its stdcall symbols state.
  std::unordered_set<std::string> dataImports;
  std::vector<std::optional<std::uint32_t>> statedStackSizes;  // parallel to `names`
};

// An update worked out and not yet written: FILE locked, read and taken, the
// library read, the new content made.
struct PlannedUpdate {
  UpdateLock lock;
  std::string bytes;  // FILE as it was read
  DeclsFile file;
  RunHeader header;         // --header, read before FILE is locked
  LibraryToMatch library;   // the library's names
  LibraryTyping typing;     // what the header gives each of them
  LibraryCode code;         // --from-code: what the library's code says of them
  UpdateFromCode fromCode;  // and what it gives the lines
  DeclsUpdate update;
};

// The first step: false when FILE or the library is not taken (a library
// that exports none of the exports FILE declares among them), after saying
// why; then nothing is held.
bool PlanUpdate(const CliRequest& request, PlannedUpdate& plan, std::FILE* err);
// The second: FILE gets the new content unless it already holds it, or no
// longer holds what was read (it is then left as it is, and that is a
// failure); says what changed, lets the lock go; the exit status.
int CarryOutUpdate(const CliRequest& request, PlannedUpdate& plan, std::FILE* err);

// Changes nothing; fails, naming each declaration whose export is missing,
// each declared name declared twice and each line it cannot read, unless the
// file's header and every line fit the library; with a header, unless every
// declaration can call the function the header declares too; with
// --from-code, unless every declaration takes the bytes its function's code
// takes off the stack.
int CheckDeclarationsFile(const CliRequest& request, std::FILE* err);
