/*
 * Builds a PE32 library image in one growing byte vector and records where each part landed. The
 * sizes and addresses of the export data are worked out first, since the section header and the
 * directory need them before the data is written. BuildPeImage then writes the headers, the code
 * bytes and the export section in file order. Addresses inside the export section are kept as RVAs
 * and turned into file offsets only at the moment of writing.
 */
#include "pe_image_builder.h"

namespace {

constexpr std::uint32_t kFileAlignment = 0x200;
constexpr std::uint32_t kSectionAlignment = 0x1000;
constexpr std::uint32_t kHeadersSize = 0x200;
constexpr std::uint32_t kLfanew = 0x80;
// 96 bytes of PE32 fields, then 16 data directories of 8 bytes each: 224 in all.
constexpr std::uint16_t kSizeOfOptionalHeader = 96 + 16 * 8;
constexpr std::uint32_t kCodeRva = 0x1000;
constexpr std::uint32_t kCodeSize = 0x200;
constexpr std::uint32_t kExportRva = 0x2000;

// The division drops the remainder, so with alignment 0x200 a value of 0x201 becomes 0x400 while
// 0x200 stays as it is. The alignment must not be zero.
std::uint32_t AlignUp(std::uint32_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Writes the text without a terminating zero. Strings in the export data get theirs from the zero
// fill of the section and the extra byte that LayOutExports leaves after each.
void PutBytes(std::vector<std::uint8_t>& bytes, std::uint64_t offset, const std::string& text) {
  if (bytes.size() < offset + text.size()) bytes.resize(offset + text.size());
  for (std::size_t i = 0; i < text.size(); ++i) bytes[offset + i] = static_cast<std::uint8_t>(text[i]);
}

// Fills in one IMAGE_SECTION_HEADER and records where its fields are.
PeSectionOffsets PutSectionHeader(std::vector<std::uint8_t>& bytes, std::uint64_t header, const std::string& name,
                                  std::uint32_t VirtualSize, std::uint32_t VirtualAddress, std::uint32_t SizeOfRawData,
                                  std::uint32_t PointerToRawData, std::uint32_t Characteristics) {
  PeSectionOffsets at;
  at.header = header;
  at.VirtualSize = header + 8;
  at.VirtualAddress = header + 12;
  at.SizeOfRawData = header + 16;
  at.PointerToRawData = header + 20;
  at.rawData = PointerToRawData;
  // The name field is 8 bytes wide and VirtualSize follows it at once, so a longer name would run
  // into the next field. Shorter names are padded by the zeros already there.
  PutBytes(bytes, header, name);
  Put32(bytes, at.VirtualSize, VirtualSize);
  Put32(bytes, at.VirtualAddress, VirtualAddress);
  Put32(bytes, at.SizeOfRawData, SizeOfRawData);
  Put32(bytes, at.PointerToRawData, PointerToRawData);
  Put32(bytes, header + 36, Characteristics);
  return at;
}

// The layout of .edata, as RVAs, worked out before anything is written.
struct ExportLayout {
  std::uint32_t addressTable = 0;
  std::uint32_t nameTable = 0;
  std::uint32_t ordinalTable = 0;
  std::uint32_t dllName = 0;
  std::vector<std::uint32_t> names;       // per named export
  std::vector<std::uint32_t> forwarders;  // per export; 0 when not forwarded
  std::uint32_t end = 0;
};

// Walks one running RVA through the export data, starting after the 40-byte directory. For exports
// Beta and Alpha with the DLL name test.dll: address table 0x2028, name table 0x2030, ordinal
// table 0x2038, DLL name 0x203C, Beta 0x2045, Alpha 0x204A, end 0x2050. BuildPeImage must write by
// these same positions.
ExportLayout LayOutExports(const PeImageDescription& description, std::size_t namedCount) {
  ExportLayout layout;
  std::uint32_t next = kExportRva + 40;
  layout.addressTable = next;
  next += static_cast<std::uint32_t>(4 * description.exports.size());
  if (!description.namePointerTableLast) {
    layout.nameTable = next;
    next += static_cast<std::uint32_t>(4 * namedCount);
  }
  layout.ordinalTable = next;
  next += static_cast<std::uint32_t>(2 * namedCount);
  layout.dllName = next;
  next += static_cast<std::uint32_t>(description.dllName.size() + 1);
  for (const PeExport& entry : description.exports) {
    if (entry.name.empty()) continue;
    layout.names.push_back(next);
    next += static_cast<std::uint32_t>(entry.name.size() + 1);
  }
  for (const PeExport& entry : description.exports) {
    // Each export gets an entry here, so this list is indexed by export, while names is indexed by
    // name table position.
    layout.forwarders.push_back(entry.forwarder.empty() ? 0 : next);
    if (!entry.forwarder.empty()) next += static_cast<std::uint32_t>(entry.forwarder.size() + 1);
  }
  if (description.namePointerTableLast) {
    // The strings before it can end at any byte, and the table's 32-bit entries are to start on a
    // multiple of 4.
    next = AlignUp(next, 4);
    layout.nameTable = next;
    next += static_cast<std::uint32_t>(4 * namedCount);
  }
  layout.end = next;
  return layout;
}

}  // namespace

void Put16(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint16_t value) {
  if (bytes.size() < offset + 2) bytes.resize(offset + 2);
  bytes[offset] = static_cast<std::uint8_t>(value);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& bytes, std::uint64_t offset, std::uint32_t value) {
  Put16(bytes, offset, static_cast<std::uint16_t>(value));
  Put16(bytes, offset + 2, static_cast<std::uint16_t>(value >> 16));
}

PeImage BuildPeImage(const PeImageDescription& description) {
  PeImage image;
  std::vector<std::uint8_t>& bytes = image.bytes;
  PeFieldOffsets& at = image.at;
  // Header fields that are not set below stay zero because of this fill.
  bytes.assign(kHeadersSize, 0);

  // IMAGE_DOS_HEADER: "MZ" and e_lfanew are all that matter.
  PutBytes(bytes, 0, "MZ");
  at.e_lfanew = 0x3C;
  Put32(bytes, at.e_lfanew, kLfanew);

  at.peSignature = kLfanew;
  // The length is given because a string made from the literal alone would stop at the first zero
  // byte.
  PutBytes(bytes, at.peSignature, std::string("PE\0\0", 4));

  // IMAGE_FILE_HEADER: i386, an executable 32-bit DLL.
  const std::uint16_t sectionCount = description.hasExportSection ? 2 : 1;
  at.fileHeader = at.peSignature + 4;
  at.NumberOfSections = at.fileHeader + 2;
  at.SizeOfOptionalHeader = at.fileHeader + 16;
  Put16(bytes, at.fileHeader, 0x14C);
  Put16(bytes, at.NumberOfSections, sectionCount);
  Put16(bytes, at.SizeOfOptionalHeader, kSizeOfOptionalHeader);
  Put16(bytes, at.fileHeader + 18, 0x2102);

  std::size_t namedCount = 0;
  for (const PeExport& entry : description.exports) namedCount += entry.name.empty() ? 0 : 1;
  const ExportLayout layout = LayOutExports(description, namedCount);
  const std::uint32_t exportDataSize = layout.end - kExportRva;
  const std::uint32_t exportRawSize = AlignUp(exportDataSize, kFileAlignment);
  const std::uint32_t codeRaw = kHeadersSize;
  const std::uint32_t exportRaw = codeRaw + kCodeSize;
  // Each section takes whole 0x1000 pages in memory: a small export section gives 0x3000, and an
  // image with code only gives 0x2000.
  const std::uint32_t imageEnd = description.hasExportSection ? kExportRva + AlignUp(exportDataSize, kSectionAlignment)
                                                              : kCodeRva + kSectionAlignment;

  // IMAGE_OPTIONAL_HEADER32.
  const std::uint64_t opt = at.fileHeader + 20;
  at.optionalHeader = opt;
  at.Magic = opt;
  at.NumberOfRvaAndSizes = opt + 92;
  at.exportEntryVirtualAddress = opt + 96;
  at.exportEntrySize = opt + 100;
  Put16(bytes, at.Magic, 0x10B);
  Put32(bytes, opt + 4, kCodeSize);      // SizeOfCode
  Put32(bytes, opt + 8, exportRawSize);  // SizeOfInitializedData
  Put32(bytes, opt + 20, kCodeRva);      // BaseOfCode
  Put32(bytes, opt + 24, kExportRva);    // BaseOfData
  Put32(bytes, opt + 28, 0x10000000);    // ImageBase
  Put32(bytes, opt + 32, kSectionAlignment);
  Put32(bytes, opt + 36, kFileAlignment);
  Put16(bytes, opt + 40, 4);             // MajorOperatingSystemVersion
  Put16(bytes, opt + 48, 4);             // MajorSubsystemVersion
  Put32(bytes, opt + 56, imageEnd);      // SizeOfImage
  Put32(bytes, opt + 60, kHeadersSize);  // SizeOfHeaders
  Put16(bytes, opt + 68, 2);             // Subsystem: Windows GUI
  Put32(bytes, opt + 72, 0x100000);      // SizeOfStackReserve
  Put32(bytes, opt + 76, 0x1000);        // SizeOfStackCommit
  Put32(bytes, opt + 80, 0x100000);      // SizeOfHeapReserve
  Put32(bytes, opt + 84, 0x1000);        // SizeOfHeapCommit
  Put32(bytes, at.NumberOfRvaAndSizes, 16);

  // This comes to 0x80 + 4 + 20 + 224 = 0x178. Two 40-byte section headers then end at 0x1C8,
  // within the 0x200 bytes kept for headers.
  at.sectionTable = opt + kSizeOfOptionalHeader;
  at.codeSection = PutSectionHeader(bytes, at.sectionTable, ".text", kCodeSize, kCodeRva, kCodeSize, codeRaw,
                                    0x60000020);
  image.rva.codeSection = kCodeRva;
  // Only the bytes added by the resize get the fill value; the headers before them are untouched.
  bytes.resize(codeRaw + kCodeSize, 0xC3);  // ret, so that every export points at code

  // The export data directory has not been written yet, so it stays zero in an image without the
  // section.
  if (!description.hasExportSection) return image;

  at.exportSection = PutSectionHeader(bytes, at.sectionTable + 40, ".edata", exportDataSize, kExportRva, exportRawSize,
                                      exportRaw, 0x40000040);
  Put32(bytes, at.exportEntryVirtualAddress, kExportRva);
  Put32(bytes, at.exportEntrySize, exportDataSize);
  // Must come before the strings are written, since these zeros end them and pad the section to
  // its raw size.
  bytes.resize(exportRaw + exportRawSize, 0);

  // Holds only for RVAs in the export section, which starts at file offset 0x400: RVA 0x2028 is at
  // 0x428.
  const auto fileOffset = [&](std::uint32_t rva) -> std::uint64_t { return exportRaw + (rva - kExportRva); };

  // IMAGE_EXPORT_DIRECTORY.
  at.exportDirectory = fileOffset(kExportRva);
  at.NumberOfFunctions = at.exportDirectory + 0x14;
  at.NumberOfNames = at.exportDirectory + 0x18;
  at.AddressOfFunctions = at.exportDirectory + 0x1C;
  at.AddressOfNames = at.exportDirectory + 0x20;
  at.AddressOfNameOrdinals = at.exportDirectory + 0x24;
  Put32(bytes, at.exportDirectory + 0x0C, layout.dllName);  // Name
  Put32(bytes, at.exportDirectory + 0x10, 1);               // Base
  Put32(bytes, at.NumberOfFunctions, static_cast<std::uint32_t>(description.exports.size()));
  Put32(bytes, at.NumberOfNames, static_cast<std::uint32_t>(namedCount));
  Put32(bytes, at.AddressOfFunctions, layout.addressTable);
  Put32(bytes, at.AddressOfNames, layout.nameTable);
  Put32(bytes, at.AddressOfNameOrdinals, layout.ordinalTable);

  PutBytes(bytes, fileOffset(layout.dllName), description.dllName);
  // Counts name table entries and falls behind i at each unnamed export. With Beta, an unnamed
  // export and Alpha, Alpha has i = 2 but named = 1, so slot 1 of the ordinal table holds 2.
  std::size_t named = 0;
  for (std::size_t i = 0; i < description.exports.size(); ++i) {
    const PeExport& entry = description.exports[i];
    // A forwarder's RVA lies within the range given by the export data directory, which is how a
    // loader tells it from the address of code.
    const std::uint32_t target = entry.forwarder.empty() ? kCodeRva + static_cast<std::uint32_t>(i % kCodeSize)
                                                         : layout.forwarders[i];
    at.functions.push_back(fileOffset(layout.addressTable + 4 * static_cast<std::uint32_t>(i)));
    image.rva.functions.push_back(target);
    Put32(bytes, at.functions.back(), target);
    if (!entry.forwarder.empty()) PutBytes(bytes, fileOffset(layout.forwarders[i]), entry.forwarder);
    if (entry.name.empty()) continue;
    const std::uint32_t nameRva = layout.names[named];
    Put32(bytes, fileOffset(layout.nameTable + 4 * static_cast<std::uint32_t>(named)), nameRva);
    at.ordinals.push_back(fileOffset(layout.ordinalTable + 2 * static_cast<std::uint32_t>(named)));
    // The table holds the index into the address table, without the Base of 1 written above, so
    // the export at index 0 has ordinal 1.
    Put16(bytes, at.ordinals.back(), static_cast<std::uint16_t>(i));
    PutBytes(bytes, fileOffset(nameRva), entry.name);
    at.names.push_back(fileOffset(nameRva));
    image.rva.names.push_back(nameRva);
    ++named;
  }

  at.namePointerTable = fileOffset(layout.nameTable);
  at.exportDataEnd = fileOffset(layout.end);
  image.rva.exportSection = kExportRva;
  image.rva.exportDirectory = kExportRva;
  image.rva.namePointerTable = layout.nameTable;
  image.rva.ordinalTable = layout.ordinalTable;
  image.rva.addressTable = layout.addressTable;
  image.rva.exportDataEnd = layout.end;
  return image;
}

// An empty string in names becomes an export by ordinal only, so the name table can be shorter
// than the list.
PeImage BuildPeImageWithNames(const std::vector<std::string>& names) {
  PeImageDescription description;
  for (const std::string& name : names) description.exports.push_back({name, ""});
  return BuildPeImage(description);
}
