// Opening a file to read it, and what was opened: a regular file with its
// size, or a pipe or a device (a stream: no size, no offsets to read at). A
// folder is never taken. Every read of a file opens it here, each with its
// policy for what is not a regular file.
#pragma once

#include <cstdint>
#include <string>

// What is said of a path that names no regular file.
inline constexpr const char* NotARegularFile = "not a regular file";

// What OpenForReading does with a path that names no regular file.
enum class NotRegularPolicy {
  // Not opened: the path is asked before it is opened, so that no device is
  // opened at all, and again what was opened, without waiting, so that a pipe
  // put in the file's place meanwhile does not hold the opening up. It fails
  // with systemError 0 (NotARegularFile).
  Refuse,
  // A pipe or a device is opened (a pipe waiting for its other end), as a
  // stream. A folder fails with the system's error (natively EISDIR; Windows
  // does not open a folder for reading).
  OpenAsStream,
};

struct OpenedFile {
#ifdef _WIN32
  void* handle = nullptr;  // a HANDLE; null when not open
#else
  int descriptor = -1;
  std::uint64_t device = 0, inode = 0;  // of what was opened
#endif
  bool stream = false;     // a pipe or a device: read it in order, to its end
  std::uint64_t size = 0;  // a regular file's, taken once at open
};

// Opens exactly `path` for reading (others may go on writing it) and takes
// its size. On failure returns false with errno / GetLastError() in
// systemError, or 0 for a path that `policy` refuses.
bool OpenForReading(const std::string& path, NotRegularPolicy policy, OpenedFile& file, int& systemError);

void CloseOpenedFile(OpenedFile& file);
