// 64-bit file offsets also on 32-bit POSIX hosts.
#ifndef _WIN32
#define _FILE_OFFSET_BITS 64
#endif

#include "image_file.h"

#include "byte_reader.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <limits>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace {

bool FileHolds(const ImageFile& file, std::uint64_t offset, std::uint64_t count) {
  return offset <= file.size && count <= file.size - offset;
}

// Reads a file that was read whole at open; the same bounds as a file on disk.
bool ReadWholeBytesAt(const ImageFile& file, std::uint64_t offset, void* buffer, std::size_t count) {
  if (!FileHolds(file, offset, count)) return false;
  if (count > 0) std::memcpy(buffer, file.wholeBytes.data() + offset, count);
  return true;
}

// One read of a pipe or a device: the bytes got, 0 at its end, or -1 with
// the system's error.
using ReadSomeBytes = long long (*)(const ImageFile& file, void* buffer, std::size_t count, int& systemError);

// Reads a pipe or a device to its end into `file.wholeBytes`, in pieces, up
// to LargestWholeRead bytes. One more byte past the limit is asked for, into a
// byte of its own so that the buffer never outgrows the limit: a stream that
// ends exactly at the limit is kept, one that goes on is not.
bool ReadWhole(ImageFile& file, ReadSomeBytes readSome, int& systemError) {
  constexpr std::uint64_t kPieceSize = 1024 * 1024;
  std::vector<std::uint8_t>& bytes = file.wholeBytes;
  bytes.clear();
  for (;;) {
    const std::uint64_t held = bytes.size();
    if (held == LargestWholeRead) {
      std::uint8_t oneMore = 0;
      const long long got = readSome(file, &oneMore, 1, systemError);
      if (got < 0) return false;
      if (got > 0) {
        file.pastWholeReadLimit = true;
        std::vector<std::uint8_t>().swap(bytes);
      }
      break;
    }
    const std::uint64_t want = std::min(kPieceSize, LargestWholeRead - held);
    bytes.resize(static_cast<std::size_t>(held + want));
    const long long got = readSome(file, bytes.data() + held, static_cast<std::size_t>(want), systemError);
    if (got < 0) return false;
    bytes.resize(static_cast<std::size_t>(held + static_cast<std::uint64_t>(got)));
    if (got == 0) break;
  }
  file.readWhole = true;
  file.size = bytes.size();
  return true;
}

}  // namespace

#ifdef _WIN32

namespace {

long long ReadSomeOfStream(const ImageFile& file, void* buffer, std::size_t count, int& systemError) {
  DWORD got = 0;
  if (ReadFile(static_cast<HANDLE>(file.opened.handle), buffer, static_cast<DWORD>(count), &got, nullptr)) return got;
  const DWORD error = GetLastError();
  // A pipe whose writer has closed its end has given all it had.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  systemError = static_cast<int>(error);
  return -1;
}

}  // namespace

bool ReadImageFileAt(const ImageFile& file, std::uint64_t offset, void* buffer, std::size_t count) {
  if (file.readWhole) return ReadWholeBytesAt(file, offset, buffer, count);
  if (file.opened.handle == nullptr || !FileHolds(file, offset, count)) return false;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    // ReadFile takes a 32-bit count; the offset travels in the OVERLAPPED
    // record, so there is no shared file pointer to move.
    const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(static_cast<HANDLE>(file.opened.handle), out, chunk, &got, &at) || got == 0) return false;
    out += got;
    offset += got;
    count -= got;
  }
  return true;
}

#else

namespace {

long long ReadSomeOfStream(const ImageFile& file, void* buffer, std::size_t count, int& systemError) {
  for (;;) {
    const ssize_t got = read(file.opened.descriptor, buffer, count);
    if (got >= 0) return got;
    if (errno != EINTR) {
      systemError = errno;
      return -1;
    }
  }
}

}  // namespace

bool ReadImageFileAt(const ImageFile& file, std::uint64_t offset, void* buffer, std::size_t count) {
  if (file.readWhole) return ReadWholeBytesAt(file, offset, buffer, count);
  if (file.opened.descriptor < 0 || !FileHolds(file, offset, count)) return false;
  if (offset + count > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t got = pread(file.opened.descriptor, out, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or the file shrank since it was opened
    out += got;
    offset += static_cast<std::uint64_t>(got);
    count -= static_cast<std::size_t>(got);
  }
  return true;
}

#endif

bool OpenImageFile(const std::string& path, ImageFile& file, int& systemError) {
  file = ImageFile{};
  if (!OpenForReading(path, NotRegularPolicy::OpenAsStream, file.opened, systemError)) return false;
  if (!file.opened.stream) {
    file.size = file.opened.size;
    return true;
  }
  // A pipe or a device has no size and cannot be read at an offset: it is
  // read whole, now.
  const bool read = ReadWhole(file, ReadSomeOfStream, systemError);
  CloseOpenedFile(file.opened);
  if (!read) file = ImageFile{};
  return read;
}

void CloseImageFile(ImageFile& file) {
  CloseOpenedFile(file.opened);
  file = ImageFile{};
}

ImageSource FileImageSource(const ImageFile& file) {
  ImageSource source;
  source.file = &file;
  source.size = file.size;
  return source;
}

ImageSource MemoryImageSource(const std::uint8_t* data, std::uint64_t size) {
  ImageSource source;
  source.memory = data;
  source.size = data != nullptr ? size : 0;
  return source;
}

bool ReadImageAt(const ImageSource& source, std::uint64_t offset, void* buffer, std::size_t count) {
  if (offset > source.size || count > source.size - offset) return false;
  if (source.file != nullptr) return ReadImageFileAt(*source.file, offset, buffer, count);
  if (count > 0) std::memcpy(buffer, source.memory + offset, count);
  return true;
}

bool ReadU16At(const ImageSource& source, std::uint64_t offset, std::uint16_t& value) {
  std::uint8_t bytes[2];
  return ReadImageAt(source, offset, bytes, sizeof bytes) && ReadU16(ByteSpan{bytes, sizeof bytes}, 0, value);
}

bool ReadU32At(const ImageSource& source, std::uint64_t offset, std::uint32_t& value) {
  std::uint8_t bytes[4];
  return ReadImageAt(source, offset, bytes, sizeof bytes) && ReadU32(ByteSpan{bytes, sizeof bytes}, 0, value);
}
