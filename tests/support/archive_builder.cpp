/*
 * Assembles COFF objects, short import members and `ar` archives in memory, noting file offsets as
 * parts are written. BuildCoffObject turns a CoffObjectContents, such as DlltoolImport,
 * DlltoolTail or PlainObject describe, into bytes; these, or a short import member's, then go to
 * BuildArchive as member data. The current size of the byte vector serves as the offset of what is
 * appended next, so an offset must be read before its append.
 */
#include "archive_builder.h"

#include <cstdio>

#include "pe_image_builder.h"

namespace {

// Has to agree with CoffOffsets::sectionTable, also 20: BuildCoffObject makes room by this
// constant but writes the section headers from that offset.
constexpr std::uint64_t kFileHeaderSize = 20;
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint64_t kSymbolSize = 18;
constexpr std::uint64_t kRelocationSize = 10;
constexpr std::uint32_t kCodeCharacteristics = 0x60300020;           // code, 4-byte aligned, execute, read
constexpr std::uint32_t kDataCharacteristics = 0xC0300040;           // initialized data, read, write
constexpr std::uint32_t kUninitializedCharacteristics = 0xC0300080;  // .bss

void Append(std::vector<std::uint8_t>& bytes, const std::string& text) {
  bytes.insert(bytes.end(), text.begin(), text.end());
}

std::vector<std::uint8_t> Data(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// A header field of `width` bytes: `text` padded with spaces.
std::string Field(const std::string& text, std::size_t width) {
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return field;
}

// Both offsets are taken before their bytes are appended. With 5 bytes of data in an archive of 8,
// the header lands at 8, the data at 68 and the end at 73, which the padding moves to 74. The size
// field still says 5.
void AppendMember(Archive& archive, const std::string& name, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t>& bytes = archive.bytes;
  archive.headers.push_back(bytes.size());
  Append(bytes, Field(name, 16) + Field("0", 12) + Field("0", 6) + Field("0", 6) + Field("644", 8) +
                    Field(std::to_string(data.size()), 10) + "`\n");
  archive.data.push_back(bytes.size());
  bytes.insert(bytes.end(), data.begin(), data.end());
  if (bytes.size() % 2 != 0) bytes.push_back('\n');
}

}  // namespace

void PutText(std::vector<std::uint8_t>& bytes, std::uint64_t offset, const std::string& text) {
  if (bytes.size() < offset + text.size()) bytes.resize(offset + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) bytes[offset + i] = static_cast<std::uint8_t>(text[i]);
}

std::vector<std::uint8_t> ShortImportMember(const ShortImport& import) {
  // Each '\0' is added as a character, so it is stored and counted: "_Beep@8" and "Imports.dll"
  // take 8 + 12 = 20 bytes.
  std::string strings = import.symbol + '\0' + import.dll + '\0';
  if (import.nameType == ShortImportNameType::ExportAs) strings += import.exportAs + '\0';
  std::vector<std::uint8_t> bytes(kShortImportStringsOffset);
  Put16(bytes, 0, 0);
  Put16(bytes, 2, 0xFFFF);
  Put16(bytes, kShortImportVersionOffset, 0);
  Put16(bytes, kShortImportMachineOffset, import.machine);
  Put32(bytes, 8, 0);  // TimeDateStamp
  Put32(bytes, kShortImportSizeOfDataOffset, static_cast<std::uint32_t>(strings.size()));
  Put16(bytes, 16, import.ordinalOrHint);
  // The type starts at bit 0 and the name type at bit 2: Data with Undecorate gives 1 | (3 << 2) =
  // 13.
  Put16(bytes, kShortImportTypeInfoOffset,
        static_cast<std::uint16_t>(static_cast<std::uint16_t>(import.type) |
                                   (static_cast<std::uint16_t>(import.nameType) << 2)));
  Append(bytes, strings);
  return bytes;
}

CoffObject BuildCoffObject(const CoffObjectContents& contents) {
  CoffObject object;
  std::vector<std::uint8_t>& bytes = object.bytes;
  CoffOffsets& at = object.at;
  const std::uint64_t sectionCount = contents.sections.size();
  // The headers get their zeroed room first, so raw data can be appended behind them while header
  // fields are filled in by offset.
  bytes.resize(kFileHeaderSize + sectionCount * kSectionHeaderSize);
  Put16(bytes, 0, contents.machine);
  Put16(bytes, at.NumberOfSections, static_cast<std::uint16_t>(sectionCount));
  Put16(bytes, 16, 0);       // SizeOfOptionalHeader
  Put16(bytes, 18, 0x0104);  // 32-bit words, no line numbers

  for (std::uint64_t i = 0; i < sectionCount; ++i) {
    const CoffSectionContents& section = contents.sections[i];
    const std::uint64_t header = at.sectionTable + i * kSectionHeaderSize;
    at.sectionHeaders.push_back(header);
    PutText(bytes, header, section.name.substr(0, 8));
    // Uninitialized data has a size and no bytes in the file.
    const bool uninitialized = (section.characteristics & 0x80) != 0;
    // 0 stands for a section without bytes in the file; otherwise this is the offset its data is
    // about to get.
    at.sectionData.push_back(section.data.empty() || uninitialized ? 0 : bytes.size());
    if (uninitialized) {
      Put32(bytes, header + kSectionSizeOfRawDataOffset, static_cast<std::uint32_t>(section.data.size()));
    } else if (!section.data.empty()) {
      Put32(bytes, header + kSectionSizeOfRawDataOffset, static_cast<std::uint32_t>(section.data.size()));
      Put32(bytes, header + kSectionPointerToRawDataOffset, static_cast<std::uint32_t>(bytes.size()));
      bytes.insert(bytes.end(), section.data.begin(), section.data.end());
    }
    if (section.relocations > 0) {
      Put32(bytes, header + 24, static_cast<std::uint32_t>(bytes.size()));
      Put16(bytes, header + 32, section.relocations);
      bytes.resize(bytes.size() + section.relocations * kRelocationSize);
    }
    Put32(bytes, header + 36, section.characteristics);
  }

  std::string strings;
  at.symbolTable = bytes.size();
  Put32(bytes, at.PointerToSymbolTable, static_cast<std::uint32_t>(at.symbolTable));
  Put32(bytes, at.NumberOfSymbols, static_cast<std::uint32_t>(contents.symbols.size()));
  for (const CoffSymbolEntry& symbol : contents.symbols) {
    const std::uint64_t record = bytes.size();
    at.symbols.push_back(record);
    bytes.resize(record + kSymbolSize);
    // A name of exactly 8 bytes fills the field with no NUL; a shorter one keeps the record's
    // zeros behind it.
    if (symbol.name.size() <= 8) {
      PutText(bytes, record, symbol.name);
    } else {
      // The record's first 4 bytes stay zero, which marks a name kept in the string table. Offsets
      // count from the table's size field, so the first name is at 4; after "__imp__Beep@8" (13
      // characters) and its NUL, the next is at 18.
      Put32(bytes, record + 4, static_cast<std::uint32_t>(4 + strings.size()));
      strings += symbol.name + '\0';
    }
    Put16(bytes, record + 12, static_cast<std::uint16_t>(symbol.section));
    bytes[record + 16] = symbol.storageClass;
  }
  at.stringTable = bytes.size();
  // The size includes its own 4 bytes, so a table without names says 4.
  Put32(bytes, at.stringTable, static_cast<std::uint32_t>(4 + strings.size()));
  Append(bytes, strings);
  return object;
}

CoffObjectContents DlltoolImport(const std::string& symbol, const std::string& name, bool code, std::uint16_t ordinal) {
  CoffObjectContents contents;
  const std::vector<std::uint8_t> stub = code ? std::vector<std::uint8_t>{0xFF, 0x25, 0, 0, 0, 0, 0x90, 0x90}
                                              : std::vector<std::uint8_t>{};
  std::vector<std::uint8_t> entry(4, 0);
  std::vector<std::uint8_t> hintName;
  if (name.empty()) {
    // Ordinal 5 becomes 0x80000005.
    Put32(entry, 0, 0x80000000u | ordinal);
  } else {
    hintName = {0, 0};
    Append(hintName, name);
    hintName.push_back(0);
    // Two hint bytes, "Beep" and its NUL make 7, padded to 8.
    if (hintName.size() % 2 != 0) hintName.push_back(0);
  }
  // The symbols below refer to sections by their 1-based place here, so .idata$6 stays in the list
  // even when an import by ordinal leaves it empty.
  contents.sections = {
      {".text", stub, static_cast<std::uint16_t>(code ? 1 : 0), kCodeCharacteristics},
      {".data", {}, 0, kDataCharacteristics},
      {".bss", {}, 0, kUninitializedCharacteristics},
      {".idata$7", {0, 0, 0, 0}, 1, kDataCharacteristics},
      {".idata$5", entry, static_cast<std::uint16_t>(name.empty() ? 0 : 1), kDataCharacteristics},
      {".idata$4", entry, static_cast<std::uint16_t>(name.empty() ? 0 : 1), kDataCharacteristics},
      {".idata$6", hintName, 0, kDataCharacteristics},
  };
  contents.symbols = {{".text", 1, 3}, {".idata$7", 4, 3}, {".idata$5", 5, 3}, {".idata$6", 7, 3}};
  // Without a stub there is nothing in .text to name, so only the __imp_ symbol is defined.
  if (code) contents.symbols.push_back({symbol, 1});
  contents.symbols.push_back({"__imp_" + symbol, 5});
  contents.symbols.push_back({"__head_lib_imports_a", 0});
  return contents;
}

CoffObjectContents DlltoolTail(const std::string& dll) {
  CoffObjectContents contents;
  std::vector<std::uint8_t> name = Data(dll);
  // Room for the NUL, rounded up to a multiple of 4: "B.dll" has 5 characters and gives 9 / 4 * 4
  // = 8.
  name.resize((dll.size() + 1 + 3) / 4 * 4, 0);
  contents.sections = {
      {".text", {}, 0, kCodeCharacteristics},
      {".idata$4", {0, 0, 0, 0}, 0, kDataCharacteristics},
      {".idata$5", {0, 0, 0, 0}, 0, kDataCharacteristics},
      {".idata$7", name, 0, kDataCharacteristics},
  };
  contents.symbols = {{".text", 1, 3}, {".idata$7", 4, 3}, {"__lib_imports_a_iname", 4}};
  return contents;
}

CoffObjectContents PlainObject() {
  CoffObjectContents contents;
  contents.sections = {
      {".text", {0x55, 0x89, 0xE5, 0x5D, 0xC3}, 0, kCodeCharacteristics},
      {".data", {1, 2, 3, 4}, 0, kDataCharacteristics},
      {".bss", std::vector<std::uint8_t>(16, 0), 0, kUninitializedCharacteristics},
  };
  contents.symbols = {{".text", 1, 3}, {"_plain_function", 1}, {"_plain_variable", 2}, {"_printf", 0}};
  return contents;
}

Archive BuildArchive(const std::vector<ArchiveMember>& members, ArchiveForm form) {
  Archive archive;
  Append(archive.bytes, "!<arch>\n");
  const bool gnu = form == ArchiveForm::Gnu;
  // An empty symbol table: no symbols, no names.
  const std::vector<std::uint8_t> noSymbols(gnu ? 4 : 8, 0);
  // Built apart so that AppendMember notes the tables' offsets here and not in the result, where
  // headers[i] and data[i] must belong to members[i]. Both buffers start even, so the padding
  // stays right after the copy.
  Archive tables;
  std::vector<std::uint8_t> longNames;
  std::vector<std::string> headerNames;
  for (const ArchiveMember& member : members) {
    // The header's name field has 16 bytes, and the closing slash needs one.
    if (member.name.size() <= 15) {
      headerNames.push_back(member.name + "/");
    } else {
      // The number is where the name starts in the long names table: "/0" for the first, and after
      // a name of 20 characters "/22" in the GNU form or "/21" in the Microsoft form.
      headerNames.push_back(std::string("/").append(std::to_string(longNames.size())));
      Append(longNames, member.name);
      Append(longNames, gnu ? "/\n" : std::string(1, '\0'));
    }
  }
  // The tables are not members a test names: their offsets are not kept.
  AppendMember(tables, "/", noSymbols);
  if (!gnu) AppendMember(tables, "/", noSymbols);
  if (!longNames.empty()) AppendMember(tables, "//", longNames);
  archive.bytes.insert(archive.bytes.end(), tables.bytes.begin(), tables.bytes.end());
  for (std::size_t i = 0; i < members.size(); ++i) AppendMember(archive, headerNames[i], members[i].data);
  return archive;
}
