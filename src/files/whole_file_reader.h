// Reads a whole file into memory, with the system's reason when it cannot.
#pragma once

#include <string>

#include "regular_file.h"
#include "whole_read_limit.h"

struct FileReadResult {
  bool read = false;
  std::string bytes;
  int systemError = 0;  // errno / GetLastError() of the failing call
  std::string reason;   // the system's text for it, or why the file was not taken
};

// The whole of `path`. A file larger than `limit.largest` is not read
// (reason: "larger than 256 MiB, too large for " and what it is for), and neither is a folder, a device or a pipe
// (reason NotARegularFile): that is known before it is opened, and the opening does not wait for a pipe's other end
// either.
FileReadResult ReadWholeFile(const std::string& path, const WholeReadLimit& limit);
