// The export names of a PE32 image, read from its bytes.
//
// Decisions about damaged images:
// - A section's readable extent is [VirtualAddress, VirtualAddress + length)
//   with length = min(SizeOfRawData, VirtualSize), or SizeOfRawData when
//   VirtualSize is 0, cut at the end of the file. Bytes the loader would only
//   zero-fill have no file bytes and are unreadable.
// - An RVA belongs to the first section in table order whose readable extent
//   holds it; one that no section holds (the headers included) is unreadable.
//   A read at an RVA must lie wholly inside that one section's extent.
// - The export directory's Size is not used: the names are found through
//   NumberOfNames and AddressOfNames alone, so a Size of 0 or 0xFFFFFFFF
//   changes nothing.
// - The name pointer table ends where its section's extent ends; only the
//   entries that lie wholly inside it are read. A table that ends there
//   before entry NumberOfNames, or at a piece of it that cannot be read, is
//   damaged part way: the result is Ok, with the names before the damage,
//   and its problem says where the table stops and why. A stream that must
//   not hand over part of a table learns it before the first entry: the
//   headers show how many entries fit.
// - A name with no NUL before the end of its section's extent is the empty
//   string: a cut name would be a function the library does not export.
// - A section table cut off by the end of the file keeps its complete headers.
// - A name's address, read only when asked for, is the export address table
//   entry (NumberOfFunctions of 4 bytes at AddressOfFunctions) that the
//   name's entry of the ordinal table (NumberOfNames of 2 bytes at
//   AddressOfNameOrdinals) picks. Both tables end where their sections'
//   extents end, as the name pointer table does. The names are what matters:
//   an ordinal or an address that cannot be read (a table in no section or
//   cut short, an ordinal not below NumberOfFunctions) gives address 0,
//   unknown, and changes neither the names nor the status; addressProblem
//   says why the first unknown one is unknown. A forwarded export's RVA, in
//   the export directory, is an address like any other.
// - No names always comes with its reason: not a Windows executable, a 64-bit
//   image, no export table, no named exports (with the function count), or
//   damage, whose problem names the header or table and the RVA or file
//   offset that could not be read. A damaged table that still yields names
//   is Ok, damaged part way.
//
// Cost: a file is never read whole (a pipe or a device is, as it can be read
// no other way: image_file.h). The table is read in pieces of fixed
// size, the names through one block of 64 KiB that moves forward with them
// (a name that crosses its end is read again from a block that starts at the
// name); names that jump about get a small window each, grown only while the
// name goes on. Addresses cost nothing unless asked for; then the ordinal
// table is read in pieces of fixed size and the address table once, at most
// the 65,536 entries a 16-bit ordinal can pick.
//
// The lookup machinery stays, for it is what keeps the figures of
// bench/run-reader-bench (the reader within 1.3x of a bare mmap-and-walk,
// its peak memory a small fraction of the file): the sweep over the
// sections' edges that splits the RVAs into pieces for a binary search
// (BuildRvaPieces), the last piece found held for the next lookup
// (RvaLookup), the one cached block of names (NameCache), and the name
// windows that start small and grow only while a name goes on (ReadNameAt).
#include "export_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "byte_reader.h"
#include "image_file.h"
#include "pe_layout.h"
#include "system_error_text.h"

namespace {

// The most export address table entries an ordinal can pick.
constexpr std::uint64_t kMostOrdinalTargets = 65536;

// The table is read in pieces of this many entries, into a buffer of fixed
// size whatever NumberOfNames says.
constexpr std::uint64_t kTableEntriesPerRead = 8192;

// Name reads: whole blocks while the names follow one another in the file,
// small windows where they jump about.
constexpr std::uint64_t kNameBlockSize = 64 * 1024;
constexpr std::uint64_t kScatteredNameWindow = 256;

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

// Splits the RVA space among the sections so that every RVA goes to the first
// section in table order that holds it, even where damaged sections overlap.
std::vector<RvaPiece> BuildRvaPieces(const std::vector<SectionExtent>& sections) {
  struct Edge {
    std::uint64_t rva;
    bool opens;
    std::size_t section;
  };
  std::vector<Edge> edges;
  edges.reserve(sections.size() * 2);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (sections[i].length == 0) continue;
    edges.push_back({sections[i].VirtualAddress, true, i});
    edges.push_back({sections[i].VirtualAddress + sections[i].length, false, i});
  }
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.rva < b.rva; });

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

