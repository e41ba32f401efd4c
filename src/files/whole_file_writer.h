// The result every file write reports (file_replacer.h does the writing).
#pragma once

#include <string>

// Why a write was refused before anything was written, the system having
// nothing against it.
enum class WriteRefusal {
  None,
  IsRunInput,      // the path names a file the run reads (detail: its role)
  NotReplaceable,  // the caller's rule refuses the file there (detail: why)
  Changed,         // the file no longer holds what was read from it
};

struct FileWriteResult {
  bool written = false;
  int systemError = 0;  // errno / GetLastError() of the failing call
  std::string reason;   // the system's text for it, or why it was refused; empty when written
  WriteRefusal refusal = WriteRefusal::None;
  // IsRunInput: the input's role, as its caller named it;
  // NotReplaceable: why the caller's rule refuses the file ("it holds a NUL
  // byte").
  std::string detail;
};

// The results of a write: done, or failed with the system's error code and
// its text.
FileWriteResult FileWriteSuccess();
FileWriteResult FileWriteFailure(int systemError);
