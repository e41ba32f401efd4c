// Reads a whole file into memory, with the system's reason when it cannot.
#pragma once

#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

struct FileReadResult {
  bool read = false;
  std::string bytes;
  int systemError = 0;  // errno / GetLastError() of the failing call
  std::string reason;   // the system's text for it, or why the file was not taken
};

// Far more than any library's declarations take (65,000 exports make about
// 3 MB), and little enough to hold twice in a 32-bit process.
inline constexpr unsigned long long LargestDeclarationsFile = 256ull * 1024 * 1024;

// What is said of a path that names no regular file.
inline constexpr const char* NotARegularFile = "not a regular file";

// The whole of `path`. A file larger than LargestDeclarationsFile is not
// read, and neither is a folder, a device or a pipe (reason
// NotARegularFile): that is known before it is opened, and the opening does
// not wait for a pipe's other end either.
FileReadResult ReadWholeFile(const std::string& path);

#ifndef _WIN32
// Opens `path` for reading only when it names a regular file: asked before
// it is opened, so that no device is opened at all, and again of what was
// opened, without waiting, so that a pipe put in the file's place meanwhile
// does not hold the opening up. The descriptor, with `status` of the opened
// file; or -1 with `systemError`, which is 0 when the path names no regular
// file (NotARegularFile).
int OpenRegularFile(const std::string& path, struct stat& status, int& systemError);
#endif
