// The import library reader's COFF members, as binutils' dlltool writes
// them: what a member's section table tells of its import
// (coff_section_table.cpp), for the reader of its symbols and its import
// (coff_import_member.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive_walk.h"
#include "pe_layout.h"

// The sections of dlltool's members: an import's address table entry, where
// its __imp_ symbol is defined; its hint/name entry; the tail's DLL name;
// the jump stub of a function.
inline constexpr std::string_view kAddressSection = ".idata$5";
inline constexpr std::string_view kHintNameSection = ".idata$6";
inline constexpr std::string_view kDllNameSection = ".idata$7";
inline constexpr std::string_view kTextSection = ".text";

struct CoffSection {
  std::uint16_t number = 0;  // 1-based, as symbols name it
  char name[kSizeOfSectionName] = {};
  std::uint32_t SizeOfRawData = 0;
  std::uint32_t PointerToRawData = 0;  // from the member's data
  std::uint16_t NumberOfRelocations = 0;
};

// What a COFF object holds that tells an import: its sections of the
// import's parts, and where its symbols and their names are.
struct CoffImportParts {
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

// Reads the section table of the COFF object `member`, whose file header is
// `fileHeader`, into `parts`; false when it refuses the archive.
bool ReadSectionTable(ArchiveWalk& walk, const MemberHeader& member, const std::uint8_t* fileHeader,
                      CoffImportParts& parts);

// "section 7 \".idata$6\"", for the problems.
std::string SectionText(const CoffSection& section);
