// The export reader's map of RVAs onto the file: the readable extent of each
// section, and the lookup that turns an RVA into a file offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image_file.h"

// The part of one section that can be read from the file.
struct SectionExtent {
  std::uint64_t VirtualAddress = 0;
  std::uint64_t length = 0;
  std::uint64_t PointerToRawData = 0;
};

// A run of RVAs that one section owns, for lookup by binary search.
struct RvaPiece {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::size_t section = 0;
};

struct SectionMap {
  std::vector<SectionExtent> sections;  // in table order
  std::vector<RvaPiece> pieces;         // sorted, disjoint
};

// A readable range of the image, found through the section map.
struct MappedRange {
  std::uint64_t fileOffset = 0;
  std::uint64_t bytesToSectionEnd = 0;  // from fileOffset to the end of the section's extent
};

// Reads the section table; headers cut off by the end of the file are left out.
SectionMap ReadSectionMap(const ImageSource& source, std::uint64_t sectionTableOffset, std::uint16_t NumberOfSections);

// The piece that the last lookup found, held by value: the next name nearly
// always lies in it, and then the lookup is a few compares.
struct RvaLookup {
  const SectionMap& map;
  std::uint64_t start = 0, end = 0;  // the piece's RVAs; empty before the first lookup
  SectionExtent section;             // the section that owns them
};

// Finds the piece that holds `rva` and keeps it in `lookup`; false when no
// section holds it.
bool FindPiece(RvaLookup& lookup, std::uint64_t rva);

// Whether `count` bytes at `rva` lie inside the extent of the section that
// holds `rva`; gives where they are in the file. Inline, for it runs once a
// name.
inline bool MapRva(RvaLookup& lookup, std::uint64_t rva, std::uint64_t count, MappedRange& range) {
  if ((rva < lookup.start || rva >= lookup.end) && !FindPiece(lookup, rva)) return false;
  const std::uint64_t into = rva - lookup.section.VirtualAddress;
  const std::uint64_t left = lookup.section.length - into;
  if (count > left) return false;
  range.fileOffset = lookup.section.PointerToRawData + into;
  range.bytesToSectionEnd = left;
  return true;
}

// The same for one lookup alone.
bool MapRva(const SectionMap& map, std::uint64_t rva, std::uint64_t count, MappedRange& range);

// Why `count` bytes at `rva` could not be mapped: "at RVA 0x5000 is in no
// section of the file", or "... runs past the end of its section".
std::string WhyUnmapped(const SectionMap& map, std::uint64_t rva, std::uint64_t count);
