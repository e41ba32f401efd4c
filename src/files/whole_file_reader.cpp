/*
 * Reads a regular file into one string, or gives the reason it was not taken. OpenForReading
 * refuses what is not a regular file and takes the size, which is checked against the limit before
 * any byte is read. Once the file is open, each outcome goes into one result and control reaches
 * the single CloseOpenedFile at the end.
 */
#include "whole_file_reader.h"

#include "regular_file.h"
#include "system_error_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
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

FileReadResult TooLarge(const WholeReadLimit& limit) {
  FileReadResult result;
  result.reason = "larger than " + SizeLimitText(limit.largest) + ", too large for " + std::string(limit.tooLargeFor);
  return result;
}

}  // namespace

FileReadResult ReadWholeFile(const std::string& path, const WholeReadLimit& limit) {
  OpenedFile file;
  int systemError = 0;
  if (!OpenForReading(path, NotRegularPolicy::Refuse, file, systemError))
    return systemError != 0 ? ReadFailure(systemError) : NotRegular();
  FileReadResult result;
  if (file.size > limit.largest) {
    result = TooLarge(limit);
  } else {
#ifdef _WIN32
    result.bytes.resize(static_cast<std::size_t>(file.size));
    DWORD done = 0;
    // An empty file skips the call and still counts as read, with done left at 0.
    if (!result.bytes.empty() && !ReadFile(static_cast<HANDLE>(file.handle), result.bytes.data(),
                                           static_cast<DWORD>(result.bytes.size()), &done, nullptr)) {
      result = ReadFailure(static_cast<int>(GetLastError()));
    } else {
      result.bytes.resize(done);  // a file that shrank meanwhile
      result.read = true;
    }
#else
    result.read = true;
    char buffer[65536];
    for (;;) {
      const ssize_t count = read(file.descriptor, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        // Replacing the whole result sets read back to false and drops the bytes gathered so far.
        result = ReadFailure(errno);
        break;
      }
      if (count == 0) break;
      // Checked before the append, so the bytes held never pass the limit, whatever size was taken
      // at open.
      if (result.bytes.size() + static_cast<std::size_t>(count) > limit.largest) {
        result = TooLarge(limit);  // a file that grew meanwhile, or a pipe
        break;
      }
      result.bytes.append(buffer, static_cast<std::size_t>(count));
    }
#endif
  }
  CloseOpenedFile(file);
  return result;
}
