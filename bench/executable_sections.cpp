/*
 * Finds the section table of a PE file by way of its DOS and PE headers, then adds up the bytes
 * that its executable sections really have in the file. Each header is fetched by a seek and a
 * short read into one reused buffer, and any read that falls short ends the count with -1.
 */
#include "executable_sections.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "byte_reader.h"

namespace {

constexpr std::uint32_t kSectionMemoryExecute = 0x20000000;
constexpr std::uint64_t kSectionHeaderSize = 40;

// Only the headers are read: the benchmark's own peak RSS is where its
// children's count from, so it never holds a library whole.
bool ReadAt(std::ifstream& in, std::uint64_t offset, std::size_t count, std::vector<std::uint8_t>& bytes) {
  bytes.assign(count, 0);
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  return static_cast<std::size_t>(in.gcount()) == count;
}

}  // namespace

std::int64_t ExecutableSectionBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return -1;
  // The stream was opened at its end, so the position is the file's size.
  const std::uint64_t fileSize = static_cast<std::uint64_t>(in.tellg());

  std::vector<std::uint8_t> bytes;
  std::uint16_t mz = 0, sectionCount = 0, optionalHeaderSize = 0;
  std::uint32_t peOffset = 0, signature = 0;
  if (!ReadAt(in, 0, 64, bytes)) return -1;
  ByteSpan span{bytes.data(), bytes.size()};
  if (!ReadU16(span, 0, mz) || mz != 0x5a4d || !ReadU32(span, 0x3c, peOffset)) return -1;
  if (!ReadAt(in, peOffset, 24, bytes)) return -1;
  // The span is set again after each ReadAt, because refilling the vector may move its storage.
  span = {bytes.data(), bytes.size()};
  if (!ReadU32(span, 0, signature) || signature != 0x00004550) return -1;
  if (!ReadU16(span, 6, sectionCount) || !ReadU16(span, 20, optionalHeaderSize)) return -1;
  // The 24 bytes are the 4-byte signature and the 20-byte file header. With peOffset 128 and an
  // optional header of 224 bytes, the table starts at 376.
  const std::uint64_t table = static_cast<std::uint64_t>(peOffset) + 24 + optionalHeaderSize;
  if (!ReadAt(in, table, sectionCount * kSectionHeaderSize, bytes)) return -1;
  span = {bytes.data(), bytes.size()};

  std::int64_t total = 0;
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    const std::uint64_t header = i * kSectionHeaderSize;
    std::uint32_t virtualSize = 0, rawSize = 0, rawPointer = 0, characteristics = 0;
    if (!ReadU32(span, header + 8, virtualSize) || !ReadU32(span, header + 16, rawSize) ||
        !ReadU32(span, header + 20, rawPointer) || !ReadU32(span, header + 36, characteristics))
      return -1;
    if ((characteristics & kSectionMemoryExecute) == 0) continue;
    // With a raw size of 1024 and a virtual size of 900, 900 bytes count; the rest is file
    // padding.
    const std::uint64_t length = virtualSize == 0 ? rawSize : std::min(rawSize, virtualSize);
    // A section that starts at or past the end of the file counts 0, where a plain subtraction
    // could wrap to a huge length.
    const std::uint64_t inFile = rawPointer < fileSize ? fileSize - rawPointer : 0;
    total += static_cast<std::int64_t>(std::min(length, inFile));
  }
  return total;
}
