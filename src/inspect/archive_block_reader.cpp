// The import library reader's block of the file.
//
// Cost: a file is never read whole (a pipe is, at open: image_file.h). The
// members are read through one block of 64 KiB that moves forward with them;
// a read that falls outside it reads a new block from the start of its
// member, or from the read itself when that lies farther into a member than
// a block reaches.
#include "archive_block_reader.h"

#include <algorithm>
#include <cstring>

const std::uint8_t* BytesAt(BlockReader& reader, std::uint64_t offset, std::uint64_t count) {
  const std::uint64_t fileSize = reader.source->size;
  if (count > kBlockSize || offset > fileSize || count > fileSize - offset) return nullptr;
  if (offset >= reader.start && offset - reader.start <= reader.held && count <= reader.held - (offset - reader.start))
    return reader.bytes.data() + (offset - reader.start);
  std::uint64_t start = offset;
  if (reader.anchor <= offset && offset - reader.anchor <= kBlockSize - count) start = reader.anchor;
  const std::uint64_t held = std::min(kBlockSize, fileSize - start);
  reader.bytes.resize(static_cast<std::size_t>(std::min(kBlockSize, fileSize)));
  reader.held = 0;
  if (!ReadImageAt(*reader.source, start, reader.bytes.data(), static_cast<std::size_t>(held))) return nullptr;
  reader.start = start;
  reader.held = held;
  return reader.bytes.data() + (offset - start);
}

namespace {

// The length of the string at `from`: Found when its NUL comes before `end`.
StringRead FindStringEnd(BlockReader& reader, std::uint64_t from, std::uint64_t end, std::uint64_t& length) {
  for (std::uint64_t scan = from; scan < end;) {
    const std::uint64_t piece = std::min(end - scan, kBlockSize);
    const std::uint8_t* bytes = BytesAt(reader, scan, piece);
    if (bytes == nullptr) return StringRead::Unreadable;
    const void* nul = std::memchr(bytes, 0, static_cast<std::size_t>(piece));
    if (nul != nullptr) {
      length = scan - from + static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(nul) - bytes);
      return StringRead::Found;
    }
    scan += piece;
  }
  return StringRead::NoNul;
}

// Copies `length` bytes at `from` into `text`, block by block.
StringRead CopyString(BlockReader& reader, std::uint64_t from, std::uint64_t length, std::string& text) {
  text.resize(static_cast<std::size_t>(length));
  for (std::uint64_t copied = 0; copied < length;) {
    const std::uint64_t piece = std::min(length - copied, kBlockSize);
    const std::uint8_t* bytes = BytesAt(reader, from + copied, piece);
    if (bytes == nullptr) return StringRead::Unreadable;
    std::memcpy(&text[static_cast<std::size_t>(copied)], bytes, static_cast<std::size_t>(piece));
    copied += piece;
  }
  return StringRead::Found;
}

}  // namespace

StringRead ReadString(BlockReader& reader, std::uint64_t from, std::uint64_t end, std::string& text) {
  text.clear();
  std::uint64_t length = 0;
  const StringRead found = FindStringEnd(reader, from, end, length);
  if (found != StringRead::Found) return found;
  return CopyString(reader, from, length, text);
}
