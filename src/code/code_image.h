// A library image as the code reader sees it: its sections, which of them
// hold code, its imports by the address-table slot that code jumps or calls
// through, and its export directory, where forwarders' texts lie.
//
// Decisions about damaged images, as the export reader makes them:
// - A section's readable extent is [VirtualAddress, VirtualAddress + length)
//   with length = min(SizeOfRawData, VirtualSize), or SizeOfRawData when
//   VirtualSize is 0, cut at the end of the file; an RVA belongs to the first
//   section in table order that holds it. Code is read only inside the
//   extent of an executable section: an instruction that would cross its end
//   is code outside the file.
// - Executable sections are read whole once, before the first export's code
//   is read: that is the code read. Anything else (a jump table, a forwarder's
//   text) is read from the file when it is needed.
// - An import table that cannot be read, or an entry of it, gives no import
//   for those slots: a jump through one is then an indirect jump.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "image_file.h"

struct CodeSection {
  std::uint32_t VirtualAddress = 0;
  std::uint32_t length = 0;  // the readable extent
  std::uint64_t PointerToRawData = 0;
  bool executable = false;
  std::vector<std::uint8_t> bytes;  // executable sections only, once read
};

// What an import address table slot is bound to.
struct ImportSlot {
  std::string library;  // as the import descriptor names it, "KERNEL32.dll"
  std::string name;     // empty when imported by ordinal
  std::uint16_t ordinal = 0;
};

struct CodeImage {
  ImageFile file;       // unused for an image in memory
  bool opened = false;  // the file was opened (its headers may still be unreadable)
  int systemError = 0;  // not opened: errno / GetLastError()
  ImageSource source;
  bool readable = false;  // the headers and section table were read
  std::string problem;    // why not
  std::uint32_t ImageBase = 0;
  std::uint32_t exportDirectoryRva = 0, exportDirectorySize = 0;
  std::vector<CodeSection> sections;
  std::unordered_map<std::uint32_t, ImportSlot> importsBySlot;  // by the slot's RVA
};

// Opens `path` and reads the headers, the section table and the imports.
bool OpenCodeImage(const std::string& path, CodeImage& image);
bool OpenCodeImageInMemory(const std::uint8_t* data, std::uint64_t size, CodeImage& image);

// Reads every executable section's bytes.
void ReadCodeSections(CodeImage& image);

void CloseCodeImage(CodeImage& image);

// The section whose extent holds `rva`; null when none does.
const CodeSection* SectionOf(const CodeImage& image, std::uint32_t rva);

// The bytes of the executable section from `rva` to its end; false when
// `rva` is in no executable section.
bool CodeAt(const CodeImage& image, std::uint32_t rva, const std::uint8_t*& bytes, std::uint64_t& available);

// The NUL-ended text at `rva` (at most `limit` bytes), as a forwarder names
// its target; false when it cannot be read whole.
bool ReadTextAt(const CodeImage& image, std::uint32_t rva, std::size_t limit, std::string& text);

// Reads `count` bytes at `rva`, all inside one section's extent, as a jump
// table's entries: from the bytes held, or else from the file in one read.
bool ReadBytesAtRva(const CodeImage& image, std::uint32_t rva, std::uint64_t count, void* bytes);

// Whether `rva` lies inside the export directory: an export there is a
// forwarder, its address the text naming the export it forwards to.
bool IsForwarderRva(const CodeImage& image, std::uint32_t rva);