// The piece that the last lookup found, held by value: the next name nearly
// always lies in it, and then the lookup is a few compares.
struct RvaLookup {
  const SectionMap& map;
  std::uint64_t start = 0, end = 0;  // the piece's RVAs; empty before the first lookup
  SectionExtent section;             // the section that owns them
};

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

// Whether `count` bytes at `rva` lie inside the extent of the section that
// holds `rva`; gives where they are in the file.
inline bool MapRva(RvaLookup& lookup, std::uint64_t rva, std::uint64_t count, MappedRange& range) {
  if ((rva < lookup.start || rva >= lookup.end) && !FindPiece(lookup, rva)) return false;
  const std::uint64_t into = rva - lookup.section.VirtualAddress;
  const std::uint64_t left = lookup.section.length - into;
  if (count > left) return false;
  range.fileOffset = lookup.section.PointerToRawData + into;
  range.bytesToSectionEnd = left;
  return true;
}

bool MapRva(const SectionMap& map, std::uint64_t rva, std::uint64_t count, MappedRange& range) {
  RvaLookup lookup{map, 0, 0, {}};
  return MapRva(lookup, rva, count, range);
}

// The file bytes last read for names. Like the table's buffer it has a fixed
// size and lives on the stack for one walk, so the walk leaves the heap to
// the names.
struct NameCache {
  std::uint8_t bytes[kNameBlockSize];
  std::uint64_t length = 0;  // bytes held
  std::uint64_t start = 0;   // file offset of bytes[0]
  std::uint64_t window = 0;  // the window asked for at the last read, before clipping
};

std::uint64_t CacheEnd(const NameCache& cache) { return cache.start + cache.length; }

bool LoadNameWindow(const ImageSource& source, NameCache& cache, std::uint64_t offset, std::uint64_t window,
                    std::uint64_t limit) {
  const std::uint64_t count = std::min(window, limit - offset);
  cache.start = offset;
  cache.window = window;
  cache.length = count;
  if (ReadImageAt(source, offset, cache.bytes, static_cast<std::size_t>(count))) return true;
  cache.length = 0;
  return false;
}

// Finds the first NUL in [from, min(cache end, limit)).
bool FindNulInCache(const NameCache& cache, std::uint64_t from, std::uint64_t limit, std::uint64_t& nul) {
  const std::uint64_t end = std::min(CacheEnd(cache), limit);
  if (from < cache.start || from >= end) return false;
  const std::uint8_t* begin = cache.bytes + (from - cache.start);
  const void* found = std::memchr(begin, 0, static_cast<std::size_t>(end - from));
  if (found == nullptr) return false;
  nul = from + static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(found) - begin);
  return true;
}

// Points `name` (empty on entry) at the bytes of the name at file offset
// `offset`, which must end before file offset `limit`: in the cache, or in
// `longName` for a name longer than a block; valid until the next read.
// Returns whether its NUL was found; leaves it empty when the name has no NUL
// before `limit` or cannot be read.
bool ReadNameAt(const ImageSource& source, NameCache& cache, std::uint64_t offset, std::uint64_t limit,
                std::string& longName, std::string_view& name) {
  const bool held = offset >= cache.start && offset < CacheEnd(cache);
  if (held) {
    std::uint64_t nul = 0;
    if (FindNulInCache(cache, offset, limit, nul)) {
      name = std::string_view(reinterpret_cast<const char*>(cache.bytes + (offset - cache.start)),
                              static_cast<std::size_t>(nul - offset));
      return true;
    }
    if (CacheEnd(cache) >= limit) return false;
  }

  // Read a window that starts at the name: a whole block when the name
  // crosses the end of the last block or follows soon after it, a small one
  // when the names jump about.
  std::uint64_t window = kScatteredNameWindow;
  if (held) {
    window = std::min(kNameBlockSize, cache.window * 2);
  } else if (cache.length > 0 && offset >= CacheEnd(cache) && offset - CacheEnd(cache) < kNameBlockSize) {
    window = kNameBlockSize;
  }
  for (;;) {
    if (!LoadNameWindow(source, cache, offset, window, limit)) return false;
    std::uint64_t nul = 0;
    if (FindNulInCache(cache, offset, limit, nul)) {
      name = std::string_view(reinterpret_cast<const char*>(cache.bytes), static_cast<std::size_t>(nul - offset));
      return true;
    }
    if (CacheEnd(cache) >= limit) return false;
    if (window >= kNameBlockSize) break;
    window *= 2;
  }

  // A name longer than a block: find its end block by block, then read it
  // whole, so that a name without a NUL costs no more memory than a block.
  std::uint64_t nul = 0;
  do {
    if (CacheEnd(cache) >= limit) return false;
    if (!LoadNameWindow(source, cache, CacheEnd(cache), kNameBlockSize, limit)) return false;
  } while (!FindNulInCache(cache, cache.start, limit, nul));
  longName.resize(static_cast<std::size_t>(nul - offset));
  if (!ReadImageAt(source, offset, longName.data(), longName.size())) return false;
  name = longName;
  return true;
}

