// 64-bit file offsets and sizes also on 32-bit POSIX hosts.
#ifndef _WIN32
#define _FILE_OFFSET_BITS 64
#endif

#include "regular_file.h"

#ifdef _WIN32
#include <windows.h>

#include "system_path.h"
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

#ifdef _WIN32

bool OpenForReading(const std::string& path, NotRegularPolicy policy, OpenedFile& file, int& systemError) {
  file = OpenedFile{};
  systemError = 0;
  const bool refuse = policy == NotRegularPolicy::Refuse;
  const std::wstring name = WideFromPath(path);
  if (refuse) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      systemError = static_cast<int>(GetLastError());
      return false;
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return false;
  }
  // Others may keep the file open for writing (a build that is running);
  // reading it is still fine.
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    systemError = static_cast<int>(GetLastError());
    return false;
  }
  // A name such as NUL or COM1 opens a device whatever its attributes said;
  // a pipe or a character device has no size.
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_DISK) {
    if (!refuse && type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
      systemError = static_cast<int>(GetLastError());
    } else if (!refuse) {
      file.handle = handle;
      file.stream = true;
      return true;
    }
    CloseHandle(handle);
    return false;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) {
    systemError = static_cast<int>(GetLastError());
    CloseHandle(handle);
    return false;
  }
  file.handle = handle;
  file.size = static_cast<std::uint64_t>(size.QuadPart);
  return true;
}

void CloseOpenedFile(OpenedFile& file) {
  if (file.handle != nullptr) CloseHandle(static_cast<HANDLE>(file.handle));
  file = OpenedFile{};
}

#else

bool OpenForReading(const std::string& path, NotRegularPolicy policy, OpenedFile& file, int& systemError) {
  file = OpenedFile{};
  systemError = 0;
  const bool refuse = policy == NotRegularPolicy::Refuse;
  struct stat status {};
  if (refuse) {
    if (stat(path.c_str(), &status) != 0) {
      systemError = errno;
      return false;
    }
    if (!S_ISREG(status.st_mode)) return false;
  }
  // A regular file reads with O_NONBLOCK as without it; a stream that is
  // taken waits for its other end.
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | (refuse ? O_NONBLOCK : 0));
  if (descriptor < 0) {
    systemError = errno;
    return false;
  }
  if (fstat(descriptor, &status) != 0) {
    systemError = errno;
    close(descriptor);
    return false;
  }
  if (!S_ISREG(status.st_mode) && (refuse || S_ISDIR(status.st_mode))) {
    // A folder opens for reading here, but it is no file to read from.
    if (!refuse) systemError = EISDIR;
    close(descriptor);
    return false;
  }
  file.descriptor = descriptor;
  file.device = static_cast<std::uint64_t>(status.st_dev);
  file.inode = static_cast<std::uint64_t>(status.st_ino);
  file.stream = !S_ISREG(status.st_mode);
  if (!file.stream) file.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  return true;
}

void CloseOpenedFile(OpenedFile& file) {
  if (file.descriptor >= 0) close(file.descriptor);
  file = OpenedFile{};
}

#endif
