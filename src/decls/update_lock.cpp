// How the update lock is taken.
//
// - POSIX: flock(LOCK_EX) on a descriptor of the file itself. A finished
//   update renames a new file over the path, so a run that waited on the old
//   file checks, once it holds the lock, that the path still names the file
//   it locked (device and inode), and otherwise locks the new one. The lock
//   goes with the descriptor: a run that ends in any way lets the next in.
// - Windows: a named mutex, named from the identity of the file the path
//   names, the volume's serial number and the file's index, so that every
//   spelling of one file (C:\lk\x.decls, Z:\...\drive_c\lk\x.decls,
//   \\?\C:\lk\x.decls) takes turns. As on POSIX, a run that waited checks
//   once it holds the mutex that the path still names that file, and
//   otherwise takes the new file's. A path that names no file on a disk (the
//   update then fails reading it) gets a name from a hash of its full path,
//   with its ASCII letters lowered, as Windows compares names. A mutex its
//   holder left without releasing it (WAIT_ABANDONED) is granted too: that
//   run is over, and the file it was updating is whole, as every replacement
//   is.
#include "update_lock.h"

#include "regular_file.h"
#include "system_error_text.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdint>

#include "system_path.h"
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

std::wstring Hex(std::uint64_t value, int digits) {
  static const wchar_t hexDigits[] = L"0123456789abcdef";
  std::wstring hex;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) hex += hexDigits[(value >> shift) & 0xF];
  return hex;
}

// FNV-1a, 64 bits, of the text with its ASCII letters lowered: names of a
// fixed length for paths of any length.
std::uint64_t LoweredHash(const std::wstring& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (wchar_t unit : text) {
    if (unit >= L'A' && unit <= L'Z') unit = static_cast<wchar_t>(unit - L'A' + L'a');
    for (const unsigned byte : {static_cast<unsigned>(unit) & 0xFF, static_cast<unsigned>(unit) >> 8}) {
      hash ^= byte;
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

// The name of the mutex of the file that `path` names; ERROR_SUCCESS or why
// there is none.
DWORD LockName(const std::string& path, std::wstring& name) {
  const std::wstring wide = WideFromPath(path);
  // No data access and every sharing: no other program's handle stops it.
  HANDLE file = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION information{};
    const bool identified = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    if (identified) {
      const std::uint64_t index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                                  information.nFileIndexLow;
      name = L"Local\\quarv-decls-file-" + Hex(information.dwVolumeSerialNumber, 8) + L"-" + Hex(index, 16);
      return ERROR_SUCCESS;
    }
  }
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return GetLastError();
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return written == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW;
  full.resize(written);
  name = L"Local\\quarv-decls-path-" + Hex(LoweredHash(full), 16);
  return ERROR_SUCCESS;
}

}  // namespace

UpdateLock TakeUpdateLock(const std::string& path) {
  std::wstring name;
  DWORD error = LockName(path, name);
  for (;;) {
    if (error != ERROR_SUCCESS) return LockFailure(static_cast<int>(error));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return LockFailure(static_cast<int>(GetLastError()));
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      const UpdateLock failure = LockFailure(static_cast<int>(GetLastError()));
      CloseHandle(mutex);
      return failure;
    }
    // The path may name a new file by now: the update that held the mutex
    // replaced the one named here.
    std::wstring nameNow;
    error = LockName(path, nameNow);
    if (error == ERROR_SUCCESS && nameNow == name) {
      UpdateLock lock;
      lock.held = true;
      lock.mutex = mutex;
      return lock;
    }
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    name = nameNow;
  }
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
