// The export reader's map of RVAs onto sections, read from the section table.
//
// Decisions about damaged images:
// - A section's readable extent is [VirtualAddress, VirtualAddress + length)
//   with length = min(SizeOfRawData, VirtualSize), or SizeOfRawData when
//   VirtualSize is 0, cut at the end of the file. Bytes the loader would only
//   zero-fill have no file bytes and are unreadable.
// - An RVA belongs to the first section in table order whose readable extent
//   holds it; one that no section holds (the headers included) is unreadable.
//   A read at an RVA must lie wholly inside that one section's extent.
// - A section table cut off by the end of the file keeps its complete headers.
//
// The lookup machinery stays, for it is what keeps the figures of
// bench/run-reader-bench (export_name_table.cpp): the sweep over the
// sections' edges that splits the RVAs into pieces for a binary search
// (BuildRvaPieces), and the last piece found held for the next lookup
// (RvaLookup).
#include "section_map.h"

#include <algorithm>
#include <set>

#include "byte_reader.h"
#include "export_walk.h"
#include "pe_layout.h"

namespace {

SectionExtent ReadableExtent(std::uint32_t VirtualAddress, std::uint32_t VirtualSize, std::uint32_t SizeOfRawData,
                             std::uint32_t PointerToRawData, std::uint64_t fileSize) {
  SectionExtent extent;
  extent.VirtualAddress = VirtualAddress;
  extent.PointerToRawData = PointerToRawData;
  std::uint64_t length = VirtualSize == 0 ? SizeOfRawData : std::min(SizeOfRawData, VirtualSize);
  const std::uint64_t inFile = PointerToRawData < fileSize ? fileSize - PointerToRawData : 0;
  extent.length = std::min(length, inFile);
  return extent;
}

// Where a section's extent opens or closes.
struct Edge {
  std::uint64_t rva;
  bool opens;
  std::size_t section;
};

// The edges of every section that has an extent, in RVA order.
std::vector<Edge> SortedEdges(const std::vector<SectionExtent>& sections) {
  std::vector<Edge> edges;
  edges.reserve(sections.size() * 2);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (sections[i].length == 0) continue;
    edges.push_back({sections[i].VirtualAddress, true, i});
    edges.push_back({sections[i].VirtualAddress + sections[i].length, false, i});
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.rva < b.rva; });
  return edges;
}

// Splits the RVA space among the sections so that every RVA goes to the first
// section in table order that holds it, even where damaged sections overlap.
std::vector<RvaPiece> BuildRvaPieces(const std::vector<SectionExtent>& sections) {
  const std::vector<Edge> edges = SortedEdges(sections);
  std::vector<RvaPiece> pieces;
  std::set<std::size_t> open;
  for (std::size_t e = 0; e < edges.size();) {
    const std::uint64_t at = edges[e].rva;
    for (; e < edges.size() && edges[e].rva == at; ++e) {
      if (edges[e].opens) {
        open.insert(edges[e].section);
      } else {
        open.erase(edges[e].section);
      }
    }
    if (open.empty() || e == edges.size()) continue;
    const std::size_t owner = *open.begin();
    const std::uint64_t next = edges[e].rva;
    if (!pieces.empty() && pieces.back().section == owner && pieces.back().end == at) {
      pieces.back().end = next;
    } else {
      pieces.push_back({at, next, owner});
    }
  }
  return pieces;
}

}  // namespace

SectionMap ReadSectionMap(const ImageSource& source, std::uint64_t sectionTableOffset, std::uint16_t NumberOfSections) {
  SectionMap map;
  const std::uint64_t available = sectionTableOffset < source.size
                                      ? (source.size - sectionTableOffset) / kSizeOfSectionHeader
                                      : 0;
  const std::uint64_t count = std::min<std::uint64_t>(NumberOfSections, available);
  std::vector<std::uint8_t> table(static_cast<std::size_t>(count * kSizeOfSectionHeader));
  if (!ReadImageAt(source, sectionTableOffset, table.data(), table.size())) return map;
  const ByteSpan span{table.data(), table.size()};
  map.sections.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = i * kSizeOfSectionHeader;
    std::uint32_t VirtualSize = 0, VirtualAddress = 0, SizeOfRawData = 0, PointerToRawData = 0;
    ReadU32(span, at + kSectionOffsetOf_VirtualSize, VirtualSize);
    ReadU32(span, at + kSectionOffsetOf_VirtualAddress, VirtualAddress);
    ReadU32(span, at + kSectionOffsetOf_SizeOfRawData, SizeOfRawData);
    ReadU32(span, at + kSectionOffsetOf_PointerToRawData, PointerToRawData);
    map.sections.push_back(ReadableExtent(VirtualAddress, VirtualSize, SizeOfRawData, PointerToRawData, source.size));
  }
  map.pieces = BuildRvaPieces(map.sections);
  return map;
}

bool FindPiece(RvaLookup& lookup, std::uint64_t rva) {
  const std::vector<RvaPiece>& pieces = lookup.map.pieces;
  auto after = std::upper_bound(pieces.begin(), pieces.end(), rva,
                                [](std::uint64_t value, const RvaPiece& piece) { return value < piece.start; });
  if (after == pieces.begin() || rva >= (after - 1)->end) return false;
  lookup.start = (after - 1)->start;
  lookup.end = (after - 1)->end;
  lookup.section = lookup.map.sections[(after - 1)->section];
  return true;
}

bool MapRva(const SectionMap& map, std::uint64_t rva, std::uint64_t count, MappedRange& range) {
  RvaLookup lookup{map, 0, 0, {}};
  return MapRva(lookup, rva, count, range);
}

std::string WhyUnmapped(const SectionMap& map, std::uint64_t rva, std::uint64_t count) {
  MappedRange range;
  if (count > 1 && MapRva(map, rva, 1, range)) return "at RVA " + HexUpper(rva) + " runs past the end of its section";
  return "at RVA " + HexUpper(rva) + " is in no section of the file";
}
