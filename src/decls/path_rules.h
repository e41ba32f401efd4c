// Byte-wise rules that derive names from a library path. The backslash is the
// only separator; nothing here touches the file system.
#pragma once

#include <string>

struct PathExtensionResult {
  std::string extension;
  bool dotFound = false;
};

std::string PathFilePart(const std::string& path);
PathExtensionResult PathExtension(const std::string& path);
std::string LowerBytes(const std::string& text);
std::string UpperBytes(const std::string& text);
std::string DeriveLibraryBaseName(const std::string& libraryPath);
std::string DeriveDefaultPrefix(const std::string& libraryBaseName);
std::string DeriveDefaultOutputName(const std::string& libraryPath);

// The path as the open dialog hands it to the path rules: in the ANSI code
// page (AnsiFormOfPath), as a header line names the file, and with
// backslashes, so that a path typed with slashes gives the same file part and
// names.
std::string LibraryPathForRules(const std::string& path);
