// Writes a whole file at once. A save either leaves the complete content, or
// reports failure and leaves no partial file of its own behind.
#include "whole_file_writer.h"

#include "descriptor_writer.h"
#include "system_error_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

FileWriteResult FileWriteSuccess() {
  FileWriteResult result;
  result.written = true;
  return result;
}

FileWriteResult FileWriteFailure(int systemError) {
  FileWriteResult result;
  result.systemError = systemError;
  result.reason = SystemErrorText(systemError);
  return result;
}

#ifdef _WIN32

FileWriteResult WriteWholeFile(const std::string& path, const std::string& bytes) {
  // Readers are welcome while the file is open; other writers are not.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return FileWriteFailure(static_cast<int>(GetLastError()));

  DWORD error = ERROR_SUCCESS;
  if (!bytes.empty()) {
    DWORD done = 0;
    const DWORD size = static_cast<DWORD>(bytes.size());
    if (!WriteFile(file, bytes.data(), size, &done, nullptr))
      error = GetLastError();
    else if (done != size || size != bytes.size())
      error = ERROR_DISK_FULL;  // a short write without an error of its own
  }
  // Only a file on disk is removed: a device name such as NUL stays alone.
  const bool onDisk = GetFileType(file) == FILE_TYPE_DISK;
  if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
  if (error == ERROR_SUCCESS) return FileWriteSuccess();

  if (onDisk) DeleteFileA(path.c_str());
  return FileWriteFailure(static_cast<int>(error));
}

#else

namespace {

// True when `path` itself (not a link to it) names the regular file open as
// `descriptor`, so that removing the name removes just what this save made.
bool NamesOwnRegularFile(int descriptor, const std::string& path) {
  struct stat opened {};
  struct stat named {};
  if (fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
  if (lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

FileWriteResult WriteWholeFile(const std::string& path, const std::string& bytes) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) return FileWriteFailure(errno);

  int error = WriteAllToDescriptor(descriptor, bytes);
  const bool removable = NamesOwnRegularFile(descriptor, path);
  if (close(descriptor) != 0 && error == 0) error = errno;
  if (error == 0) return FileWriteSuccess();

  if (removable) unlink(path.c_str());
  return FileWriteFailure(error);
}

#endif
