// The export reader's walk of the name pointer table: its entries, the
// names they point at, read through one cached block and the windows that
// start at a name, and how far a damaged table can be read.
//
// Decisions about damaged images:
// - The name pointer table ends where its section's extent ends; only the
//   entries that lie wholly inside it are read. A table that ends there
//   before entry NumberOfNames, or at a piece of it that cannot be read, is
//   damaged part way: the result is Ok, with the names before the damage,
//   and its problem says where the table stops and why. A stream that must
//   not hand over part of a table learns it before the first entry: the
//   headers show how many entries fit.
// - A name with no NUL before the end of its section's extent is the empty
//   string: a cut name would be a function the library does not export.
//
// Cost: the table is read in pieces of fixed size, the names through one
// block of 64 KiB that moves forward with them (a name that crosses its end
// is read again from a block that starts at the name); names that jump about
// get a small window each, grown only while the name goes on. The one cached
// block of names (NameCache) and the name windows that start small
// (ReadNameAt) stay with the section map's lookup (section_map.cpp), for
// they keep the figures of bench/run-reader-bench: the reader within 1.3x of
// a bare mmap-and-walk, its peak memory a small fraction of the file.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "byte_reader.h"
#include "export_walk.h"

namespace {

// Name reads: whole blocks while the names follow one another in the file,
// small windows where they jump about.
constexpr std::uint64_t kNameBlockSize = 64 * 1024;
constexpr std::uint64_t kScatteredNameWindow = 256;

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

// Points `name` at the name at file offset `offset` in the cache when its
// NUL is there too, before `limit`.
bool NameInCache(const NameCache& cache, std::uint64_t offset, std::uint64_t limit, std::string_view& name) {
  std::uint64_t nul = 0;
  if (!FindNulInCache(cache, offset, limit, nul)) return false;
  name = std::string_view(reinterpret_cast<const char*>(cache.bytes + (offset - cache.start)),
                          static_cast<std::size_t>(nul - offset));
  return true;
}

// The first window read for a name at `offset` that the cache does not end:
// a whole block when the name crosses the end of the last block (`held`) or
// follows soon after it, a small one when the names jump about.
std::uint64_t FirstNameWindow(const NameCache& cache, std::uint64_t offset, bool held) {
  if (held) return std::min(kNameBlockSize, cache.window * 2);
  if (cache.length > 0 && offset >= CacheEnd(cache) && offset - CacheEnd(cache) < kNameBlockSize) return kNameBlockSize;
  return kScatteredNameWindow;
}

enum class WindowedName { Found, Missing, LongerThanABlock };

// Reads windows that start at the name, each twice the last, up to a block.
WindowedName ReadNameThroughWindows(const ImageSource& source, NameCache& cache, std::uint64_t offset,
                                    std::uint64_t limit, std::uint64_t window, std::string_view& name) {
  for (;;) {
    if (!LoadNameWindow(source, cache, offset, window, limit)) return WindowedName::Missing;
    if (NameInCache(cache, offset, limit, name)) return WindowedName::Found;
    if (CacheEnd(cache) >= limit) return WindowedName::Missing;
    if (window >= kNameBlockSize) return WindowedName::LongerThanABlock;
    window *= 2;
  }
}

// A name longer than a block: find its end block by block, then read it
// whole into `longName`, so that a name without a NUL costs no more memory
// than a block.
bool ReadLongName(const ImageSource& source, NameCache& cache, std::uint64_t offset, std::uint64_t limit,
                  std::string& longName, std::string_view& name) {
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

// Points `name` (empty on entry) at the bytes of the name at file offset
// `offset`, which must end before file offset `limit`: in the cache, or in
// `longName` for a name longer than a block; valid until the next read.
// Returns whether its NUL was found; leaves it empty when the name has no NUL
// before `limit` or cannot be read.
bool ReadNameAt(const ImageSource& source, NameCache& cache, std::uint64_t offset, std::uint64_t limit,
                std::string& longName, std::string_view& name) {
  const bool held = offset >= cache.start && offset < CacheEnd(cache);
  if (held) {
    if (NameInCache(cache, offset, limit, name)) return true;
    if (CacheEnd(cache) >= limit) return false;
  }
  const WindowedName windowed = ReadNameThroughWindows(source, cache, offset, limit,
                                                       FirstNameWindow(cache, offset, held), name);
  if (windowed != WindowedName::LongerThanABlock) return windowed == WindowedName::Found;
  return ReadLongName(source, cache, offset, limit, longName, name);
}

// What the walk keeps from one name to the next.
struct NameReads {
  const ImageSource& source;
  NameCache& cache;
  RvaLookup lookup;
  // The names of a real library are distinct bytes of its file, so together,
  // NULs included, they are never longer than the file. Damaged tables whose
  // entries point at one long name over and over would otherwise copy and
  // scan it once per entry: the walk examines no more name bytes than the
  // file holds, and a name past that budget is empty.
  std::uint64_t nameBudget = 0;
  std::string longName;
};

// The name at `nameRva`; an unreadable name is the empty one, in its place.
std::string_view NameAtRva(NameReads& reads, std::uint32_t nameRva) {
  std::string_view name;
  MappedRange at;
  if (reads.nameBudget > 0 && MapRva(reads.lookup, nameRva, 1, at)) {
    const std::uint64_t limit = at.fileOffset + std::min(at.bytesToSectionEnd, reads.nameBudget);
    const bool ended = ReadNameAt(reads.source, reads.cache, at.fileOffset, limit, reads.longName, name);
    reads.nameBudget -= ended ? name.size() + 1 : limit - at.fileOffset;
  }
  return name;
}

void HandOver(const NameTarget& target, std::string_view name) {
  if (target.list != nullptr)
    target.list->emplace_back(name);
  else
    target.sink(target.context, name);
}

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
  NameReads reads{source, cache, RvaLookup{map, 0, 0, {}}, source.size, {}};
  std::uint8_t entries[kTableEntriesPerRead * 4];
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
      HandOver(target, NameAtRva(reads, nameRva));
      ++walk.given;
    }
  }
  return walk;
}

