// The named imports of an import library, read member by member from an
// `ar` archive of short import members (lib.exe, llvm-dlltool) or of COFF
// i386 objects (binutils' dlltool).
//
// Decisions about damaged input:
// - An archive is read whole or not at all: the first fault in its structure
//   or in one of its members refuses it (Damaged, no imports, no DLL names),
//   with the member's name, the file offset of its header, and what is
//   wrong. No list is made of part of an archive, for a member past the
//   fault may be an import that the list would then lack.
// - A member for a machine other than i386 refuses the archive as well
//   (NotI386): a 64-bit or other-machine library holds such members only.
// - The archive's own tables ("/", "//", "/<ECSYMBOLS>/", "/<HYBRIDMAP>/",
//   "/SYM64/") are skipped, but for the place and size of the long names
//   table. Member names serve only for messages, so a "/N" name is only
//   checked against the table's size, and read from it to name a member in
//   a problem.
// - A member's size must lie inside the file, and every offset its data
//   gives is relative to that data and must lie inside the member. The one
//   padding byte after an odd size is skipped, and so is one stray byte at
//   the file's end; any other bytes there too few for a header are a header
//   cut short.
// - A member that is neither a short import (version 0) nor a COFF object
//   (a known IMAGE_FILE_MACHINE_* value, its optional header inside it) is
//   damage: text, a bigobj, LLVM bitcode. A COFF object that imports nothing
//   (an import descriptor, a null thunk, dlltool's head, a plain object) is
//   skipped once its section table, symbol table, string table and sections'
//   data are found inside it. A section of uninitialized data has no bytes
//   in the file, so its size is not held against the member's; a string
//   table whose size field says less than 4 is empty, as LLVM reads it.
// - A named import whose name comes out empty, a short import type or name
//   type the format does not define, and a COFF import without a hint/name
//   entry or an ordinal are damage: none of them names a function.
//
// Cost: a file is never read whole (a pipe is, at open: image_file.h). The
// members are read through one block of 64 KiB that moves forward with them;
// a read that falls outside it reads a new block from the start of its
// member, or from the read itself when that lies farther into a member than
// a block reaches. The archive's symbol tables are never read. The symbol
// table of a COFF object is walked only when the object has an .idata$5
// section, and only the names of its external symbols there are read.
#include "import_library.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "byte_reader.h"
#include "pe_layout.h"

