// Builds small PE32 library images for tests.
//
// A test describes a good image, builds it, and then damages it where it
// wants: every field a test may want to break has its file offset recorded in
// PeImage::at, so a damaged case is one Put32 (or a resize of the bytes).
//
//   PeImageDescription description;
//   description.exports = {{"Beta"}, {"Alpha"}, {"", ""}};   // the third is ordinal-only
//   PeImage image = BuildPeImage(description);
//   Put32(image.bytes, image.at.NumberOfNames, 0xFFFFFFFF);
//   ScratchDirectory scratch;                       // scratch_directory.h
//   std::string path = scratch.Write("beta.dll", image.bytes);
//
// The image: DOS header with e_lfanew 0x80, "PE\0\0", IMAGE_FILE_HEADER (i386
// DLL), IMAGE_OPTIONAL_HEADER32 (Magic 0x10B, 16 data directories), and two
// sections: ".text" (VA 0x1000, file 0x200, 0x200 bytes of ret) which the
// export address table points into, and ".edata" (VA 0x2000, file 0x400)
// holding, in this order: the export directory, the export address table,
// the name pointer table, the ordinal table, the DLL name, the export names,
// the forwarder texts. The .edata VirtualSize is the exact size of that data;
// its SizeOfRawData is rounded up to 0x200 and the file ends there. The
// ordinal table holds 16-bit indexes, so past 65,536 exports they wrap; the
// names do not depend on them. Export i's address is byte i % 0x200 of .text
// (or its forwarder text), one of its own among the first 512; a test that
// wants two names of one function points one's ordinal at the other's entry
// (PeImage::at.ordinals).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PeExport {
  std::string name;       // empty: exported by ordinal only, no name table entry
  std::string forwarder;  // not empty: a forwarded export, e.g. "OTHER.Function"
};

struct PeImageDescription {
  // In export address table order. The named ones enter the name pointer
  // table in this same order, not sorted, so a test can make any order.
  std::vector<PeExport> exports;
  std::string dllName = "test.dll";
  bool hasExportSection = true;  // false: one section only, DataDirectory[0] all zero
  // Put the name pointer table last in .edata, so that the table ends exactly
  // where the section's readable data ends.
  bool namePointerTableLast = false;
};

// File offsets of one IMAGE_SECTION_HEADER's fields and of its raw data.
struct PeSectionOffsets {
  std::uint64_t header = 0;
  std::uint64_t VirtualSize = 0;
  std::uint64_t VirtualAddress = 0;
  std::uint64_t SizeOfRawData = 0;
  std::uint64_t PointerToRawData = 0;
  std::uint64_t rawData = 0;  // where the section's bytes start
};

// File offsets into PeImage::bytes. Those of .edata are 0 without it.
struct PeFieldOffsets {
  std::uint64_t e_lfanew = 0;
  std::uint64_t peSignature = 0;
  std::uint64_t fileHeader = 0;
  std::uint64_t NumberOfSections = 0;
  std::uint64_t SizeOfOptionalHeader = 0;
  std::uint64_t optionalHeader = 0;  // = Magic
  std::uint64_t Magic = 0;
  std::uint64_t NumberOfRvaAndSizes = 0;
  std::uint64_t exportEntryVirtualAddress = 0;  // DataDirectory[0].VirtualAddress
  std::uint64_t exportEntrySize = 0;            // DataDirectory[0].Size
  std::uint64_t sectionTable = 0;
  PeSectionOffsets codeSection;
  PeSectionOffsets exportSection;
  std::uint64_t exportDirectory = 0;
  std::uint64_t NumberOfFunctions = 0;
  std::uint64_t NumberOfNames = 0;
  std::uint64_t AddressOfFunctions = 0;
  std::uint64_t AddressOfNames = 0;
  std::uint64_t AddressOfNameOrdinals = 0;
  std::uint64_t namePointerTable = 0;
  std::uint64_t exportDataEnd = 0;       // just past .edata's data (VirtualSize bytes)
  std::vector<std::uint64_t> names;      // per name table entry: its name's first byte
  std::vector<std::uint64_t> ordinals;   // per name table entry: its 16-bit ordinal table entry
  std::vector<std::uint64_t> functions;  // per export: its export address table entry
};

// RVAs of the same things.
struct PeRvas {
  std::uint32_t codeSection = 0;
  std::uint32_t exportSection = 0;
  std::uint32_t exportDirectory = 0;
  std::uint32_t namePointerTable = 0;
  std::uint32_t exportDataEnd = 0;
  std::vector<std::uint32_t> names;
  std::uint32_t ordinalTable = 0;
  std::uint32_t addressTable = 0;
  // Per export: the RVA its export address table entry holds, a distinct
  // byte of .text or its forwarder text.
  std::vector<std::uint32_t> functions;
};

struct PeImage {
  std::vector<std::uint8_t> bytes;
  PeFieldOffsets at;
  PeRvas rva;
};

PeImage BuildPeImage(const PeImageDescription& description);

// The usual case: these named exports, in this name table order.
PeImage BuildPeImageWithNames(const std::vector<std::string>& names);

// Little-endian stores into the bytes; the bytes grow when the field lies past their end.
void Put16(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint16_t value);
void Put32(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint32_t value);
