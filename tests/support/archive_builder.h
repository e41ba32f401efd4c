// Builds small import libraries in memory for tests: `ar` archives of short
// import members and of COFF objects shaped as binutils' dlltool makes them.
//
// A test builds good members, puts them in an archive, and then damages one
// field where it wants: the archive records the file offset of every member
// header and member data, and a COFF object the offsets of its fields inside
// the member, so that a damaged case is one Put32 or PutText.
//
//   Archive archive = BuildArchive({{"a.o", ShortImportMember({"_Beep@8"})},
//                                   {"b.o", BuildCoffObject(DlltoolTail("B.dll")).bytes}});
//   Put16(archive.bytes, archive.data[0] + kShortImportMachineOffset, 0x8664);
//
// An archive starts with an empty symbol table ("/"; two of them in the
// Microsoft form), then the long names table ("//") when a name is longer
// than 15 bytes, then the members in order, each padded to an even offset.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where IMPORT_OBJECT_HEADER's fields lie inside a short import member.
inline constexpr std::uint64_t kShortImportVersionOffset = 4;
inline constexpr std::uint64_t kShortImportMachineOffset = 6;
inline constexpr std::uint64_t kShortImportSizeOfDataOffset = 12;
inline constexpr std::uint64_t kShortImportTypeInfoOffset = 18;
inline constexpr std::uint64_t kShortImportStringsOffset = 20;

// Where a member header's fields lie from its start.
inline constexpr std::uint64_t kMemberNameOffset = 0;
inline constexpr std::uint64_t kMemberSizeOffset = 48;
inline constexpr std::uint64_t kMemberEndOffset = 58;
inline constexpr std::uint64_t kMemberHeaderSize = 60;

// IMPORT_OBJECT_TYPE and IMPORT_OBJECT_NAME_TYPE.
enum class ShortImportType : std::uint16_t { Code = 0, Data = 1, Const = 2 };
enum class ShortImportNameType : std::uint16_t { Ordinal = 0, Name = 1, NoPrefix = 2, Undecorate = 3, ExportAs = 4 };

struct ShortImport {
  std::string symbol;  // "_Beep@8"
  std::string dll = "Imports.dll";
  ShortImportType type = ShortImportType::Code;
  ShortImportNameType nameType = ShortImportNameType::Name;
  std::string exportAs;  // the third string, written only for ExportAs
  std::uint16_t ordinalOrHint = 0;
  std::uint16_t machine = 0x14C;
};

std::vector<std::uint8_t> ShortImportMember(const ShortImport& import);

struct CoffSectionContents {
  std::string name;  // at most 8 bytes
  std::vector<std::uint8_t> data;
  std::uint16_t relocations = 0;  // that many zeroed 10-byte records follow the sections' data
  std::uint32_t characteristics = 0;
};

struct CoffSymbolEntry {
  std::string name;               // more than 8 bytes go to the string table
  std::int16_t section = 0;       // 1-based; 0 undefined
  std::uint8_t storageClass = 2;  // IMAGE_SYM_CLASS_EXTERNAL
};

struct CoffObjectContents {
  std::uint16_t machine = 0x14C;
  std::vector<CoffSectionContents> sections;
  std::vector<CoffSymbolEntry> symbols;
};

// Offsets inside the object (the member's data) of the fields a test may break.
struct CoffOffsets {
  std::uint64_t NumberOfSections = 2;
  std::uint64_t PointerToSymbolTable = 8;
  std::uint64_t NumberOfSymbols = 12;
  std::uint64_t sectionTable = 20;
  std::vector<std::uint64_t> sectionHeaders;  // per section
  std::vector<std::uint64_t> sectionData;     // per section: where its bytes start
  std::uint64_t symbolTable = 0;
  std::vector<std::uint64_t> symbols;  // per symbol: its 18-byte record
  std::uint64_t stringTable = 0;       // its size field
};

// Where a section header's fields lie from its start.
inline constexpr std::uint64_t kSectionSizeOfRawDataOffset = 16;
inline constexpr std::uint64_t kSectionPointerToRawDataOffset = 20;

struct CoffObject {
  std::vector<std::uint8_t> bytes;
  CoffOffsets at;
};

// The header, the section headers, the sections' data with their relocation
// records, the symbol table, the string table.
CoffObject BuildCoffObject(const CoffObjectContents& contents);

// dlltool's member for one import of `symbol` ("_Beep@8", defined as
// "__imp__Beep@8" in .idata$5): a jump stub in .text when `code`, the
// address entry, and .idata$6's hint/name entry of `name`; with an empty
// name, no hint/name entry and the address entry holds `ordinal` with bit 31
// set. Its .idata$7 is 4 bytes with a relocation, to the head.
CoffObjectContents DlltoolImport(const std::string& symbol, const std::string& name, bool code = true,
                                 std::uint16_t ordinal = 0);
// dlltool's tail member: .idata$7 holding the DLL's name, no relocations.
CoffObjectContents DlltoolTail(const std::string& dll);
// An object of code and data that imports nothing, with a .bss.
CoffObjectContents PlainObject();

struct ArchiveMember {
  std::string name;  // "a.o"; longer than 15 bytes, it goes to the long names table
  std::vector<std::uint8_t> data;
};

// GNU: "name/" in the header, long names ended by "/\n". Microsoft: two
// symbol tables, long names ended by a NUL.
enum class ArchiveForm { Gnu, Microsoft };

struct Archive {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint64_t> headers;  // per member: the file offset of its header
  std::vector<std::uint64_t> data;     // per member: the file offset of its data
};

Archive BuildArchive(const std::vector<ArchiveMember>& members, ArchiveForm form = ArchiveForm::Gnu);

// Stores the bytes of `text` at `offset`, growing the bytes when it lies past their end.
void PutText(std::vector<std::uint8_t>& bytes, std::uint64_t offset, const std::string& text);
