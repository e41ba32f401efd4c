// Writes a whole file in one call, and the result every file write reports.
#pragma once

#include <string>

// Why a write was refused before anything was written, the system having
// nothing against it.
enum class WriteRefusal {
  None,
  IsLibrary,            // the path names the library being read
  NotDeclarationsFile,  // the file there holds a NUL byte or starts with "MZ"
  Changed,              // the file no longer holds what was read from it
};

struct FileWriteResult {
  bool written = false;
  int systemError = 0;  // errno / GetLastError() of the failing call
  std::string reason;   // the system's text for it, or why it was refused; empty when written
  WriteRefusal refusal = WriteRefusal::None;
};

// The results of a write: done, or failed with the system's error code and
// its text.
FileWriteResult FileWriteSuccess();
FileWriteResult FileWriteFailure(int systemError);

// Creates or replaces `path` with `bytes` in one write. Other programs may read
// the file while it is open, not write it. A file that cannot be created leaves
// an existing one untouched; a write that fails part-way removes the file.
FileWriteResult WriteWholeFile(const std::string& path, const std::string& bytes);
