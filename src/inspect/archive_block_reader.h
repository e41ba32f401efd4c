// The import library reader's reads of the archive: one block of the file,
// moved as the reads go, and the strings read through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_file.h"

// Reads go through one block of this size.
inline constexpr std::uint64_t kBlockSize = 64 * 1024;

// A window of the file, moved as the reads go.
struct BlockReader {
  const ImageSource* source = nullptr;
  std::vector<std::uint8_t> bytes;
  std::uint64_t start = 0;  // file offset of bytes[0]
  std::uint64_t held = 0;   // bytes of the block read
  // The start of the member being read: a block read for it starts there
  // when the read then still lies inside the block.
  std::uint64_t anchor = 0;
};

// `count` bytes (at most kBlockSize) at file offset `offset`, from the block,
// which is read anew when they are not all in it; null when they are not in
// the file or the file cannot be read.
const std::uint8_t* BytesAt(BlockReader& reader, std::uint64_t offset, std::uint64_t count);

enum class StringRead { Found, NoNul, Unreadable };

// The string at file offset `from` up to its NUL, which must come before
// `end`. The NUL is found first, so that a string without one is never
// copied.
StringRead ReadString(BlockReader& reader, std::uint64_t from, std::uint64_t end, std::string& text);
