// The import library reader's COFF members: the machine a member is for, its
// symbol and string tables, the __imp_ symbol of its import, and the import's
// name from its hint/name entry, or its ordinal; or the DLL's name of
// dlltool's tail.
//
// Decisions about damaged input:
// - A COFF object that imports nothing (an import descriptor, a null thunk,
//   dlltool's head, a plain object) is skipped once its section table,
//   symbol table, string table and sections' data are found inside it. A
//   string table whose size field says less than 4 is empty, as LLVM reads
//   it.
// - A COFF import whose name comes out empty, or without a hint/name entry
//   or an ordinal, is damage: it names no function.
//
// Cost: the symbol table of a COFF object is walked only when the object has
// an .idata$5 section, and only the names of its external symbols there are
// read.
#include <algorithm>
#include <iterator>
#include <utility>

#include "coff_member.h"

namespace {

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

template <std::size_t count>
bool Holds(const std::uint16_t (&machines)[count], std::uint16_t machine) {
  return std::find(std::begin(machines), std::end(machines), machine) != std::end(machines);
}

// The string table, at `stringTable` of the member, right after the symbols.
bool FindStringTable(ArchiveWalk& walk, const MemberHeader& member, std::uint64_t stringTable, CoffImportParts& parts) {
  std::uint32_t stringTableSize = 0;
  const std::uint8_t* sizeField = member.size - stringTable >= 4 ? BytesAt(walk.reader, member.data + stringTable, 4)
                                                                 : nullptr;
  if (sizeField != nullptr) ReadU32(ByteSpan{sizeField, 4}, 0, stringTableSize);
  if (sizeField == nullptr || stringTableSize > member.size - stringTable)
    return RefuseMember(walk, member,
                        "its string table (at offset " + HexLower(stringTable) + " of the member" +
                            (sizeField == nullptr ? std::string(")") : ", " + ByteCount(stringTableSize) + ")") +
                            RunsPast(member));
  parts.stringTable = member.data + stringTable;
  parts.stringTableSize = std::max<std::uint64_t>(stringTableSize, 4);
  return true;
}

bool FindSymbolTable(ArchiveWalk& walk, const MemberHeader& member, const std::uint8_t* fileHeader,
                     CoffImportParts& parts) {
  const ByteSpan span{fileHeader, kSizeOfFileHeader};
  std::uint32_t pointerToSymbolTable = 0;
  ReadU32(span, kFileHeaderOffsetOf_PointerToSymbolTable, pointerToSymbolTable);
  ReadU32(span, kFileHeaderOffsetOf_NumberOfSymbols, parts.NumberOfSymbols);
  if (parts.NumberOfSymbols == 0) return true;
  const std::uint64_t symbolsSize = parts.NumberOfSymbols * kSizeOfSymbol;
  if (pointerToSymbolTable > member.size || symbolsSize > member.size - pointerToSymbolTable)
    return RefuseMember(walk, member,
                        "its symbol table (" + std::to_string(parts.NumberOfSymbols) + " symbols at offset " +
                            HexLower(pointerToSymbolTable) + " of the member)" + RunsPast(member));
  parts.symbolTable = member.data + pointerToSymbolTable;
  return FindStringTable(walk, member, pointerToSymbolTable + symbolsSize, parts);
}

// The .idata$5 section that the symbol record `symbol` defines an external
// symbol in; null for any other symbol.
const CoffSection* ExternalInAddressSection(const CoffImportParts& parts, const std::uint8_t* symbol) {
  std::uint16_t sectionNumber = 0;
  ReadU16(ByteSpan{symbol, kSizeOfSymbol}, kSymbolOffsetOf_SectionNumber, sectionNumber);
  if (symbol[kSymbolOffsetOf_StorageClass] != kExternalStorageClass) return nullptr;
  const auto in = std::find_if(parts.addressSections.begin(), parts.addressSections.end(),
                               [&](const CoffSection& s) { return s.number == sectionNumber; });
  return in == parts.addressSections.end() ? nullptr : &*in;
}

// The name of symbol `index`, whose record is `symbol`: in the record
// itself, or in the string table.
bool ReadSymbolName(ArchiveWalk& walk, const MemberHeader& member, const CoffImportParts& parts, std::uint64_t index,
                    const std::uint8_t* symbol, std::string& name) {
  std::uint32_t zeroes = 0, offset = 0;
  ReadU32(ByteSpan{symbol, kSizeOfSymbol}, 0, zeroes);
  ReadU32(ByteSpan{symbol, kSizeOfSymbol}, 4, offset);
  if (zeroes != 0) {
    const std::string_view shortName(reinterpret_cast<const char*>(symbol), 8);
    name = shortName.substr(0, shortName.find('\0'));
    return true;
  }
  const std::string where = "the name of its symbol " + std::to_string(index) + " (at offset " + HexLower(offset) +
                            " of the string table of " + ByteCount(parts.stringTableSize) + ")";
  if (offset < 4 || offset >= parts.stringTableSize)
    return RefuseMember(walk, member, where + " lies outside the string table");
  const std::uint64_t from = parts.stringTable + offset;
  const StringRead got = ReadString(walk.reader, from, parts.stringTable + parts.stringTableSize, name);
  if (got == StringRead::Unreadable) return Unreadable(walk, member, from);
  if (got == StringRead::NoNul) return RefuseMember(walk, member, where + " has no NUL before the table's end");
  return true;
}

bool IsImportSymbol(const std::string& name) {
  return name.size() > kImportSymbolPrefix.size() &&
         name.compare(0, kImportSymbolPrefix.size(), kImportSymbolPrefix) == 0;
}

// The name of the first external symbol defined in an .idata$5 section that
// starts with "__imp_", and that section; an empty name when there is none.
bool FindImportSymbol(ArchiveWalk& walk, const MemberHeader& member, const CoffImportParts& parts, std::string& name,
                      CoffSection& section) {
  name.clear();
  for (std::uint64_t i = 0; i < parts.NumberOfSymbols; ++i) {
    const std::uint64_t at = parts.symbolTable + i * kSizeOfSymbol;
    const std::uint8_t* symbol = BytesAt(walk.reader, at, kSizeOfSymbol);
    if (symbol == nullptr) return Unreadable(walk, member, at);
    const std::uint8_t auxSymbols = symbol[kSymbolOffsetOf_NumberOfAuxSymbols];
    const CoffSection* in = ExternalInAddressSection(parts, symbol);
    std::string symbolName;
    if (in != nullptr) {
      if (!ReadSymbolName(walk, member, parts, i, symbol, symbolName)) return false;
      if (IsImportSymbol(symbolName)) {
        name = std::move(symbolName);
        section = *in;
        return true;
      }
    }
    i += auxSymbols;
  }
  return true;
}

// The import's name from its hint/name entry in `hintName`: after the 2-byte
// hint, ended by a NUL inside the section's data.
bool ReadHintName(ArchiveWalk& walk, const MemberHeader& member, const CoffSection& hintName,
                  const std::string& ofImport, std::string& name) {
  const std::uint64_t end = member.data + hintName.PointerToRawData + hintName.SizeOfRawData;
  const std::uint64_t from = std::min(end, member.data + hintName.PointerToRawData + 2);
  const StringRead got = ReadString(walk.reader, from, end, name);
  if (got == StringRead::Unreadable) return Unreadable(walk, member, from);
  if (got == StringRead::NoNul)
    return RefuseMember(walk, member,
                        "the hint/name entry of " + ofImport + " in its " + SectionText(hintName) + " (" +
                            ByteCount(hintName.SizeOfRawData) + ") has no NUL");
  if (name.empty())
    return RefuseMember(walk, member,
                        "the hint/name entry of " + ofImport + " in its " + SectionText(hintName) +
                            " holds an empty name");
  return true;
}

// An import without a hint/name entry: its address table entry must hold
// an ordinal.
bool CountOrdinalImport(ArchiveWalk& walk, const MemberHeader& member, const CoffSection& addressSection,
                        const std::string& ofImport) {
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

bool ReadCoffImport(ArchiveWalk& walk, const MemberHeader& member, const CoffImportParts& parts,
                    const std::string& symbolName, const CoffSection& addressSection) {
  const std::string ofImport = "its import " + QuotedBytes(symbolName);
  if (!parts.hasHintName || parts.hintName.SizeOfRawData == 0)
    return CountOrdinalImport(walk, member, addressSection, ofImport);
  LibraryImport import;
  import.symbol = symbolName.substr(kImportSymbolPrefix.size());
  import.kind = parts.hasCode ? ImportKind::Code : ImportKind::Data;
  if (!ReadHintName(walk, member, parts.hintName, ofImport, import.name)) return false;
  walk.imports.push_back(std::move(import));
  return true;
}

// dlltool's tail: the DLL's name, ended by a NUL inside the section.
bool ReadDllName(ArchiveWalk& walk, const MemberHeader& member, const CoffSection& dllNameSection) {
  const std::uint64_t from = member.data + dllNameSection.PointerToRawData;
  std::string dllName;
  const StringRead got = ReadString(walk.reader, from, from + dllNameSection.SizeOfRawData, dllName);
  if (got == StringRead::Unreadable) return Unreadable(walk, member, from);
  if (got == StringRead::Found) AddDllName(walk, dllName);
  return true;
}

}  // namespace

bool StartsAsCoffObject(ByteSpan head, std::uint64_t memberSize) {
  std::uint16_t machine = 0xFFFF, sizeOfOptionalHeader = 0;
  ReadU16(head, kFileHeaderOffsetOf_Machine, machine);
  ReadU16(head, kFileHeaderOffsetOf_SizeOfOptionalHeader, sizeOfOptionalHeader);
  return memberSize >= kSizeOfFileHeader && Holds(kKnownMachines, machine) &&
         sizeOfOptionalHeader <= memberSize - kSizeOfFileHeader;
}

bool Is64BitMachine(std::uint16_t machine) { return Holds(k64BitMachines, machine); }

bool ReadCoffObject(ArchiveWalk& walk, const MemberHeader& member, const std::uint8_t* fileHeader) {
  std::uint16_t machine = 0;
  ReadU16(ByteSpan{fileHeader, kSizeOfFileHeader}, kFileHeaderOffsetOf_Machine, machine);
  if (machine != kMachineI386) return RefuseMachine(walk, member, "a COFF object", machine);
  CoffImportParts parts;
  if (!ReadSectionTable(walk, member, fileHeader, parts) || !FindSymbolTable(walk, member, fileHeader, parts))
    return false;
  std::string symbolName;
  CoffSection addressSection;
  if (!parts.addressSections.empty() && !FindImportSymbol(walk, member, parts, symbolName, addressSection))
    return false;
  if (!symbolName.empty()) return ReadCoffImport(walk, member, parts, symbolName, addressSection);
  if (parts.hasDllName) return ReadDllName(walk, member, parts.dllName);
  return true;
}
