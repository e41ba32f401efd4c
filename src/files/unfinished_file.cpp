#include "unfinished_file.h"

#include <atomic>
#include <csignal>
#include <cstring>

#ifdef _WIN32
#include <windows.h>

#include <cwchar>

#include "system_path.h"
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

// Plain storage, written only while nothing is noted, so that a handler reads
// either no name or a whole one.
char notedPath[4096 + 64];
volatile std::sig_atomic_t noted = 0;

#ifdef _WIN32
// The name as the wide call that removes it takes it, made when it is noted:
// the handler converts nothing.
wchar_t notedWidePath[sizeof notedPath];
SRWLOCK ending = SRWLOCK_INIT;
#else
sigset_t heldOff;
#endif

}  // namespace

#ifdef _WIN32

void HoldEnding() { AcquireSRWLockExclusive(&ending); }
void ReleaseEnding() { ReleaseSRWLockExclusive(&ending); }

#else

void HoldEnding() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : EndingSignals) sigaddset(&ending, signal);
  sigprocmask(SIG_BLOCK, &ending, &heldOff);
}
void ReleaseEnding() { sigprocmask(SIG_SETMASK, &heldOff, nullptr); }

#endif

bool NoteUnfinishedFile(const std::string& path) {
  noted = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (path.size() >= sizeof notedPath) return false;
  std::memcpy(notedPath, path.c_str(), path.size() + 1);
#ifdef _WIN32
  const std::wstring wide = WideFromPath(path);
  if (wide.empty() || wide.size() >= sizeof notedWidePath / sizeof notedWidePath[0]) return false;
  std::wmemcpy(notedWidePath, wide.c_str(), wide.size() + 1);
#endif
  std::atomic_signal_fence(std::memory_order_seq_cst);
  noted = 1;
  return true;
}

void ForgetUnfinishedFile() { noted = 0; }

void RemoveUnfinishedFileAtEnd() {
#ifdef _WIN32
  // Never released: the process ends next.
  AcquireSRWLockExclusive(&ending);
  // The writer's handle shares deleting: the name goes now, the file when the
  // ending process closes the handle.
  if (noted) DeleteFileW(notedWidePath);
#else
  if (noted) unlink(notedPath);
#endif
  noted = 0;
}
