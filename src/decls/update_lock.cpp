// How the update lock is taken.
//
// - POSIX: flock(LOCK_EX) on a descriptor of the file itself. A finished
//   update renames a new file over the path, so a run that waited on the old
//   file checks, once it holds the lock, that the path still names the file
//   it locked (device and inode), and otherwise locks the new one. The lock
//   goes with the descriptor: a run that ends in any way lets the next in.
// - Windows: a named mutex, "Local\quarv-decls-" and a hash of the file's
//   full path with its ASCII letters lowered, as Windows compares names. A
//   mutex its holder left without releasing it (WAIT_ABANDONED) is granted
//   too: that run is over, and the file it was updating is whole, as every
//   replacement is.
#include "update_lock.h"

#include "regular_file.h"
#include "system_error_text.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdint>

#include "ascii_case.h"
#else
#include <cerrno>
#include <cstdint>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

UpdateLock LockFailure(int code) {
  UpdateLock lock;
  lock.systemError = code;
  lock.reason = SystemErrorText(code);
  return lock;
}

}  // namespace

#ifdef _WIN32

namespace {

// FNV-1a, 64 bits: names of a fixed length for paths of any length.
std::string HexHash(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (int shift = 60; shift >= 0; shift -= 4) hex += digits[(hash >> shift) & 0xF];
  return hex;
}

}  // namespace

UpdateLock TakeUpdateLock(const std::string& path) {
  const DWORD length = GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return LockFailure(static_cast<int>(GetLastError()));
  std::string full(length, '\0');
  const DWORD written = GetFullPathNameA(path.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return LockFailure(static_cast<int>(GetLastError()));
  full.resize(written);
  const std::string name = "Local\\quarv-decls-" + HexHash(AsciiLowered(full));
  HANDLE mutex = CreateMutexA(nullptr, FALSE, name.c_str());
  if (mutex == nullptr) return LockFailure(static_cast<int>(GetLastError()));
  const DWORD waited = WaitForSingleObject(mutex, INFINITE);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    const UpdateLock failure = LockFailure(static_cast<int>(GetLastError()));
    CloseHandle(mutex);
    return failure;
  }
  UpdateLock lock;
  lock.held = true;
  lock.mutex = mutex;
  return lock;
}

void ReleaseUpdateLock(UpdateLock& lock) {
  if (!lock.held) return;
  ReleaseMutex(static_cast<HANDLE>(lock.mutex));
  CloseHandle(static_cast<HANDLE>(lock.mutex));
  lock = UpdateLock{};
}

#else

namespace {

UpdateLock NotRegular() {
  UpdateLock lock;
  lock.reason = NotARegularFile;
  return lock;
}

}  // namespace

UpdateLock TakeUpdateLock(const std::string& path) {
  for (;;) {
    // Read-only is enough for flock.
    OpenedFile opened;
    int error = 0;
    if (!OpenForReading(path, NotRegularPolicy::Refuse, opened, error))
      return error != 0 ? LockFailure(error) : NotRegular();
    const int descriptor = opened.descriptor;
    while (error == 0 && flock(descriptor, LOCK_EX) != 0)
      if (errno != EINTR) error = errno;
    // The path may name a new file by now: the update that held the lock
    // replaced the one locked here.
    struct stat named {};
    if (error == 0 && stat(path.c_str(), &named) != 0) error = errno;
    if (error != 0) {
      CloseOpenedFile(opened);
      return LockFailure(error);
    }
    if (static_cast<std::uint64_t>(named.st_dev) == opened.device &&
        static_cast<std::uint64_t>(named.st_ino) == opened.inode) {
      UpdateLock lock;
      lock.held = true;
      lock.descriptor = descriptor;
      return lock;
    }
    CloseOpenedFile(opened);
  }
}

void ReleaseUpdateLock(UpdateLock& lock) {
  if (!lock.held) return;
  close(lock.descriptor);  // which releases the lock
  lock = UpdateLock{};
}

#endif
