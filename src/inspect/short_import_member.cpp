// The import library reader's short import members, as lib.exe and
// llvm-dlltool write them: IMPORT_OBJECT_HEADER, then the symbol, the DLL's
// name and, for the name type EXPORTAS, the name the DLL exports it by.
//
// Decisions about damaged input: a named import whose name comes out empty,
// and an import type or name type the format does not define, are damage:
// none of them names a function.
#include <string>
#include <utility>

#include "archive_walk.h"
#include "pe_layout.h"

namespace {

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

// The fields of the header that the import is read from.
struct ShortImportFields {
  std::uint16_t machine = 0;
  std::uint32_t sizeOfData = 0;
  unsigned type = 0;      // IMPORT_OBJECT_TYPE
  unsigned nameType = 0;  // IMPORT_OBJECT_NAME_TYPE
};

// The member's strings: the symbol, the DLL name, the name it is exported as.
struct ShortImportStrings {
  std::string symbol;
  std::string dll;
  std::string exportAs;
};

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

ShortImportFields FieldsOf(const std::uint8_t* header) {
  const ByteSpan span{header, kSizeOfShortImportHeader};
  ShortImportFields fields;
  std::uint16_t typeInfo = 0;
  ReadU16(span, kShortImportOffsetOf_Machine, fields.machine);
  ReadU32(span, kShortImportOffsetOf_SizeOfData, fields.sizeOfData);
  ReadU16(span, kShortImportOffsetOf_TypeInfo, typeInfo);
  fields.type = typeInfo & 0x3u;
  fields.nameType = (typeInfo >> 2) & 0x7u;
  return fields;
}

// An i386 import of a type and name type the format defines, its strings
// inside the member.
bool CheckFields(ArchiveWalk& walk, const MemberHeader& member, const ShortImportFields& fields) {
  if (fields.machine != kMachineI386) return RefuseMachine(walk, member, "a short import", fields.machine);
  if (fields.type > kImportConst)
    return RefuseMember(walk, member, "its import type " + std::to_string(fields.type) + " is unknown");
  if (fields.nameType > kImportNameExportAs)
    return RefuseMember(walk, member, "its import name type " + std::to_string(fields.nameType) + " is unknown");
  if (fields.sizeOfData > member.size - kSizeOfShortImportHeader)
    return RefuseMember(walk, member,
                        "its strings (SizeOfData " + std::to_string(fields.sizeOfData) + ")" + RunsPast(member));
  return true;
}

// Reads the strings, each ended by a NUL inside SizeOfData.
bool ReadStrings(ArchiveWalk& walk, const MemberHeader& member, const ShortImportFields& fields,
                 ShortImportStrings& strings) {
  const std::uint64_t stringsEnd = member.data + kSizeOfShortImportHeader + fields.sizeOfData;
  std::uint64_t next = member.data + kSizeOfShortImportHeader;
  std::string* const read[3] = {&strings.symbol, &strings.dll, &strings.exportAs};
  const char* const what[3] = {"symbol", "DLL name", "export name"};
  const int count = fields.nameType == kImportNameExportAs ? 3 : 2;
  for (int i = 0; i < count; ++i) {
    const StringRead got = ReadString(walk.reader, next, stringsEnd, *read[i]);
    if (got == StringRead::Unreadable) return Unreadable(walk, member, next);
    if (got == StringRead::NoNul)
      return RefuseMember(walk, member,
                          std::string("its ") + what[i] + " runs past SizeOfData (" + ByteCount(fields.sizeOfData) +
                              ")");
    next += read[i]->size() + 1;
  }
  return true;
}

bool AddImport(ArchiveWalk& walk, const MemberHeader& member, const ShortImportFields& fields,
               ShortImportStrings& strings) {
  LibraryImport import;
  import.name = fields.nameType == kImportNameExportAs ? strings.exportAs
                                                       : ShortImportName(fields.nameType, strings.symbol);
  import.symbol = std::move(strings.symbol);
  import.kind = fields.type == kImportCode ? ImportKind::Code : ImportKind::Data;
  if (import.name.empty())
    return RefuseMember(walk, member, "its import of symbol " + QuotedBytes(import.symbol) + " has an empty name");
  walk.imports.push_back(std::move(import));
  return true;
}

}  // namespace

bool StartsAsShortImport(ByteSpan head) {
  std::uint16_t sig1 = 0xFFFF, sig2 = 0, version = 0xFFFF;
  ReadU16(head, 0, sig1);
  ReadU16(head, kShortImportOffsetOf_Sig2, sig2);
  ReadU16(head, kShortImportOffsetOf_Version, version);
  return sig1 == 0 && sig2 == kShortImportSig2 && version == 0;
}

bool ReadShortImport(ArchiveWalk& walk, const MemberHeader& member, const std::uint8_t* header) {
  const ShortImportFields fields = FieldsOf(header);
  ShortImportStrings strings;
  if (!CheckFields(walk, member, fields) || !ReadStrings(walk, member, fields, strings)) return false;
  AddDllName(walk, strings.dll);
  if (fields.nameType == kImportOrdinal) {
    ++walk.read->ordinalOnlyCount;
    return true;
  }
  return AddImport(walk, member, fields, strings);
}