// The entries of the table at `table` that lie in its section: only those
// that are there, so a NumberOfNames of 0xFFFFFFFF reserves nothing for
// entries past the section. Where it stops short, the problem says so.
std::uint64_t EntriesInSection(const ImageSource& source, const ExportDirectory& directory, const MappedRange& table,
                               ExportReadResult& result) {
  const std::uint64_t inSection = std::min<std::uint64_t>(directory.NumberOfNames, table.bytesToSectionEnd / 4);
  result.readableNameCount = inSection;
  if (inSection < directory.NumberOfNames) {
    const bool atEndOfFile = table.fileOffset + table.bytesToSectionEnd == source.size;
    result.problem = "the export name pointer table at RVA " + HexUpper(directory.AddressOfNames) +
                     " ends at the end of " + (atEndOfFile ? "the file" : "its section") + " after " +
                     Entries(inSection);
  }
  return inSection;
}

// A piece of the table that could not be read after some names: no header
// foretells this, and the names before it may be out already.
void NoteUnreadablePiece(const ExportDirectory& directory, const TableWalk& walk, ExportReadResult& result) {
  result.readableNameCount = walk.given;
  result.problem = "the export name pointer table at RVA " + HexUpper(directory.AddressOfNames) +
                   " cannot be read at file offset " + HexUpper(walk.failedAt) + " after " + Entries(walk.given);
}

// Where the name pointer table starts; false, with the image refused, when
// there are no names or the first entry is not in a section.
bool FindNamePointerTable(const SectionMap& map, const ExportDirectory& directory, MappedRange& table,
                          ExportReadResult& result) {
  if (directory.NumberOfNames == 0) return Refuse(result, ExportReadStatus::NoNamedExports, "");
  if (!MapRva(map, directory.AddressOfNames, 4, table))
    return Refuse(result, ExportReadStatus::Damaged,
                  "export name pointer table " + WhyUnmapped(map, directory.AddressOfNames, 4));
  result.NumberOfNames = directory.NumberOfNames;
  return true;
}

}  // namespace

void ReadNamesOfDirectory(const ImageSource& source, const SectionMap& map, const ExportDirectory& directory,
                          const NameTarget& target, CutTable cut, ExportReadResult& result) {
  MappedRange table;
  if (!FindNamePointerTable(map, directory, table, result)) return;
  const std::uint64_t inSection = EntriesInSection(source, directory, table, result);
  if (inSection < directory.NumberOfNames && cut == CutTable::HandOverNothing) {
    result.status = ExportReadStatus::Ok;
    return;
  }
  const TableWalk walk = ReadNames(source, map, inSection, table, target);
  result.nameCount = walk.given;
  if (walk.given == 0) {
    result.readableNameCount = 0;
    Refuse(result, ExportReadStatus::Damaged,
           "export name pointer table at file offset " + HexUpper(table.fileOffset) + " cannot be read");
    return;
  }
  if (target.withAddresses) ReadNameAddresses(source, map, directory, walk.given, result);
  if (walk.pieceFailed) NoteUnreadablePiece(directory, walk, result);
  result.status = ExportReadStatus::Ok;
}
