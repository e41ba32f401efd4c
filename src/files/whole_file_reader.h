// Reads a whole file into memory, with the system's reason when it cannot.
#pragma once

#include <string>

#include "regular_file.h"

struct FileReadResult {
  bool read = false;
  std::string bytes;
  int systemError = 0;  // errno / GetLastError() of the failing call
  std::string reason;   // the system's text for it, or why the file was not taken
};

// Far more than any library's declarations take (65,000 exports make about
// 3 MB), and little enough to hold twice in a 32-bit process.
inline constexpr unsigned long long LargestDeclarationsFile = 256ull * 1024 * 1024;

// The whole of `path`. A file larger than LargestDeclarationsFile is not
// read, and neither is a folder, a device or a pipe (reason
// NotARegularFile): that is known before it is opened, and the opening does
// not wait for a pipe's other end either.
FileReadResult ReadWholeFile(const std::string& path);