namespace {

// An archive member's header: ASCII fields, the name and size of which are read.
constexpr std::uint64_t kSizeOfMemberHeader = 60;
constexpr std::uint64_t kSizeOfMemberName = 16;
constexpr std::uint64_t kMemberHeaderOffsetOf_Size = 48;
constexpr std::uint64_t kSizeOfMemberSize = 10;
constexpr std::uint64_t kMemberHeaderOffsetOf_End = 58;
constexpr std::string_view kMemberHeaderEnd = "`\n";
// The archive's own tables, by member name.
constexpr std::string_view kLongNamesTableName = "//";
constexpr std::string_view kArchiveTableNames[] = {"/", "//", "/<ECSYMBOLS>/", "/<HYBRIDMAP>/", "/SYM64/"};

// A short import member: IMPORT_OBJECT_HEADER, then SizeOfData bytes of strings.
constexpr std::uint64_t kSizeOfShortImportHeader = 20;
constexpr std::uint64_t kShortImportOffsetOf_Sig2 = 2;
constexpr std::uint64_t kShortImportOffsetOf_Version = 4;
constexpr std::uint64_t kShortImportOffsetOf_Machine = 6;
constexpr std::uint64_t kShortImportOffsetOf_SizeOfData = 12;
constexpr std::uint64_t kShortImportOffsetOf_TypeInfo = 18;
constexpr std::uint16_t kShortImportSig2 = 0xFFFF;
// IMPORT_OBJECT_TYPE, bits 0-1 of the type info.
constexpr unsigned kImportCode = 0;
constexpr unsigned kImportConst = 2;
// IMPORT_OBJECT_NAME_TYPE, bits 2-4.
constexpr unsigned kImportOrdinal = 0;
constexpr unsigned kImportName = 1;
constexpr unsigned kImportNameNoPrefix = 2;
constexpr unsigned kImportNameUndecorate = 3;
constexpr unsigned kImportNameExportAs = 4;

// The sections of dlltool's members: an import's address table entry, where
// its __imp_ symbol is defined; its hint/name entry; the tail's DLL name;
// the jump stub of a function.
constexpr std::string_view kAddressSection = ".idata$5";
constexpr std::string_view kHintNameSection = ".idata$6";
constexpr std::string_view kDllNameSection = ".idata$7";
constexpr std::string_view kTextSection = ".text";
constexpr std::string_view kImportSymbolPrefix = "__imp_";

// The IMAGE_FILE_MACHINE_* values a COFF file header may hold (the PE format's
// and winnt.h's): a member whose first two bytes are none of them is no COFF
// object. The 64-bit ones give the reason its words.
constexpr std::uint16_t kKnownMachines[] = {
    0x014C, 0x0162, 0x0166, 0x0168, 0x0169, 0x0184, 0x01A2, 0x01A3, 0x01A6, 0x01A8, 0x01C0, 0x01C2,
    0x01C4, 0x01D3, 0x01F0, 0x01F1, 0x0200, 0x0266, 0x0284, 0x0366, 0x0466, 0x0520, 0x0CEF, 0x0EBC,
    0x5032, 0x5064, 0x5128, 0x6232, 0x6264, 0x8664, 0x9041, 0xA641, 0xA64E, 0xAA64, 0xC0EE,
};
constexpr std::uint16_t k64BitMachines[] = {0x0200, 0x0284, 0x5064, 0x6264, 0x8664, 0xA641, 0xA64E, 0xAA64};

// Reads go through one block of this size.
constexpr std::uint64_t kBlockSize = 64 * 1024;
// The most bytes of a long member name a message shows.
constexpr std::uint64_t kMostNameBytesShown = 256;

bool Holds(const std::uint16_t* first, const std::uint16_t* last, std::uint16_t value) {
  return std::find(first, last, value) != last;
}

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// Bytes quoted for a message: printable ASCII as it stands, every other byte
// (and the quote and backslash) as \xNN, so that no name from the file can
// play tricks on a terminal.
std::string Quoted(std::string_view bytes) {
  std::string text = "\"";
  for (const char byte : bytes) {
    const unsigned char value = static_cast<unsigned char>(byte);
    if (value >= 0x20 && value < 0x7F && byte != '"' && byte != '\\') {
      text += byte;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", value);
      text += escaped;
    }
  }
  return text + "\"";
}

std::string Bytes(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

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
const std::uint8_t* BytesAt(BlockReader& reader, std::uint64_t offset, std::uint64_t count) {
  const std::uint64_t fileSize = reader.source->size;
  if (count > kBlockSize || offset > fileSize || count > fileSize - offset) return nullptr;
  if (offset >= reader.start && offset - reader.start <= reader.held && count <= reader.held - (offset - reader.start))
    return reader.bytes.data() + (offset - reader.start);
  std::uint64_t start = offset;
  if (reader.anchor <= offset && offset - reader.anchor <= kBlockSize - count) start = reader.anchor;
  const std::uint64_t held = std::min(kBlockSize, fileSize - start);
  reader.bytes.resize(static_cast<std::size_t>(std::min(kBlockSize, fileSize)));
  reader.held = 0;
  if (!ReadImageAt(*reader.source, start, reader.bytes.data(), static_cast<std::size_t>(held))) return nullptr;
  reader.start = start;
  reader.held = held;
  return reader.bytes.data() + (offset - start);
}

enum class StringRead { Found, NoNul, Unreadable };

// The string at file offset `from` up to its NUL, which must come before
// `end`. The NUL is found first, so that a string without one is never
// copied.
StringRead ReadString(BlockReader& reader, std::uint64_t from, std::uint64_t end, std::string& text) {
  text.clear();
  std::uint64_t length = 0;
  bool found = false;
  for (std::uint64_t scan = from; scan < end && !found;) {
    const std::uint64_t piece = std::min(end - scan, kBlockSize);
    const std::uint8_t* bytes = BytesAt(reader, scan, piece);
    if (bytes == nullptr) return StringRead::Unreadable;
    const void* nul = std::memchr(bytes, 0, static_cast<std::size_t>(piece));
    if (nul != nullptr) {
      length = scan - from + static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(nul) - bytes);
      found = true;
    }
    scan += piece;
  }
  if (!found) return StringRead::NoNul;
  text.resize(static_cast<std::size_t>(length));
  for (std::uint64_t copied = 0; copied < length;) {
    const std::uint64_t piece = std::min(length - copied, kBlockSize);
    const std::uint8_t* bytes = BytesAt(reader, from + copied, piece);
    if (bytes == nullptr) return StringRead::Unreadable;
    std::memcpy(&text[static_cast<std::size_t>(copied)], bytes, static_cast<std::size_t>(piece));
    copied += piece;
  }
  return StringRead::Found;
}

struct Member {
  std::uint64_t header = 0;  // file offset of its header
  std::uint64_t data = 0;    // file offset of its data
  std::uint64_t size = 0;
  std::string nameField;  // the header's name, its padding spaces cut
};

struct Walk {
  BlockReader reader;
  ImportLibraryRead* read = nullptr;
  bool hasLongNames = false;
  std::uint64_t longNamesData = 0;  // file offset of the long names table's data
  std::uint64_t longNamesSize = 0;
  std::vector<LibraryImport> imports;  // in archive order, repeats and all
  std::set<std::string> dllNamesSeen;
};

// Refuses the archive with `problem`; false, for a check to return.
bool Refuse(Walk& walk, ImportLibraryStatus status, std::string problem) {
  walk.read->status = status;
  walk.read->problem = std::move(problem);
  return false;
}

bool IsLongNameReference(std::string_view name) {
  return name.size() > 1 && name[0] == '/' &&
         std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The member's name as its tools give it: a "/N" name read from the long
// names table (GNU ends it with "/\n", Microsoft with a NUL), a GNU name
// without its closing '/'.
std::string MemberName(Walk& walk, const Member& member) {
  std::string name = member.nameField;
  if (IsLongNameReference(name)) {
    const std::uint64_t offset = std::strtoull(name.c_str() + 1, nullptr, 10);
    if (offset >= walk.longNamesSize) return name;
    const std::uint64_t count = std::min(kMostNameBytesShown, walk.longNamesSize - offset);
    const std::uint8_t* bytes = BytesAt(walk.reader, walk.longNamesData + offset, count);
    if (bytes == nullptr) return name;
    name.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(count));
    const std::size_t end = name.find_first_of(std::string_view("\n\0", 2));
    if (end != std::string::npos) name.resize(end);
  }
  if (name.size() > 1 && name.back() == '/') name.pop_back();
  return name;
}

std::string MemberAt(Walk& walk, const Member& member) {
  return "member " + Quoted(MemberName(walk, member)) + " at offset " + Hex(member.header);
}

bool RefuseMember(Walk& walk, const Member& member, std::string why) {
  return Refuse(walk, ImportLibraryStatus::Damaged, MemberAt(walk, member) + ": " + why);
}

bool Unreadable(Walk& walk, const Member& member, std::uint64_t offset) {
  return RefuseMember(walk, member, "the file cannot be read at offset " + Hex(offset));
}

bool RefuseMachine(Walk& walk, const Member& member, const char* what, std::uint16_t machine) {
  walk.read->machine = machine;
  return Refuse(walk, ImportLibraryStatus::NotI386,
                MemberAt(walk, member) + ": " + what + " for machine " + Hex(machine) + ", not i386");
}

void AddDllName(Walk& walk, const std::string& name) {
  if (!name.empty() && walk.dllNamesSeen.insert(name).second) walk.read->dllNames.push_back(name);
}

std::string RunsPast(const Member& member) { return " runs past the member's " + Bytes(member.size); }

// A symbol without one leading '?', '@' or '_'.
std::string WithoutPrefix(const std::string& symbol) {
  const bool prefixed = !symbol.empty() && (symbol[0] == '?' || symbol[0] == '@' || symbol[0] == '_');
  return prefixed ? symbol.substr(1) : symbol;
}

// The export name that a short import's name type makes of its symbol (the
// name types ORDINAL and EXPORTAS take none from it).
std::string ShortImportName(unsigned nameType, const std::string& symbol) {
  switch (nameType) {
    case kImportName:
      return symbol;
    case kImportNameNoPrefix:
      return WithoutPrefix(symbol);
    case kImportNameUndecorate: {
      const std::string name = WithoutPrefix(symbol);
      return name.substr(0, name.find('@'));
    }
    default:
      return "";
  }
}

bool ReadShortImport(Walk& walk, const Member& member, const std::uint8_t* header) {
  const ByteSpan span{header, kSizeOfShortImportHeader};
  std::uint16_t machine = 0, typeInfo = 0;
  std::uint32_t sizeOfData = 0;
  ReadU16(span, kShortImportOffsetOf_Machine, machine);
  ReadU32(span, kShortImportOffsetOf_SizeOfData, sizeOfData);
  ReadU16(span, kShortImportOffsetOf_TypeInfo, typeInfo);
  if (machine != kMachineI386) return RefuseMachine(walk, member, "a short import", machine);
  const unsigned type = typeInfo & 0x3u;
  const unsigned nameType = (typeInfo >> 2) & 0x7u;
  if (type > kImportConst) return RefuseMember(walk, member, "its import type " + std::to_string(type) + " is unknown");
  if (nameType > kImportNameExportAs)
    return RefuseMember(walk, member, "its import name type " + std::to_string(nameType) + " is unknown");
  if (sizeOfData > member.size - kSizeOfShortImportHeader)
    return RefuseMember(walk, member, "its strings (SizeOfData " + std::to_string(sizeOfData) + ")" + RunsPast(member));

  const std::uint64_t stringsEnd = member.data + kSizeOfShortImportHeader + sizeOfData;
  std::uint64_t next = member.data + kSizeOfShortImportHeader;
  std::string strings[3];  // the symbol, the DLL name, the name it is exported as
  const char* const what[3] = {"symbol", "DLL name", "export name"};
  const int count = nameType == kImportNameExportAs ? 3 : 2;
  for (int i = 0; i < count; ++i) {
    const StringRead got = ReadString(walk.reader, next, stringsEnd, strings[i]);
    if (got == StringRead::Unreadable) return Unreadable(walk, member, next);
    if (got == StringRead::NoNul)
      return RefuseMember(walk, member,
                          std::string("its ") + what[i] + " runs past SizeOfData (" + Bytes(sizeOfData) + ")");
    next += strings[i].size() + 1;
  }
  AddDllName(walk, strings[1]);
  if (nameType == kImportOrdinal) {
    ++walk.read->ordinalOnlyCount;
    return true;
  }
  LibraryImport import;
  import.name = nameType == kImportNameExportAs ? strings[2] : ShortImportName(nameType, strings[0]);
  import.symbol = strings[0];
  import.kind = type == kImportCode ? ImportKind::Code : ImportKind::Data;
  if (import.name.empty())
    return RefuseMember(walk, member, "its import of symbol " + Quoted(import.symbol) + " has an empty name");
  walk.imports.push_back(std::move(import));
  return true;
}

struct CoffSection {
  std::uint16_t number = 0;  // 1-based, as symbols name it
  char name[kSizeOfSectionName] = {};
  std::uint32_t SizeOfRawData = 0;
  std::uint32_t PointerToRawData = 0;  // from the member's data
  std::uint16_t NumberOfRelocations = 0;
};

bool Named(const CoffSection& section, std::string_view name) {
  return name.size() <= kSizeOfSectionName && std::memcmp(section.name, name.data(), name.size()) == 0 &&
         (name.size() == kSizeOfSectionName || section.name[name.size()] == '\0');
}

std::string SectionText(const CoffSection& section) {
  const std::string_view name(section.name, kSizeOfSectionName);
  return "section " + std::to_string(section.number) + " " + Quoted(name.substr(0, name.find('\0')));
}

// What a COFF object holds that tells an import: its sections of the
// import's parts, and where its symbols and their names are.
struct CoffObject {
  std::vector<CoffSection> addressSections;  // .idata$5, usually one
  bool hasHintName = false;
  CoffSection hintName;  // the first .idata$6
  bool hasDllName = false;
  CoffSection dllName;            // the first .idata$7 without relocations, with data
  bool hasCode = false;           // a .text section with data: a jump stub
  std::uint64_t symbolTable = 0;  // file offsets
  std::uint32_t NumberOfSymbols = 0;
  std::uint64_t stringTable = 0;
  std::uint64_t stringTableSize = 0;  // 4 at least: its size field
};

bool ReadSectionTable(Walk& walk, const Member& member, const std::uint8_t* fileHeader, CoffObject& object) {
  const ByteSpan span{fileHeader, kSizeOfFileHeader};
  std::uint16_t numberOfSections = 0, sizeOfOptionalHeader = 0;
  ReadU16(span, kFileHeaderOffsetOf_NumberOfSections, numberOfSections);
  ReadU16(span, kFileHeaderOffsetOf_SizeOfOptionalHeader, sizeOfOptionalHeader);
  const std::uint64_t table = kSizeOfFileHeader + sizeOfOptionalHeader;
  if (numberOfSections * kSizeOfSectionHeader > member.size - table)
    return RefuseMember(walk, member,
                        "its section table (" + std::to_string(numberOfSections) + " sections at offset " + Hex(table) +
                            " of the member)" + RunsPast(member));
  for (std::uint16_t i = 0; i < numberOfSections; ++i) {
    const std::uint64_t at = member.data + table + i * kSizeOfSectionHeader;
    const std::uint8_t* header = BytesAt(walk.reader, at, kSizeOfSectionHeader);
    if (header == nullptr) return Unreadable(walk, member, at);
    const ByteSpan fields{header, kSizeOfSectionHeader};
    CoffSection section;
    section.number = static_cast<std::uint16_t>(i + 1);
    std::memcpy(section.name, header, kSizeOfSectionName);
    std::uint32_t characteristics = 0;
    ReadU32(fields, kSectionOffsetOf_SizeOfRawData, section.SizeOfRawData);
    ReadU32(fields, kSectionOffsetOf_PointerToRawData, section.PointerToRawData);
    ReadU16(fields, kSectionOffsetOf_NumberOfRelocations, section.NumberOfRelocations);
    ReadU32(fields, kSectionOffsetOf_Characteristics, characteristics);
    const bool inFile = section.SizeOfRawData > 0 && (characteristics & kUninitializedDataSection) == 0;
    if (inFile &&
        (section.PointerToRawData > member.size || section.SizeOfRawData > member.size - section.PointerToRawData))
      return RefuseMember(walk, member,
                          "the data of its " + SectionText(section) + " (" + Bytes(section.SizeOfRawData) +
                              " at offset " + Hex(section.PointerToRawData) + " of the member)" + RunsPast(member));
    if (!inFile) section.SizeOfRawData = 0;
    if (Named(section, kAddressSection)) {
      object.addressSections.push_back(section);
    } else if (Named(section, kHintNameSection) && !object.hasHintName) {
      object.hasHintName = true;
      object.hintName = section;
    } else if (Named(section, kDllNameSection) && !object.hasDllName && section.NumberOfRelocations == 0 &&
               section.SizeOfRawData > 0) {
      object.hasDllName = true;
      object.dllName = section;
    } else if (Named(section, kTextSection) && section.SizeOfRawData > 0) {
      object.hasCode = true;
    }
  }
  return true;
}

bool FindSymbolTable(Walk& walk, const Member& member, const std::uint8_t* fileHeader, CoffObject& object) {
  const ByteSpan span{fileHeader, kSizeOfFileHeader};
  std::uint32_t pointerToSymbolTable = 0;
  ReadU32(span, kFileHeaderOffsetOf_PointerToSymbolTable, pointerToSymbolTable);
  ReadU32(span, kFileHeaderOffsetOf_NumberOfSymbols, object.NumberOfSymbols);
  if (object.NumberOfSymbols == 0) return true;
  const std::uint64_t symbolsSize = object.NumberOfSymbols * kSizeOfSymbol;
  if (pointerToSymbolTable > member.size || symbolsSize > member.size - pointerToSymbolTable)
    return RefuseMember(walk, member,
                        "its symbol table (" + std::to_string(object.NumberOfSymbols) + " symbols at offset " +
                            Hex(pointerToSymbolTable) + " of the member)" + RunsPast(member));
  const std::uint64_t stringTable = pointerToSymbolTable + symbolsSize;
  std::uint32_t stringTableSize = 0;
  const std::uint8_t* sizeField = member.size - stringTable >= 4 ? BytesAt(walk.reader, member.data + stringTable, 4)
                                                                 : nullptr;
  if (sizeField != nullptr) ReadU32(ByteSpan{sizeField, 4}, 0, stringTableSize);
  if (sizeField == nullptr || stringTableSize > member.size - stringTable)
    return RefuseMember(walk, member,
                        "its string table (at offset " + Hex(stringTable) + " of the member" +
                            (sizeField == nullptr ? std::string(")") : ", " + Bytes(stringTableSize) + ")") +
                            RunsPast(member));
  object.symbolTable = member.data + pointerToSymbolTable;
  object.stringTable = member.data + stringTable;
  object.stringTableSize = std::max<std::uint64_t>(stringTableSize, 4);
  return true;
}

// The name of the first external symbol defined in an .idata$5 section that
// starts with "__imp_", and that section; an empty name when there is none.
bool FindImportSymbol(Walk& walk, const Member& member, const CoffObject& object, std::string& name,
                      CoffSection& section) {
  name.clear();
  for (std::uint64_t i = 0; i < object.NumberOfSymbols; ++i) {
    const std::uint64_t at = object.symbolTable + i * kSizeOfSymbol;
    const std::uint8_t* symbol = BytesAt(walk.reader, at, kSizeOfSymbol);
    if (symbol == nullptr) return Unreadable(walk, member, at);
    const ByteSpan fields{symbol, kSizeOfSymbol};
    std::uint16_t sectionNumber = 0;
    ReadU16(fields, kSymbolOffsetOf_SectionNumber, sectionNumber);
    const std::uint8_t storageClass = symbol[kSymbolOffsetOf_StorageClass];
    const std::uint8_t auxSymbols = symbol[kSymbolOffsetOf_NumberOfAuxSymbols];
    const auto in = std::find_if(object.addressSections.begin(), object.addressSections.end(),
                                 [&](const CoffSection& s) { return s.number == sectionNumber; });
    if (storageClass == kExternalStorageClass && in != object.addressSections.end()) {
      std::uint32_t zeroes = 0, offset = 0;
      ReadU32(fields, 0, zeroes);
      ReadU32(fields, 4, offset);
      std::string symbolName;
      if (zeroes != 0) {
        const std::string_view shortName(reinterpret_cast<const char*>(symbol), 8);
        symbolName = shortName.substr(0, shortName.find('\0'));
      } else {
        const std::string where = "the name of its symbol " + std::to_string(i) + " (at offset " + Hex(offset) +
                                  " of the string table of " + Bytes(object.stringTableSize) + ")";
        if (offset < 4 || offset >= object.stringTableSize)
          return RefuseMember(walk, member, where + " lies outside the string table");
        const std::uint64_t from = object.stringTable + offset;
        const StringRead got = ReadString(walk.reader, from, object.stringTable + object.stringTableSize, symbolName);
        if (got == StringRead::Unreadable) return Unreadable(walk, member, from);
        if (got == StringRead::NoNul) return RefuseMember(walk, member, where + " has no NUL before the table's end");
      }
      if (symbolName.size() > kImportSymbolPrefix.size() &&
          symbolName.compare(0, kImportSymbolPrefix.size(), kImportSymbolPrefix) == 0) {
        name = std::move(symbolName);
        section = *in;
        return true;
      }
    }
    i += auxSymbols;
  }
  return true;
}

bool ReadCoffImport(Walk& walk, const Member& member, const CoffObject& object, const std::string& symbolName,
                    const CoffSection& addressSection) {
  LibraryImport import;
  import.symbol = symbolName.substr(kImportSymbolPrefix.size());
  import.kind = object.hasCode ? ImportKind::Code : ImportKind::Data;
  const std::string ofImport = "its import " + Quoted(symbolName);
  if (object.hasHintName && object.hintName.SizeOfRawData > 0) {
    const CoffSection& hintName = object.hintName;
    // The name follows the 2-byte hint, inside the section's data.
    const std::uint64_t end = member.data + hintName.PointerToRawData + hintName.SizeOfRawData;
    const std::uint64_t from = std::min(end, member.data + hintName.PointerToRawData + 2);
    const StringRead got = ReadString(walk.reader, from, end, import.name);
    if (got == StringRead::Unreadable) return Unreadable(walk, member, from);
    if (got == StringRead::NoNul)
      return RefuseMember(walk, member,
                          "the hint/name entry of " + ofImport + " in its " + SectionText(hintName) + " (" +
                              Bytes(hintName.SizeOfRawData) + ") has no NUL");
    if (import.name.empty())
      return RefuseMember(walk, member,
                          "the hint/name entry of " + ofImport + " in its " + SectionText(hintName) +
                              " holds an empty name");
    walk.imports.push_back(std::move(import));
    return true;
  }
  std::uint32_t entry = 0;
  if (addressSection.SizeOfRawData == 4) {
    const std::uint64_t at = member.data + addressSection.PointerToRawData;
    const std::uint8_t* bytes = BytesAt(walk.reader, at, 4);
    if (bytes == nullptr) return Unreadable(walk, member, at);
    ReadU32(ByteSpan{bytes, 4}, 0, entry);
  }
  if ((entry & kImportByOrdinal) == 0)
    return RefuseMember(walk, member,
                        ofImport + " has neither a hint/name entry in .idata$6 nor an ordinal in its " +
                            SectionText(addressSection));
  ++walk.read->ordinalOnlyCount;
  return true;
}

bool ReadCoffObject(Walk& walk, const Member& member, const std::uint8_t* fileHeader) {
  std::uint16_t machine = 0;
  ReadU16(ByteSpan{fileHeader, kSizeOfFileHeader}, kFileHeaderOffsetOf_Machine, machine);
  if (machine != kMachineI386) return RefuseMachine(walk, member, "a COFF object", machine);
  CoffObject object;
  if (!ReadSectionTable(walk, member, fileHeader, object) || !FindSymbolTable(walk, member, fileHeader, object))
    return false;
  std::string symbolName;
  CoffSection addressSection;
  if (!object.addressSections.empty() && !FindImportSymbol(walk, member, object, symbolName, addressSection))
    return false;
  if (!symbolName.empty()) return ReadCoffImport(walk, member, object, symbolName, addressSection);
  if (object.hasDllName) {
    // dlltool's tail: the DLL's name, ended by a NUL inside the section.
    const std::uint64_t from = member.data + object.dllName.PointerToRawData;
    std::string dllName;
    const StringRead got = ReadString(walk.reader, from, from + object.dllName.SizeOfRawData, dllName);
    if (got == StringRead::Unreadable) return Unreadable(walk, member, from);
    if (got == StringRead::Found) AddDllName(walk, dllName);
  }
  return true;
}

bool ReadMemberData(Walk& walk, const Member& member) {
  // A copy: the block moves with the reads that follow.
  std::uint8_t header[kSizeOfShortImportHeader] = {};
  const std::uint64_t headerSize = std::min(member.size, kSizeOfShortImportHeader);
  const std::uint8_t* bytes = BytesAt(walk.reader, member.data, headerSize);
  if (bytes == nullptr) return Unreadable(walk, member, member.data);
  std::memcpy(header, bytes, static_cast<std::size_t>(headerSize));
  const ByteSpan span{header, headerSize};
  std::uint16_t sig1 = 0xFFFF, sig2 = 0, version = 0xFFFF, sizeOfOptionalHeader = 0;
  ReadU16(span, 0, sig1);
  ReadU16(span, kShortImportOffsetOf_Sig2, sig2);
  ReadU16(span, kShortImportOffsetOf_Version, version);
  if (sig1 == 0 && sig2 == kShortImportSig2 && version == 0) {
    if (member.size < kSizeOfShortImportHeader)
      return RefuseMember(walk, member, "its short import header of 20 bytes" + RunsPast(member));
    return ReadShortImport(walk, member, header);
  }
  ReadU16(span, kFileHeaderOffsetOf_SizeOfOptionalHeader, sizeOfOptionalHeader);
  const bool coff = member.size >= kSizeOfFileHeader &&
                    Holds(std::begin(kKnownMachines), std::end(kKnownMachines), sig1) &&
                    sizeOfOptionalHeader <= member.size - kSizeOfFileHeader;
  if (!coff) return RefuseMember(walk, member, "neither a COFF i386 object nor a short import");
  return ReadCoffObject(walk, member, header);
}

// Reads the member whose header is at `at` and moves `at` past it.
bool ReadMember(Walk& walk, std::uint64_t& at) {
  const std::uint64_t fileSize = walk.reader.source->size;
  const std::string headerAt = "member header at offset " + Hex(at);
  if (fileSize - at < kSizeOfMemberHeader)
    return Refuse(walk, ImportLibraryStatus::Damaged,
                  headerAt + ": only " + Bytes(fileSize - at) + " of its 60 are in the file");
  walk.reader.anchor = at;
  const std::uint8_t* bytes = BytesAt(walk.reader, at, kSizeOfMemberHeader);
  if (bytes == nullptr) return Refuse(walk, ImportLibraryStatus::Damaged, headerAt + ": the file cannot be read there");
  // A copy: naming the member in a message may move the block.
  char text[kSizeOfMemberHeader];
  std::memcpy(text, bytes, sizeof text);
  const std::string_view end(text + kMemberHeaderOffsetOf_End, kMemberHeaderEnd.size());
  if (end != kMemberHeaderEnd)
    return Refuse(walk, ImportLibraryStatus::Damaged,
                  headerAt + ": it ends in " + Quoted(end) + ", not " + Quoted(kMemberHeaderEnd));

  Member member;
  member.header = at;
  member.data = at + kSizeOfMemberHeader;
  const std::string_view nameField(text, kSizeOfMemberName);
  member.nameField = nameField.substr(0, nameField.find_last_not_of(' ') + 1);
  if (IsLongNameReference(member.nameField)) {
    // At most 15 digits: the offset always fits.
    const std::uint64_t offset = std::strtoull(member.nameField.c_str() + 1, nullptr, 10);
    if (!walk.hasLongNames)
      return Refuse(walk, ImportLibraryStatus::Damaged,
                    headerAt + ": its name " + Quoted(member.nameField) + " points into a long names table (\"//\")" +
                        " that no member before it holds");
    if (offset >= walk.longNamesSize)
      return Refuse(walk, ImportLibraryStatus::Damaged,
                    headerAt + ": its name " + Quoted(member.nameField) + " points past the end of the long names " +
                        "table (" + Bytes(walk.longNamesSize) + ")");
  }

  const std::string_view sizeField(text + kMemberHeaderOffsetOf_Size, kSizeOfMemberSize);
  const std::size_t digits = std::min(sizeField.find_first_not_of("0123456789"), sizeField.size());
  if (digits == 0 || sizeField.find_first_not_of(' ', digits) != std::string_view::npos)
    return RefuseMember(walk, member,
                        "its size " + Quoted(sizeField.substr(0, sizeField.find_last_not_of(' ') + 1)) +
                            " is not a decimal number");
  member.size = std::strtoull(std::string(sizeField.substr(0, digits)).c_str(), nullptr, 10);
  if (member.size > fileSize - member.data)
    return RefuseMember(walk, member,
                        "its " + Bytes(member.size) + " run past the end of the file, " +
                            Bytes(fileSize - member.data) + " after its header");
  // The padding byte after an odd size may be missing at the file's end.
  at = std::min(fileSize, member.data + member.size + (member.size & 1));

  const auto* table = std::find(std::begin(kArchiveTableNames), std::end(kArchiveTableNames), member.nameField);
  if (table != std::end(kArchiveTableNames)) {
    if (member.nameField == kLongNamesTableName) {
      walk.hasLongNames = true;
      walk.longNamesData = member.data;
      walk.longNamesSize = member.size;
    }
    return true;
  }
  ++walk.read->memberCount;
  return ReadMemberData(walk, member);
}

// The imports in byte order of their names, each name once: the first
// member's symbol, and data when any member says so.
std::vector<LibraryImport> SortedWithoutRepeats(std::vector<LibraryImport> imports) {
  std::stable_sort(imports.begin(), imports.end(),
                   [](const LibraryImport& a, const LibraryImport& b) { return a.name < b.name; });
  std::vector<LibraryImport> unique;
  unique.reserve(imports.size());
  for (LibraryImport& import : imports) {
    if (!unique.empty() && unique.back().name == import.name) {
      if (import.kind == ImportKind::Data) unique.back().kind = ImportKind::Data;
    } else {
      unique.push_back(std::move(import));
    }
  }
  return unique;
}

}  // namespace