// Reads the section table; headers cut off by the end of the file are left out.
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

// Where the walk puts each name: into a list, or to a caller's function;
// and, for a list, whether the names' addresses go with it.
struct NameTarget {
  std::vector<std::string>* list = nullptr;
  ExportNameSink sink = nullptr;
  void* context = nullptr;
  bool withAddresses = false;
};

// How far a walk of the name pointer table got.
struct TableWalk {
  std::uint64_t given = 0;     // names handed over
  bool pieceFailed = false;    // a piece of the table could not be read
  std::uint64_t failedAt = 0;  // the file offset of that piece
};

// Walks the first `readable` entries of the name pointer table, found at
// `table`; ends at the first piece that cannot be read.
TableWalk ReadNames(const ImageSource& source, const SectionMap& map, std::uint64_t readable, const MappedRange& table,
                    const NameTarget& target) {
  if (target.list != nullptr) target.list->reserve(static_cast<std::size_t>(readable));

  NameCache cache;
  RvaLookup names{map, 0, 0, {}};
  // The names of a real library are distinct bytes of its file, so together,
  // NULs included, they are never longer than the file. Damaged tables whose
  // entries point at one long name over and over would otherwise copy and
  // scan it once per entry: the walk examines no more name bytes than the
  // file holds, and a name past that budget is empty.
  std::uint64_t nameBudget = source.size;
  std::uint8_t entries[kTableEntriesPerRead * 4];
  std::string longName;
  TableWalk walk;
  for (std::uint64_t first = 0; first < readable; first += kTableEntriesPerRead) {
    const std::uint64_t count = std::min(kTableEntriesPerRead, readable - first);
    const std::uint64_t pieceAt = table.fileOffset + first * 4;
    if (!ReadImageAt(source, pieceAt, entries, static_cast<std::size_t>(count * 4))) {
      walk.pieceFailed = true;
      walk.failedAt = pieceAt;
      return walk;
    }
    const ByteSpan span{entries, count * 4};
    for (std::uint64_t k = 0; k < count; ++k) {
      std::uint32_t nameRva = 0;
      ReadU32(span, k * 4, nameRva);
      // An unreadable name is the empty one, in its place.
      std::string_view name;
      MappedRange at;
      if (nameBudget > 0 && MapRva(names, nameRva, 1, at)) {
        const std::uint64_t limit = at.fileOffset + std::min(at.bytesToSectionEnd, nameBudget);
        const bool ended = ReadNameAt(source, cache, at.fileOffset, limit, longName, name);
        nameBudget -= ended ? name.size() + 1 : limit - at.fileOffset;
      }
      if (target.list != nullptr)
        target.list->emplace_back(name);
      else
        target.sink(target.context, name);
      ++walk.given;
    }
  }
  return walk;
}

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string Entries(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " entry" : " entries"); }

// Why `count` bytes at `rva` could not be mapped.
std::string WhyUnmapped(const SectionMap& map, std::uint64_t rva, std::uint64_t count) {
  MappedRange range;
  if (count > 1 && MapRva(map, rva, 1, range)) return "at RVA " + Hex(rva) + " runs past the end of its section";
  return "at RVA " + Hex(rva) + " is in no section of the file";
}

// Keeps the first reason an address is unknown.
void NoteAddressProblem(ExportReadResult& result, std::string problem) {
  if (result.addressProblem.empty()) result.addressProblem = std::move(problem);
}

