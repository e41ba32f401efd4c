/*
 * Lists the export names of a PE32 library by following its headers straight to the name table.
 * The two file-based entry points differ just in how they get the bytes, through a private mapping
 * or through read calls into a vector, and both pass the start of the image to the same walk. The
 * walk locates the section table first, because every later RVA is translated through it, and
 * copies the names into owned strings, so the bytes can be released once it returns. A failed
 * open, read or translation ends the process with exit code 2.
 */
#include "baseline_walk.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// memcpy allows any alignment of p; the bytes are taken in host order, so a little-endian host is
// assumed.
std::uint16_t Load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

std::uint32_t Load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

[[noreturn]] void Die(const char* what, const char* path) {
  std::fprintf(stderr, "baseline: %s: %s\n", what, path);
  std::exit(2);
}

struct Sections {
  const std::uint8_t* table;  // the section headers, 40 bytes each
  unsigned count;
};

// File offset of an RVA through the section that holds it.
std::uint32_t RvaToOffset(const Sections& sections, std::uint32_t rva) {
  for (unsigned i = 0; i < sections.count; ++i) {
    const std::uint8_t* s = sections.table + 40 * i;
    std::uint32_t virtualSize = Load32(s + 8);
    std::uint32_t virtualAddress = Load32(s + 12);
    std::uint32_t rawSize = Load32(s + 16);
    std::uint32_t rawPointer = Load32(s + 20);
    std::uint32_t extent = virtualSize > rawSize ? virtualSize : rawSize;
    // Testing the lower bound first keeps the unsigned subtraction from wrapping. With
    // virtualAddress 0x1000 and rawPointer 0x400, RVA 0x1234 gives 0x234 + 0x400 = 0x634.
    if (rva >= virtualAddress && rva - virtualAddress < extent) return rva - virtualAddress + rawPointer;
  }
  std::fprintf(stderr, "baseline: RVA 0x%x is in no section\n", rva);
  std::exit(2);
}

}  // namespace

std::vector<std::string> WalkExportNames(const std::uint8_t* image) {
  const std::uint8_t* nt = image + Load32(image + 0x3C);
  // Skips the 4-byte signature and the 20-byte file header; the section table follows the optional
  // header, whose size is read from the file header.
  const std::uint8_t* optional = nt + 24;
  Sections sections{optional + Load16(nt + 20), Load16(nt + 6)};
  std::uint32_t exportRva = Load32(optional + 96);  // DataDirectory[0] of a PE32 optional header
  const std::uint8_t* directory = image + RvaToOffset(sections, exportRva);
  std::uint32_t numberOfNames = Load32(directory + 24);
  const std::uint8_t* nameRvas = image + RvaToOffset(sections, Load32(directory + 32));

  std::vector<std::string> names;
  names.reserve(numberOfNames);
  for (std::uint32_t i = 0; i < numberOfNames; ++i) {
    const char* name = reinterpret_cast<const char*>(image + RvaToOffset(sections, Load32(nameRvas + 4 * i)));
    names.emplace_back(name);
  }
  return names;
}

// Opens the file and takes its size; the benchmark's fixtures must be there.
static int OpenForReading(const char* path, size_t& size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Die("cannot open", path);
  struct stat st;
  if (fstat(fd, &st) != 0) Die("cannot stat", path);
  size = static_cast<size_t>(st.st_size);
  return fd;
}

std::vector<std::string> BaselineExportNames(const char* path) {
  size_t size = 0;
  int fd = OpenForReading(path, size);
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  // A mapping outlives its descriptor, so the file can be closed before the walk.
  close(fd);
  if (map == MAP_FAILED) Die("cannot map", path);
  std::vector<std::string> names = WalkExportNames(static_cast<const std::uint8_t*>(map));
  munmap(map, size);
  return names;
}

std::vector<std::string> NaiveExportNames(const char* path) {
  size_t size = 0;
  int fd = OpenForReading(path, size);
  std::vector<std::uint8_t> bytes(size);
  size_t done = 0;
  // read may deliver less than asked; a 0 before the expected size means the file ended early and
  // counts as an error.
  while (done < bytes.size()) {
    ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
    if (got <= 0) Die("cannot read", path);
    done += static_cast<size_t>(got);
  }
  close(fd);
  return WalkExportNames(bytes.data());
}
