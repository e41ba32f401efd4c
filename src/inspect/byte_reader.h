// Bounds-checked little-endian reads from a block of bytes already in memory.
// Every read names an offset and a size; the check is done in 64 bits so that
// no sum of a large offset and a size can wrap around and pass.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteSpan {
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
};

// Whether [offset, offset + count) lies wholly inside the span.
inline bool SpanHolds(ByteSpan span, std::uint64_t offset, std::uint64_t count) {
  return offset <= span.size && count <= span.size - offset;
}

inline bool ReadU16(ByteSpan span, std::uint64_t offset, std::uint16_t& value) {
  if (!SpanHolds(span, offset, 2)) return false;
  const std::uint8_t* p = span.data + offset;
  value = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
  return true;
}

inline bool ReadU32(ByteSpan span, std::uint64_t offset, std::uint32_t& value) {
  if (!SpanHolds(span, offset, 4)) return false;
  const std::uint8_t* p = span.data + offset;
  value = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
          (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  return true;
}
