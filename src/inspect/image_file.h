// The bytes of a library image, read on demand at 64-bit offsets: either an
// open file (nothing is mapped or loaded, and nothing beyond what is asked for
// is read) or a block of bytes already in memory. The export reader walks both
// the same way through ReadImageAt.
//
// A pipe or a device (a FIFO, `<(cat x.dll)`, /dev/null) has no size to take
// and cannot be read at an offset: it is read whole when it is opened, up to
// LargestWholeRead bytes (whole_read_limit.h), and walked in memory. One
// that gives more than that is not kept at all, so that /dev/zero ends. A
// folder is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "regular_file.h"
#include "whole_read_limit.h"

struct ImageFile {
  OpenedFile opened;       // regular_file.h; closed once a stream is read whole
  std::uint64_t size = 0;  // taken once at open
  // A pipe or a device: its bytes were read at open, and the handle is closed.
  bool readWhole = false;
  bool pastWholeReadLimit = false;  // it gave more than LargestWholeRead: nothing kept, size 0
  std::vector<std::uint8_t> wholeBytes;
};

// Opens exactly `path` for reading (no extension is appended) and takes its
// size, or reads it whole when it is a pipe or a device. On failure returns
// false with errno / GetLastError() in systemError.
bool OpenImageFile(const std::string& path, ImageFile& file, int& systemError);

// Reads exactly `count` bytes at `offset`; false when the range is not wholly
// inside the file or the system read fails or comes up short.
bool ReadImageFileAt(const ImageFile& file, std::uint64_t offset, void* buffer, std::size_t count);

void CloseImageFile(ImageFile& file);

// Where the reader's bytes come from: an open file, or `memory` when no file.
struct ImageSource {
  const ImageFile* file = nullptr;
  const std::uint8_t* memory = nullptr;
  std::uint64_t size = 0;
};

ImageSource FileImageSource(const ImageFile& file);
ImageSource MemoryImageSource(const std::uint8_t* data, std::uint64_t size);

// Reads exactly `count` bytes at `offset` of the image; false, with nothing
// read, when [offset, offset + count) is not wholly inside it.
bool ReadImageAt(const ImageSource& source, std::uint64_t offset, void* buffer, std::size_t count);

// A little-endian field of 2 or 4 bytes at `offset` of the image; false,
// as ReadImageAt, when it is not wholly inside.
bool ReadU16At(const ImageSource& source, std::uint64_t offset, std::uint16_t& value);
bool ReadU32At(const ImageSource& source, std::uint64_t offset, std::uint32_t& value);
