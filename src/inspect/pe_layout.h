// Where the fields of a PE32 image lie that the readers take: the headers,
// the section table, and the export and import directories; and those of
// the COFF objects an import library holds, which share the file header and
// the section headers.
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

// COFF objects, as import libraries hold them: the file header's machine and
// symbol table fields, a section's relocation count, and the symbol records.
inline constexpr std::uint16_t kMachineI386 = 0x14C;
inline constexpr std::uint64_t kFileHeaderOffsetOf_Machine = 0;
inline constexpr std::uint64_t kFileHeaderOffsetOf_PointerToSymbolTable = 8;
inline constexpr std::uint64_t kFileHeaderOffsetOf_NumberOfSymbols = 12;
inline constexpr std::uint64_t kSizeOfSectionName = 8;
inline constexpr std::uint64_t kSectionOffsetOf_NumberOfRelocations = 32;
inline constexpr std::uint32_t kUninitializedDataSection = 0x00000080;  // IMAGE_SCN_CNT_UNINITIALIZED_DATA
inline constexpr std::uint64_t kSizeOfSymbol = 18;
inline constexpr std::uint64_t kSymbolOffsetOf_SectionNumber = 12;
inline constexpr std::uint64_t kSymbolOffsetOf_StorageClass = 16;
inline constexpr std::uint64_t kSymbolOffsetOf_NumberOfAuxSymbols = 17;
inline constexpr std::uint8_t kExternalStorageClass = 2;  // IMAGE_SYM_CLASS_EXTERNAL
