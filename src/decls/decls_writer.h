// Builds the declarations file's bytes and writes them in one call.
#pragma once

#include <string>

#include "declaration_table.h"
#include "path_rules.h"

struct FileWriteResult {
  bool written = false;
  int systemError = 0;      // errno / GetLastError() of the failing call
  std::string reason;       // the system's text for it, empty when written
};

// Creates or replaces `path` with `bytes` in one write. Other programs may read
// the file while it is open, not write it. A file that cannot be created leaves
// an existing one untouched; a write that fails part-way removes the file.
FileWriteResult WriteWholeFile(const std::string& path, const std::string& bytes);

// The complete file: the header line, then one line per row with a non-empty
// DeclaredName, every line ended by CR LF.
template <RowTextSource View>
std::string DeclarationsText(const std::string& libraryPath, const std::string& prefix,
                             const DeclarationTable& table, const View& view) {
  std::string text = ".lib \"" + PathFilePart(libraryPath) + "\"\r\n";
  for (int row = 0; row <= LastRow(table); ++row) {
    const std::string& name = DeclaredName(table, row);
    if (name.empty()) continue;
    text += prefix;
    text += name;
    text += ReturnSuffix(table, row);
    text += '(';
    text += ParameterList(table, row);
    text += "):\"";
    text += RowText(view, row);
    text += "\"\r\n";
  }
  return text;
}

template <RowTextSource View>
FileWriteResult WriteDeclarationsFile(const std::string& outputPath, const std::string& libraryPath,
                                      const std::string& prefix, const DeclarationTable& table,
                                      const View& view) {
  return WriteWholeFile(outputPath, DeclarationsText(libraryPath, prefix, table, view));
}