// Gives each of the `nameCount` names read its address, 0 where it cannot be
// read; `directory` is the export directory's bytes.
void ReadNameAddresses(const ImageSource& source, const SectionMap& map, ByteSpan directory, std::uint64_t nameCount,
                       ExportReadResult& result) {
  std::vector<std::uint32_t>& addresses = result.addresses;
  addresses.assign(static_cast<std::size_t>(nameCount), 0);
  std::uint32_t NumberOfFunctions = 0, AddressOfFunctions = 0, AddressOfNameOrdinals = 0;
  ReadU32(directory, kExportOffsetOf_NumberOfFunctions, NumberOfFunctions);
  ReadU32(directory, kExportOffsetOf_AddressOfFunctions, AddressOfFunctions);
  ReadU32(directory, kExportOffsetOf_AddressOfNameOrdinals, AddressOfNameOrdinals);

  MappedRange ordinalTable;
  if (!MapRva(map, AddressOfNameOrdinals, 2, ordinalTable))
    return NoteAddressProblem(result, "export ordinal table " + WhyUnmapped(map, AddressOfNameOrdinals, 2));
  const std::uint64_t ordinalsInSection = std::min(nameCount, ordinalTable.bytesToSectionEnd / 2);

  // Only the entries an ordinal can pick, and only those in the section.
  const std::uint64_t pickable = std::min<std::uint64_t>(NumberOfFunctions, kMostOrdinalTargets);
  std::vector<std::uint8_t> functionBytes;
  std::uint64_t functionsInSection = 0;
  MappedRange functionTable;
  if (pickable > 0) {
    if (!MapRva(map, AddressOfFunctions, 4, functionTable))
      return NoteAddressProblem(result, "export address table " + WhyUnmapped(map, AddressOfFunctions, 4));
    functionsInSection = std::min(pickable, functionTable.bytesToSectionEnd / 4);
    functionBytes.resize(static_cast<std::size_t>(functionsInSection * 4));
    if (!ReadImageAt(source, functionTable.fileOffset, functionBytes.data(), functionBytes.size()))
      return NoteAddressProblem(result, "export address table at file offset " + Hex(functionTable.fileOffset) +
                                            " cannot be read");
  }
  const ByteSpan functions{functionBytes.data(), functionBytes.size()};

  std::uint8_t entries[kTableEntriesPerRead * 2];
  for (std::uint64_t first = 0; first < ordinalsInSection; first += kTableEntriesPerRead) {
    const std::uint64_t count = std::min(kTableEntriesPerRead, ordinalsInSection - first);
    const std::uint64_t pieceAt = ordinalTable.fileOffset + first * 2;
    if (!ReadImageAt(source, pieceAt, entries, static_cast<std::size_t>(count * 2)))
      return NoteAddressProblem(result, "export ordinal table at RVA " + Hex(AddressOfNameOrdinals) +
                                            " cannot be read at file offset " + Hex(pieceAt));
    const ByteSpan span{entries, count * 2};
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint64_t entry = first + k;
      std::uint16_t ordinal = 0;
      ReadU16(span, k * 2, ordinal);
      if (ordinal >= NumberOfFunctions) {
        NoteAddressProblem(result, "ordinal " + std::to_string(ordinal) + " of export name " + std::to_string(entry) +
                                       " is not below NumberOfFunctions (" + std::to_string(NumberOfFunctions) + ")");
      } else if (!ReadU32(functions, std::uint64_t{ordinal} * 4, addresses[static_cast<std::size_t>(entry)])) {
        NoteAddressProblem(result, "the export address table at RVA " + Hex(AddressOfFunctions) +
                                       " ends at the end of its section after " + Entries(functionsInSection) +
                                       ", before ordinal " + std::to_string(ordinal) + " of export name " +
                                       std::to_string(entry));
      }
    }
  }
  if (ordinalsInSection < nameCount)
    NoteAddressProblem(result, "the export ordinal table at RVA " + Hex(AddressOfNameOrdinals) +
                                   " ends at the end of its section after " + Entries(ordinalsInSection));
}

void Refuse(ExportReadResult& result, ExportReadStatus status, std::string problem) {
  result.status = status;
  result.problem = std::move(problem);
}

