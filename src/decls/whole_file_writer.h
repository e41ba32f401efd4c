// Writes a whole file in one call, and the result every file write reports.
#pragma once

#include <string>

struct FileWriteResult {
  bool written = false;
  int systemError = 0;  // errno / GetLastError() of the failing call
  std::string reason;   // the system's text for it, empty when written
};

// The results of a write: done, or failed with the system's error code and
// its text.
FileWriteResult FileWriteSuccess();
FileWriteResult FileWriteFailure(int systemError);

// Creates or replaces `path` with `bytes` in one write. Other programs may read
// the file while it is open, not write it. A file that cannot be created leaves
// an existing one untouched; a write that fails part-way removes the file.
FileWriteResult WriteWholeFile(const std::string& path, const std::string& bytes);
