// A declarations file brought up to date with its library, and checked
// against it, keeping every line the user wrote that still applies.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "decls_reader.h"

struct DeclsUpdateOptions {
  bool addNew = false;      // add the exports the file does not declare
  bool undecorate = false;  // and undecorate their names where that is safe
  std::string prefix;       // before the names of added declarations
};

struct DeclsUpdate {
  std::string text;                            // the file's new content
  std::vector<std::size_t> removedLines;       // indexes of lines whose export is gone
  std::vector<std::string> undeclaredExports;  // table order; added when addNew
  std::vector<std::string> addedLines;         // the added declarations, without line ends
  bool headerChanged = false;                  // the header named another file, or there was none
};

// Every declaration whose export `exportNames` holds stays byte for byte in
// its place, and so do blank and unreadable lines; the header names
// `libraryPath`'s file part; every line ends with CR LF.
DeclsUpdate UpdateDeclarations(const DeclsFile& file, const std::string& libraryPath,
                               const std::vector<std::string>& exportNames, const DeclsUpdateOptions& options);

struct DeclsCheck {
  bool headerFound = false;
  std::string headerFile;                 // what the header names
  std::string libraryFile;                // what it should name
  std::vector<std::size_t> missingLines;  // declarations whose export is not there
};

DeclsCheck CheckDeclarations(const DeclsFile& file, const std::string& libraryPath,
                             const std::vector<std::string>& exportNames);

// The header names the library's file and every declared export is there.
bool CheckPassed(const DeclsCheck& check);