// Fills `result`; the names go to `target`, which may be `result.names`.
void ReadFromSource(const ImageSource& source, const NameTarget& target, CutTable cut, ExportReadResult& result) {
  const auto pastEnd = [](const char* what, std::uint64_t offset) {
    return std::string(what) + " at file offset " + Hex(offset) + " lies past the end of the file";
  };
  std::uint16_t dosSignature = 0;
  std::uint32_t e_lfanew = 0;
  if (!ReadU16At(source, 0, dosSignature) || dosSignature != kDosSignature)
    return Refuse(result, ExportReadStatus::NotWindowsExecutable, "no MZ signature at file offset 0");
  if (!ReadU32At(source, kOffsetOf_e_lfanew, e_lfanew))
    return Refuse(result, ExportReadStatus::NotWindowsExecutable, pastEnd("e_lfanew", kOffsetOf_e_lfanew));

  const std::uint64_t ntHeaders = e_lfanew;
  const std::uint64_t fileHeader = ntHeaders + 4;
  const std::uint64_t optionalHeader = fileHeader + kSizeOfFileHeader;
  std::uint32_t peSignature = 0;
  std::uint16_t NumberOfSections = 0, SizeOfOptionalHeader = 0, Magic = 0;
  if (!ReadU32At(source, ntHeaders, peSignature) || peSignature != kPeSignature)
    return Refuse(result, ExportReadStatus::NotWindowsExecutable, "no PE signature at file offset " + Hex(ntHeaders));
  if (!ReadU16At(source, fileHeader + kFileHeaderOffsetOf_NumberOfSections, NumberOfSections) ||
      !ReadU16At(source, fileHeader + kFileHeaderOffsetOf_SizeOfOptionalHeader, SizeOfOptionalHeader))
    return Refuse(result, ExportReadStatus::NotWindowsExecutable, pastEnd("file header", fileHeader));
  if (!ReadU16At(source, optionalHeader, Magic))
    return Refuse(result, ExportReadStatus::NotWindowsExecutable, pastEnd("optional header magic", optionalHeader));
  if (Magic == kPe32PlusMagic) return Refuse(result, ExportReadStatus::SixtyFourBit, "");
  if (Magic != kPe32Magic)
    return Refuse(result, ExportReadStatus::NotWindowsExecutable,
                  "optional header magic " + Hex(Magic) + " at file offset " + Hex(optionalHeader) +
                      " is neither PE32 (0x10B) nor PE32+ (0x20B)");

  // DataDirectory[0] sits at a fixed place; SizeOfOptionalHeader only says
  // where the section table starts.
  const std::uint64_t countAt = optionalHeader + kOptionalHeaderOffsetOf_NumberOfRvaAndSizes;
  const std::uint64_t exportEntryAt = optionalHeader + kOptionalHeaderOffsetOf_DataDirectory;
  std::uint32_t NumberOfRvaAndSizes = 0, exportDirectoryRva = 0;
  if (!ReadU32At(source, countAt, NumberOfRvaAndSizes))
    return Refuse(result, ExportReadStatus::Damaged, pastEnd("NumberOfRvaAndSizes", countAt));
  if (NumberOfRvaAndSizes == 0) return Refuse(result, ExportReadStatus::NoExportTable, "");
  if (!ReadU32At(source, exportEntryAt, exportDirectoryRva))
    return Refuse(result, ExportReadStatus::Damaged, pastEnd("export data directory entry", exportEntryAt));
  if (exportDirectoryRva == 0) return Refuse(result, ExportReadStatus::NoExportTable, "");

  const SectionMap map = ReadSectionMap(source, optionalHeader + SizeOfOptionalHeader, NumberOfSections);
  MappedRange directory;
  std::uint8_t directoryBytes[kSizeOfExportDirectory];
  if (!MapRva(map, exportDirectoryRva, kSizeOfExportDirectory, directory))
    return Refuse(result, ExportReadStatus::Damaged,
                  "export directory " + WhyUnmapped(map, exportDirectoryRva, kSizeOfExportDirectory));
  if (!ReadImageAt(source, directory.fileOffset, directoryBytes, sizeof directoryBytes))
    return Refuse(result, ExportReadStatus::Damaged,
                  "export directory at file offset " + Hex(directory.fileOffset) + " cannot be read");
  const ByteSpan directorySpan{directoryBytes, sizeof directoryBytes};
  std::uint32_t NumberOfNames = 0, AddressOfNames = 0;
  ReadU32(directorySpan, kExportOffsetOf_NumberOfFunctions, result.functionCount);
  ReadU32(directorySpan, kExportOffsetOf_NumberOfNames, NumberOfNames);
  ReadU32(directorySpan, kExportOffsetOf_AddressOfNames, AddressOfNames);
  if (NumberOfNames == 0) return Refuse(result, ExportReadStatus::NoNamedExports, "");

  MappedRange table;
  if (!MapRva(map, AddressOfNames, 4, table))
    return Refuse(result, ExportReadStatus::Damaged,
                  "export name pointer table " + WhyUnmapped(map, AddressOfNames, 4));
  result.NumberOfNames = NumberOfNames;
  // Only the entries that are there: a NumberOfNames of 0xFFFFFFFF reserves
  // nothing for entries past the section.
  const std::uint64_t inSection = std::min<std::uint64_t>(NumberOfNames, table.bytesToSectionEnd / 4);
  result.readableNameCount = inSection;
  if (inSection < NumberOfNames) {
    const bool atEndOfFile = table.fileOffset + table.bytesToSectionEnd == source.size;
    result.problem = "the export name pointer table at RVA " + Hex(AddressOfNames) + " ends at the end of " +
                     (atEndOfFile ? "the file" : "its section") + " after " + Entries(inSection);
    if (cut == CutTable::HandOverNothing) {
      result.status = ExportReadStatus::Ok;
      return;
    }
  }
  const TableWalk walk = ReadNames(source, map, inSection, table, target);
  result.nameCount = walk.given;
  if (walk.given == 0) {
    result.readableNameCount = 0;
    return Refuse(result, ExportReadStatus::Damaged,
                  "export name pointer table at file offset " + Hex(table.fileOffset) + " cannot be read");
  }
  if (target.withAddresses) ReadNameAddresses(source, map, directorySpan, walk.given, result);
  if (walk.pieceFailed) {
    // No header foretells this: the names before it may be out already.
    result.readableNameCount = walk.given;
    result.problem = "the export name pointer table at RVA " + Hex(AddressOfNames) + " cannot be read at file offset " +
                     Hex(walk.failedAt) + " after " + Entries(walk.given);
  }
  result.status = ExportReadStatus::Ok;
}

