#include "whole_file_reader.h"

#include "system_error_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

FileReadResult ReadFailure(int code) {
  FileReadResult result;
  result.systemError = code;
  result.reason = SystemErrorText(code);
  return result;
}

FileReadResult NotRegular() {
  FileReadResult result;
  result.reason = NotARegularFile;
  return result;
}

FileReadResult TooLarge() {
  FileReadResult result;
  static_assert(LargestDeclarationsFile == 256ull * 1024 * 1024, "the text names the size");
  result.reason = "larger than 256 MB, too large for a declarations file";
  return result;
}

}  // namespace

#ifdef _WIN32

FileReadResult ReadWholeFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return ReadFailure(static_cast<int>(GetLastError()));
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return NotRegular();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ReadFailure(static_cast<int>(GetLastError()));
  FileReadResult result;
  LARGE_INTEGER size{};
  // A name such as NUL or COM1 opens a device whatever its attributes said.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    result = NotRegular();
  } else if (!GetFileSizeEx(file, &size)) {
    result = ReadFailure(static_cast<int>(GetLastError()));
  } else if (static_cast<unsigned long long>(size.QuadPart) > LargestDeclarationsFile) {
    result = TooLarge();
  } else {
    result.bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD done = 0;
    if (!result.bytes.empty() &&
        !ReadFile(file, result.bytes.data(), static_cast<DWORD>(result.bytes.size()), &done, nullptr)) {
      result = ReadFailure(static_cast<int>(GetLastError()));
    } else {
      result.bytes.resize(done);  // a file that shrank meanwhile
      result.read = true;
    }
  }
  CloseHandle(file);
  return result;
}

#else

int OpenRegularFile(const std::string& path, struct stat& status, int& systemError) {
  systemError = 0;
  if (stat(path.c_str(), &status) != 0) {
    systemError = errno;
    return -1;
  }
  if (!S_ISREG(status.st_mode)) return -1;
  // A regular file reads with O_NONBLOCK as without it.
  const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    systemError = errno;
    return -1;
  }
  const int error = fstat(descriptor, &status) != 0 ? errno : 0;
  if (error != 0 || !S_ISREG(status.st_mode)) {
    systemError = error;
    close(descriptor);
    return -1;
  }
  return descriptor;
}

FileReadResult ReadWholeFile(const std::string& path) {
  struct stat status {};
  int systemError = 0;
  const int descriptor = OpenRegularFile(path, status, systemError);
  if (descriptor < 0) return systemError != 0 ? ReadFailure(systemError) : NotRegular();
  FileReadResult result;
  if (static_cast<unsigned long long>(status.st_size) > LargestDeclarationsFile) {
    result = TooLarge();
  } else {
    result.read = true;
    char buffer[65536];
    for (;;) {
      const ssize_t count = read(descriptor, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        result = ReadFailure(errno);
        break;
      }
      if (count == 0) break;
      if (result.bytes.size() + static_cast<std::size_t>(count) > LargestDeclarationsFile) {
        result = TooLarge();  // a file that grew meanwhile, or a pipe
        break;
      }
      result.bytes.append(buffer, static_cast<std::size_t>(count));
    }
  }
  close(descriptor);
  return result;
}

#endif
