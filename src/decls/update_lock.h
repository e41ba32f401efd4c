// One update of a declarations file at a time: a run that updates a file
// holds its lock from before it reads the file until after it is replaced
// (a check, while it reads it), and a second run waits for the first. The
// lock leaves no file behind.
#pragma once

#include <string>

struct UpdateLock {
  bool held = false;
  int systemError = 0;  // errno / GetLastError() of the failing call
  std::string reason;   // the system's text for it, or why the path was not locked
#ifdef _WIN32
  void* mutex = nullptr;  // a named mutex of the file's identity
#else
  int descriptor = -1;  // FILE itself, locked with flock
#endif
};

// Waits until no other run holds `path`'s lock and takes it. Natively the
// path must name a regular file, which is asked before it is opened, so that
// a pipe does not hold the run up (reason NotARegularFile).
UpdateLock TakeUpdateLock(const std::string& path);

// Lets the next run in; nothing when the lock is not held.
void ReleaseUpdateLock(UpdateLock& lock);
