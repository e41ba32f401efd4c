// Where the fields of a PE32 image lie that the readers take: the headers,
// the section table, and the export and import directories.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t kDosSignature = 0x5A4D;     // "MZ"
inline constexpr std::uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
inline constexpr std::uint16_t kPe32Magic = 0x10B;
inline constexpr std::uint16_t kPe32PlusMagic = 0x20B;

// Offsets inside the headers.
inline constexpr std::uint64_t kOffsetOf_e_lfanew = 0x3C;
inline constexpr std::uint64_t kSizeOfFileHeader = 20;
inline constexpr std::uint64_t kFileHeaderOffsetOf_NumberOfSections = 2;
inline constexpr std::uint64_t kFileHeaderOffsetOf_SizeOfOptionalHeader = 16;
inline constexpr std::uint64_t kOptionalHeaderOffsetOf_NumberOfRvaAndSizes = 92;
inline constexpr std::uint64_t kOptionalHeaderOffsetOf_DataDirectory = 96;
inline constexpr std::uint64_t kSizeOfSectionHeader = 40;
inline constexpr std::uint64_t kSectionOffsetOf_VirtualSize = 8;
inline constexpr std::uint64_t kSectionOffsetOf_VirtualAddress = 12;
inline constexpr std::uint64_t kSectionOffsetOf_SizeOfRawData = 16;
inline constexpr std::uint64_t kSectionOffsetOf_PointerToRawData = 20;
inline constexpr std::uint64_t kSizeOfExportDirectory = 40;
inline constexpr std::uint64_t kExportOffsetOf_NumberOfFunctions = 0x14;
inline constexpr std::uint64_t kExportOffsetOf_NumberOfNames = 0x18;
inline constexpr std::uint64_t kExportOffsetOf_AddressOfFunctions = 0x1C;
inline constexpr std::uint64_t kExportOffsetOf_AddressOfNames = 0x20;
inline constexpr std::uint64_t kExportOffsetOf_AddressOfNameOrdinals = 0x24;
inline constexpr std::uint64_t kOptionalHeaderOffsetOf_ImageBase = 28;
inline constexpr std::uint64_t kSectionOffsetOf_Characteristics = 36;
inline constexpr std::uint64_t kSizeOfImportDescriptor = 20;
inline constexpr std::uint32_t kExecutableSection = 0x20000000;  // IMAGE_SCN_MEM_EXECUTE
inline constexpr std::uint32_t kCodeSection = 0x00000020;        // IMAGE_SCN_CNT_CODE
inline constexpr std::uint32_t kImportByOrdinal = 0x80000000;