// A pipe or a device was read whole; what it gave may be no image at all,
// which is said as such: it has no file offsets to name.
std::string WhyNoImageCameFromStream(const ImageFile& file, const ImageSource& source) {
  if (!file.readWhole) return "";
  if (file.pastWholeReadLimit)
    return "it is a pipe or device that gave more than " + std::to_string(kWholeReadLimit / (1024 * 1024)) +
           " MiB, the most read whole from one";
  if (file.size == 0) return "it is a pipe or device that gave no bytes";
  std::uint16_t dosSignature = 0;
  if (!ReadU16At(source, 0, dosSignature) || dosSignature != kDosSignature)
    return "it is a pipe or device whose " + std::to_string(file.size) + (file.size == 1 ? " byte does" : " bytes do") +
           " not start with MZ";
  return "";
}

ExportReadResult ReadExportsOfOpenFile(const ImageFile& file, ExportNameSink sink, void* context, CutTable cut,
                                       bool withAddresses) {
  ExportReadResult result;
  const NameTarget target{sink == nullptr ? &result.names : nullptr, sink, context, withAddresses};
  const ImageSource source = FileImageSource(file);
  const std::string streamProblem = WhyNoImageCameFromStream(file, source);
  if (streamProblem.empty()) {
    ReadFromSource(source, target, cut, result);
  } else {
    Refuse(result, ExportReadStatus::NotWindowsExecutable, streamProblem);
  }
  return result;
}

ExportReadResult ReadExportsOfFile(const std::string& path, ExportNameSink sink, void* context, CutTable cut,
                                   bool withAddresses) {
  ImageFile file;
  int systemError = 0;
  if (!OpenImageFile(path, file, systemError)) return CannotOpenResult(systemError);
  ExportReadResult result = ReadExportsOfOpenFile(file, sink, context, cut, withAddresses);
  CloseImageFile(file);
  return result;
}

ExportReadResult ReadExportsOfMemory(const std::uint8_t* data, std::uint64_t size, bool withAddresses) {
  ExportReadResult result;
  ReadFromSource(MemoryImageSource(data, size), NameTarget{&result.names, nullptr, nullptr, withAddresses},
                 CutTable::HandOverWhatIsThere, result);
  return result;
}

}  // namespace

