// --header: the C header a run reads once, for every library it declares,
// and what it gives each export.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "command_line.h"
#include "declaration_signature.h"
#include "library_names.h"
#include "prototype_typing.h"

struct RunHeader {
  bool given = false;
  bool cNames = false;  // --c-names: the macros naming each function were asked about too
  std::string path;
  HeaderFunctions functions;
  std::vector<std::string> files;  // every file read through it, the header among them
  // Each library's names, read for the header's macros before it was read,
  // by the library's path; with addresses when --undecorate asks for them.
  std::unordered_map<std::string, LibraryNames> libraryNames;
};

// Reads the request's header, when it names one; false after saying why the
// header is refused, and then nothing is to be written.
bool ReadRunHeader(const CliRequest& request, RunHeader& header, std::FILE* err);

// The names of `library`: those read with the header when one is given,
// since a library given as a pipe gives its bytes once; otherwise read now.
LibraryNames NamesOfRunLibrary(const RunHeader& header, const std::string& library, bool withAddresses);

// What the header gives each of a library's exports, in table order, the
// signatures of those it types, and which are variables.
struct LibraryTyping {
  std::vector<ExportTyping> exports;
  TypedSignatures signatures;
  std::unordered_set<std::string> variables;  // the exports it declares as variables
  // With --c-names: of each export the header types, the object-like macros
  // that name it, in byte order (MessageBox for MessageBoxA).
  std::unordered_map<std::string, std::vector<std::string>> macroNames;
};

// The names a C program may call an export by through a macro: the export's
// own name without its A or W, or without the underscores before it.
std::vector<std::string> MacroNamesToAskAbout(const std::string& exportName);

// Each export as the header types it; `statedStackSizes`, parallel to
// `exportNames` where an import library states them, are held against the
// prototypes (TypeExport).
LibraryTyping TypeLibraryExports(const RunHeader& header, const std::vector<std::string>& exportNames,
                                 const std::vector<std::optional<std::uint32_t>>& statedStackSizes = {});

// Why an export the header declares keeps its default line (or, with
// `leftOut`, gets none; a variable never gets one), or what its typed
// declaration says less exactly than the header: lines to tell, added to
// `notes`.
void NoteTyping(const std::string& library, const std::string& exportName, const ExportTyping& typing, bool leftOut,
                std::vector<std::string>& notes);

// Why an export the header declares as a variable gets no line.
std::string VariableReason(const ExportTyping& typing);

// The last word on the header: how many of `of` declarations it typed.
std::string TypedCount(const RunHeader& header, const std::string& what, std::size_t typed, std::size_t of);