bool StartsAsArchive(const ImageSource& source) {
  char signature[kArchiveSignatureSize];
  return ReadImageAt(source, 0, signature, sizeof signature) &&
         std::memcmp(signature, kArchiveSignature, kArchiveSignatureSize) == 0;
}

ImportLibraryRead ReadImportLibrary(const ImageSource& source) {
  ImportLibraryRead read;
  Walk walk;
  walk.reader.source = &source;
  walk.read = &read;
  bool whole = StartsAsArchive(source);
  if (!whole)
    Refuse(walk, ImportLibraryStatus::Damaged,
           "archive signature at offset 0x0: the file does not start with " + Quoted(kArchiveSignature));
  for (std::uint64_t at = kArchiveSignatureSize; whole && at < source.size;) {
    // A stray padding byte may end the file.
    if (source.size - at == 1) break;
    whole = ReadMember(walk, at);
  }
  if (!whole) {
    read.dllNames.clear();
    read.ordinalOnlyCount = 0;
    return read;
  }
  read.imports = SortedWithoutRepeats(std::move(walk.imports));
  read.status = !read.imports.empty()       ? ImportLibraryStatus::Ok
                : read.ordinalOnlyCount > 0 ? ImportLibraryStatus::OrdinalsOnly
                                            : ImportLibraryStatus::NoImports;
  return read;
}

ImportLibraryRead ReadImportLibraryFromMemory(const std::uint8_t* data, std::uint64_t size) {
  return ReadImportLibrary(MemoryImageSource(data, size));
}

std::string ImportLibraryReason(const ImportLibraryRead& read) {
  switch (read.status) {
    case ImportLibraryStatus::Ok:
      return "";
    case ImportLibraryStatus::NoImports:
      return "an archive with no import member: not an import library";
    case ImportLibraryStatus::OrdinalsOnly:
      return "imports " + std::to_string(read.ordinalOnlyCount) +
             (read.ordinalOnlyCount == 1 ? " function" : " functions") + " by ordinal only; none has a name";
    case ImportLibraryStatus::NotI386:
      if (Holds(std::begin(k64BitMachines), std::end(k64BitMachines), read.machine))
        return "a 64-bit import library (machine " + Hex(read.machine) +
               "): Quarv programs are 32-bit and can call only 32-bit libraries";
      return "an import library for machine " + Hex(read.machine) +
             ", not i386: Quarv programs are 32-bit x86 and can call only x86 libraries";
    case ImportLibraryStatus::Damaged:
      return "damaged import library: " + read.problem;
  }
  return "";
}