ExportReadResult ReadExportNameList(const std::string& path) {
  return ReadExportsOfFile(path, nullptr, nullptr, CutTable::HandOverWhatIsThere, false);
}

ExportReadResult ReadExportNameListWithAddresses(const std::string& path) {
  return ReadExportsOfFile(path, nullptr, nullptr, CutTable::HandOverWhatIsThere, true);
}

ExportReadResult StreamExportNames(const std::string& path, ExportNameSink sink, void* context, CutTable cut) {
  return ReadExportsOfFile(path, sink, context, cut, false);
}

ExportReadResult ReadExportNameListOfOpenFile(const ImageFile& file, bool withAddresses) {
  return ReadExportsOfOpenFile(file, nullptr, nullptr, CutTable::HandOverWhatIsThere, withAddresses);
}

ExportReadResult StreamExportNamesOfOpenFile(const ImageFile& file, ExportNameSink sink, void* context, CutTable cut) {
  return ReadExportsOfOpenFile(file, sink, context, cut, false);
}

ExportReadResult CannotOpenResult(int systemError) {
  ExportReadResult result;
  result.status = ExportReadStatus::CannotOpen;
  result.systemError = systemError;
  return result;
}

ExportReadResult ReadExportNameListFromMemory(const std::uint8_t* data, std::uint64_t size) {
  return ReadExportsOfMemory(data, size, false);
}

ExportReadResult ReadExportNameListWithAddressesFromMemory(const std::uint8_t* data, std::uint64_t size) {
  return ReadExportsOfMemory(data, size, true);
}

std::vector<std::string> ReadExportNames(const std::string& path) { return ReadExportNameList(path).names; }

bool DamagedPartWay(const ExportReadResult& result) {
  return result.status == ExportReadStatus::Ok && result.readableNameCount < result.NumberOfNames;
}

const char* ExportReadStatusText(ExportReadStatus status) {
  switch (status) {
    case ExportReadStatus::Ok:
      return "export names read";
    case ExportReadStatus::CannotOpen:
      return "cannot open the file";
    case ExportReadStatus::NotWindowsExecutable:
      return "not a Windows executable file";
    case ExportReadStatus::SixtyFourBit:
      return "a 64-bit library";
    case ExportReadStatus::NoExportTable:
      return "no export table";
    case ExportReadStatus::NoNamedExports:
      return "no named exports";
    case ExportReadStatus::Damaged:
      return "damaged";
  }
  return "unknown status";
}

std::string ExportReadReason(const ExportReadResult& result) {
  if (DamagedPartWay(result)) {
    const std::string counts = std::to_string(result.readableNameCount) + " of " +
                               std::to_string(result.NumberOfNames) + " export names";
    const bool handedOver = result.nameCount == result.readableNameCount;
    return "damaged: " + (handedOver ? "read " + counts : counts + " can be read") + "; " + result.problem;
  }
  switch (result.status) {
    case ExportReadStatus::NotWindowsExecutable:
    case ExportReadStatus::Damaged:
      return std::string(ExportReadStatusText(result.status)) + ": " + result.problem;
    case ExportReadStatus::SixtyFourBit:
      return "a 64-bit library (PE32+): Quarv programs are 32-bit and can call only 32-bit libraries";
    case ExportReadStatus::NoExportTable:
      return "no export table: the library exports no functions";
    case ExportReadStatus::NoNamedExports:
      if (result.functionCount == 0) return "its export table lists no functions";
      return "exports " + std::to_string(result.functionCount) +
             (result.functionCount == 1 ? " function" : " functions") + " by ordinal only; none has a name";
    default:
      return ExportReadStatusText(result.status);
  }
}

std::string WhyNoNamesToDeclare(const ExportReadResult& result) {
  switch (result.status) {
    case ExportReadStatus::Ok:
      return DamagedPartWay(result) ? ExportReadReason(result) : std::string();
    case ExportReadStatus::CannotOpen:
      if (result.systemError == 0) return ExportReadStatusText(result.status);
      return std::string(ExportReadStatusText(result.status)) + ": " + SystemErrorText(result.systemError);
    case ExportReadStatus::NoExportTable:
    case ExportReadStatus::NoNamedExports:
      return "nothing to declare: " + ExportReadReason(result);
    default:
      return ExportReadReason(result);
  }
}
