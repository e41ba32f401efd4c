#include "write_loop.h"

#ifdef _WIN32

#include <cstddef>

DWORD WriteAllToHandle(HANDLE file, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t left = bytes.size() - done;
    const DWORD piece = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD count = 0;
    if (!WriteFile(file, bytes.data() + done, piece, &count, nullptr)) return GetLastError();
    // A file on disk takes the whole piece or fails; a short write is a disk
    // that filled up (as a file size limit shows it under Wine, whose next
    // write would fail with no more than a general failure).
    if (count != piece) return ERROR_DISK_FULL;
    done += count;
  }
  return ERROR_SUCCESS;
}

#else

#include <cerrno>
#include <unistd.h>

int WriteAllToDescriptor(int descriptor, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = write(descriptor, bytes.data() + done, bytes.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (count == 0) return ENOSPC;
    done += static_cast<std::size_t>(count);
  }
  return 0;
}

#endif
