// The section table of a COFF member: each section's header, its data found
// inside the member, and the sections that hold the parts of an import.
//
// Decisions about damaged input: a section's data must lie inside the
// member, but a section of uninitialized data has no bytes in the file, so
// its size is not held against the member's.
#include <cstring>

#include "coff_member.h"

namespace {

bool Named(const CoffSection& section, std::string_view name) {
  return name.size() <= kSizeOfSectionName && std::memcmp(section.name, name.data(), name.size()) == 0 &&
         (name.size() == kSizeOfSectionName || section.name[name.size()] == '\0');
}

// Reads section `index`'s header at file offset `at`; its data, if it has
// any in the file, must lie inside the member.
bool ReadSectionHeader(ArchiveWalk& walk, const MemberHeader& member, std::uint64_t at, std::uint16_t index,
                       CoffSection& section) {
  const std::uint8_t* header = BytesAt(walk.reader, at, kSizeOfSectionHeader);
  if (header == nullptr) return Unreadable(walk, member, at);
  const ByteSpan fields{header, kSizeOfSectionHeader};
  section.number = static_cast<std::uint16_t>(index + 1);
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
                        "the data of its " + SectionText(section) + " (" + ByteCount(section.SizeOfRawData) +
                            " at offset " + HexLower(section.PointerToRawData) + " of the member)" + RunsPast(member));
  if (!inFile) section.SizeOfRawData = 0;
  return true;
}

// Keeps `section` in `parts` when it holds a part of an import.
void NoteSection(const CoffSection& section, CoffImportParts& parts) {
  if (Named(section, kAddressSection)) {
    parts.addressSections.push_back(section);
  } else if (Named(section, kHintNameSection) && !parts.hasHintName) {
    parts.hasHintName = true;
    parts.hintName = section;
  } else if (Named(section, kDllNameSection) && !parts.hasDllName && section.NumberOfRelocations == 0 &&
             section.SizeOfRawData > 0) {
    parts.hasDllName = true;
    parts.dllName = section;
  } else if (Named(section, kTextSection) && section.SizeOfRawData > 0) {
    parts.hasCode = true;
  }
}

}  // namespace

std::string SectionText(const CoffSection& section) {
  const std::string_view name(section.name, kSizeOfSectionName);
  return "section " + std::to_string(section.number) + " " + QuotedBytes(name.substr(0, name.find('\0')));
}

bool ReadSectionTable(ArchiveWalk& walk, const MemberHeader& member, const std::uint8_t* fileHeader,
                      CoffImportParts& parts) {
  const ByteSpan span{fileHeader, kSizeOfFileHeader};
  std::uint16_t numberOfSections = 0, sizeOfOptionalHeader = 0;
  ReadU16(span, kFileHeaderOffsetOf_NumberOfSections, numberOfSections);
  ReadU16(span, kFileHeaderOffsetOf_SizeOfOptionalHeader, sizeOfOptionalHeader);
  const std::uint64_t table = kSizeOfFileHeader + sizeOfOptionalHeader;
  if (numberOfSections * kSizeOfSectionHeader > member.size - table)
    return RefuseMember(walk, member,
                        "its section table (" + std::to_string(numberOfSections) + " sections at offset " +
                            HexLower(table) + " of the member)" + RunsPast(member));
  for (std::uint16_t i = 0; i < numberOfSections; ++i) {
    CoffSection section;
    if (!ReadSectionHeader(walk, member, member.data + table + i * kSizeOfSectionHeader, i, section)) return false;
    NoteSection(section, parts);
  }
  return true;
}
