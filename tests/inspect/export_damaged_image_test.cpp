// The export reader on damaged images, one damage a row, and on an image cut
// at any length: what it reads, and the reason it gives.
#include "export_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "export_read_checks.h"
#include "pe_image_builder.h"

namespace {

// One row per damaged image: what is broken, what the reader makes of it, and
// the reason it gives for a read without names, as a user reads it.
using Reason = std::function<std::string(const PeImage&)>;

struct DamagedCase {
  const char* name;
  bool namePointerTableLast;  // lay the image out with the table at the end of .edata
  std::function<void(PeImage&)> damage;
  ExportReadStatus status;
  Names names;
  Reason reason;
};

Reason Says(const std::string& text) {
  return [text](const PeImage&) { return text; };
}
const Reason kNamesRead = Says("export names read");
const Reason kNoExportTable = Says("no export table: the library exports no functions");
const Reason kOrdinalOnly = Says("exports 3 functions by ordinal only; none has a name");
// Damage to a table at an RVA that the image's layout gives.
Reason DamagedAt(const char* table, std::function<std::uint64_t(const PeImage&)> rva, const char* why) {
  return
      [=](const PeImage& image) { return std::string("damaged: ") + table + " at RVA " + Hex(rva(image)) + " " + why; };
}
Reason NotWindows(const std::string& problem) { return Says("not a Windows executable file: " + problem); }
const char* const kInNoSection = "is in no section of the file";
const char* const kRunsPast = "runs past the end of its section";
// A name pointer table that ends at `end` ("its section", "the file") after
// `read` of its `count` entries.
Reason CutShort(std::uint64_t read, std::uint64_t count, std::function<std::uint64_t(const PeImage&)> rva,
                const char* end) {
  return [=](const PeImage& image) {
    return "damaged: read " + std::to_string(read) + " of " + std::to_string(count) +
           " export names; the export name pointer table at RVA " + Hex(rva(image)) + " ends at the end of " + end +
           " after " + std::to_string(read) + (read == 1 ? " entry" : " entries");
  };
}
const auto kExportDirectoryRva = [](const PeImage& i) -> std::uint64_t { return i.rva.exportDirectory; };
const auto kNamePointerTableRva = [](const PeImage& i) -> std::uint64_t { return i.rva.namePointerTable; };
// .edata's bytes seen a second time, through a third section.
constexpr std::uint32_t kSecondViewRva = 0x3000;
const auto kTableThroughSecondViewRva = [](const PeImage& i) -> std::uint64_t {
  return kSecondViewRva + (i.rva.namePointerTable - i.rva.exportSection);
};

// Makes .text show .edata's bytes again, from .edata's start up to RVA
// `end` of .edata, and points the last table entry at its name through .text.
void SecondViewEndingAt(PeImage& i, std::uint32_t end) {
  Put32(i.bytes, i.at.codeSection.PointerToRawData, static_cast<std::uint32_t>(i.at.exportSection.rawData));
  Put32(i.bytes, i.at.codeSection.VirtualSize, end - i.rva.exportSection);
  Put32(i.bytes, i.at.namePointerTable + 4 * 2, i.rva.codeSection + (i.rva.names[2] - i.rva.exportSection));
}

// Moves the section table to the end of the file, where SizeOfOptionalHeader
// now finds it, and adds a third header after the two: .edata's bytes again at
// kSecondViewRva, through which AddressOfNames now finds the table. The last
// header of the file is then one that the names need.
void SectionTableLastWithSecondView(PeImage& i) {
  const std::uint64_t tableAt = i.bytes.size();
  const auto header = [&](const PeSectionOffsets& section) {
    return Bytes(i.bytes.begin() + static_cast<std::ptrdiff_t>(section.header),
                 i.bytes.begin() + static_cast<std::ptrdiff_t>(section.header + 40));
  };
  const Bytes code = header(i.at.codeSection), exports = header(i.at.exportSection);
  for (const Bytes* h : {&code, &exports, &exports}) i.bytes.insert(i.bytes.end(), h->begin(), h->end());
  Put32(i.bytes, tableAt + 2 * 40 + 12, kSecondViewRva);  // the third header's VirtualAddress
  Put16(i.bytes, i.at.NumberOfSections, 3);
  Put16(i.bytes, i.at.SizeOfOptionalHeader, static_cast<std::uint16_t>(tableAt - i.at.optionalHeader));
  Put32(i.bytes, i.at.AddressOfNames, static_cast<std::uint32_t>(kTableThroughSecondViewRva(i)));
}

// clang-format off
const DamagedCase kDamagedCases[] = {
    {"ZeroByteFile", false, [](PeImage& i) { Cut(i, 0); }, ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("no MZ signature at file offset 0")},
    // Each header field at the end of the file: read when the file ends on
    // its last byte, refused when the file is one byte shorter.
    {"CutInsideMz", false, [](PeImage& i) { Cut(i, 1); }, ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("no MZ signature at file offset 0")},
    {"CutRightAfterMz", false, [](PeImage& i) { Cut(i, 2); }, ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("e_lfanew at file offset 0x3C lies past the end of the file")},
    {"CutOneByteBeforeLfanewEnds", false, [](PeImage& i) { Cut(i, i.at.e_lfanew + 3); },
     ExportReadStatus::NotWindowsExecutable, {}, NotWindows("e_lfanew at file offset 0x3C lies past the end of the file")},
    {"CutRightAfterLfanew", false, [](PeImage& i) { Cut(i, i.at.e_lfanew + 4); },
     ExportReadStatus::NotWindowsExecutable, {}, NotWindows("no PE signature at file offset 0x80")},
    {"CutOneByteBeforePeSignatureEnds", false, [](PeImage& i) { Cut(i, i.at.peSignature + 3); },
     ExportReadStatus::NotWindowsExecutable, {}, NotWindows("no PE signature at file offset 0x80")},
    {"CutRightAfterPeSignature", false, [](PeImage& i) { Cut(i, i.at.peSignature + 4); },
     ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("file header at file offset 0x84 lies past the end of the file")},
    {"CutOneByteBeforeSizeOfOptionalHeaderEnds", false, [](PeImage& i) { Cut(i, i.at.SizeOfOptionalHeader + 1); },
     ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("file header at file offset 0x84 lies past the end of the file")},
    {"CutRightAfterSizeOfOptionalHeader", false, [](PeImage& i) { Cut(i, i.at.SizeOfOptionalHeader + 2); },
     ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("optional header magic at file offset 0x98 lies past the end of the file")},
    {"CutRightAfterMagic", false, [](PeImage& i) { Cut(i, i.at.Magic + 2); }, ExportReadStatus::Damaged, {},
     Says("damaged: NumberOfRvaAndSizes at file offset 0xF4 lies past the end of the file")},
    {"CutOneByteBeforeNumberOfRvaAndSizesEnds", false, [](PeImage& i) { Cut(i, i.at.NumberOfRvaAndSizes + 3); },
     ExportReadStatus::Damaged, {},
     Says("damaged: NumberOfRvaAndSizes at file offset 0xF4 lies past the end of the file")},
    {"CutOneByteBeforeExportEntryEnds", false, [](PeImage& i) { Cut(i, i.at.exportEntryVirtualAddress + 3); },
     ExportReadStatus::Damaged, {},
     Says("damaged: export data directory entry at file offset 0xF8 lies past the end of the file")},
    {"CutRightAfterExportEntry", false, [](PeImage& i) { Cut(i, i.at.exportEntryVirtualAddress + 4); },
     ExportReadStatus::Damaged, {}, DamagedAt("export directory", kExportDirectoryRva, kInNoSection)},
    {"NoMz", false, [](PeImage& i) { Put16(i.bytes, 0, 0x4D5A); }, ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("no MZ signature at file offset 0")},
    {"NoPeSignature", false, [](PeImage& i) { Put32(i.bytes, i.at.peSignature, 0x00014550); },
     ExportReadStatus::NotWindowsExecutable, {}, NotWindows("no PE signature at file offset 0x80")},
    {"Pe32PlusMagic", false, [](PeImage& i) { Put16(i.bytes, i.at.Magic, 0x20B); }, ExportReadStatus::SixtyFourBit,
     {}, Says("a 64-bit library (PE32+): Quarv programs are 32-bit and can call only 32-bit libraries")},
    {"RomImageMagic", false, [](PeImage& i) { Put16(i.bytes, i.at.Magic, 0x107); },
     ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("optional header magic 0x107 at file offset 0x98 is neither PE32 (0x10B) nor PE32+ (0x20B)")},
    {"LfanewPastEndOfFile", false, [](PeImage& i) { Put32(i.bytes, i.at.e_lfanew, 0xFFFFFFF0); },
     ExportReadStatus::NotWindowsExecutable, {}, NotWindows("no PE signature at file offset 0xFFFFFFF0")},
    {"CutInsideLfanew", false, [](PeImage& i) { Cut(i, i.at.e_lfanew + 2); }, ExportReadStatus::NotWindowsExecutable,
     {}, NotWindows("e_lfanew at file offset 0x3C lies past the end of the file")},
    {"CutBeforePeSignature", false, [](PeImage& i) { Cut(i, i.at.peSignature); },
     ExportReadStatus::NotWindowsExecutable, {}, NotWindows("no PE signature at file offset 0x80")},
    {"CutInsideFileHeader", false, [](PeImage& i) { Cut(i, i.at.fileHeader + 10); },
     ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("file header at file offset 0x84 lies past the end of the file")},
    {"CutInsideMagic", false, [](PeImage& i) { Cut(i, i.at.Magic + 1); }, ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("optional header magic at file offset 0x98 lies past the end of the file")},
    {"CutInsideNumberOfRvaAndSizes", false, [](PeImage& i) { Cut(i, i.at.NumberOfRvaAndSizes + 2); },
     ExportReadStatus::Damaged, {},
     Says("damaged: NumberOfRvaAndSizes at file offset 0xF4 lies past the end of the file")},
    {"CutBeforeDataDirectory", false, [](PeImage& i) { Cut(i, i.at.exportEntryVirtualAddress); },
     ExportReadStatus::Damaged, {},
     Says("damaged: export data directory entry at file offset 0xF8 lies past the end of the file")},
    {"CutInsideSectionTable", false, [](PeImage& i) { Cut(i, i.at.exportSection.header + 20); },
     ExportReadStatus::Damaged, {}, DamagedAt("export directory", kExportDirectoryRva, kInNoSection)},
    // A section table at the end of the file keeps every complete header: the
    // names are read through its last one, and through no other.
    {"SectionTableEndsTheFile", false, SectionTableLastWithSecondView, ExportReadStatus::Ok, kGoodNames, kNamesRead},
    {"SectionTableOneByteShortOfItsLastHeader", false,
     [](PeImage& i) {
       SectionTableLastWithSecondView(i);
       Cut(i, i.bytes.size() - 1);
     },
     ExportReadStatus::Damaged, {}, DamagedAt("export name pointer table", kTableThroughSecondViewRva, kInNoSection)},
    {"CutAfterTheHeaders", false, [](PeImage& i) { Cut(i, i.at.codeSection.rawData); }, ExportReadStatus::Damaged,
     {}, DamagedAt("export directory", kExportDirectoryRva, kInNoSection)},
    {"ExportEntryZero", false, [](PeImage& i) { Put32(i.bytes, i.at.exportEntryVirtualAddress, 0); },
     ExportReadStatus::NoExportTable, {}, kNoExportTable},
    {"NumberOfRvaAndSizesZero", false, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfRvaAndSizes, 0); },
     ExportReadStatus::NoExportTable, {}, kNoExportTable},
    {"ExportDirectoryInHeaders", false, [](PeImage& i) { Put32(i.bytes, i.at.exportEntryVirtualAddress, 0x100); },
     ExportReadStatus::Damaged, {}, Says("damaged: export directory at RVA 0x100 is in no section of the file")},
    {"ExportDirectoryRunsPastItsSection", false,
     [](PeImage& i) { Put32(i.bytes, i.at.exportEntryVirtualAddress, i.rva.exportDataEnd - 20); },
     ExportReadStatus::Damaged, {},
     DamagedAt("export directory", [](const PeImage& i) -> std::uint64_t { return i.rva.exportDataEnd - 20; },
               "runs past the end of its section")},
    // The export directory's 40 bytes at the end of its section and at the
    // end of the file: read when they end there, refused one byte short.
    {"ExportDirectoryEndsItsSection", false, [](PeImage& i) { Put32(i.bytes, i.at.exportSection.VirtualSize, 40); },
     ExportReadStatus::Damaged, {}, DamagedAt("export name pointer table", kNamePointerTableRva, kInNoSection)},
    {"ExportDirectoryOneByteLongerThanItsSection", false,
     [](PeImage& i) { Put32(i.bytes, i.at.exportSection.VirtualSize, 39); }, ExportReadStatus::Damaged, {},
     DamagedAt("export directory", kExportDirectoryRva, kRunsPast)},
    {"ExportDirectoryEndsTheFile", false, [](PeImage& i) { Cut(i, i.at.exportDirectory + 40); },
     ExportReadStatus::Damaged, {}, DamagedAt("export name pointer table", kNamePointerTableRva, kInNoSection)},
    {"ExportDirectoryOneByteLongerThanTheFile", false, [](PeImage& i) { Cut(i, i.at.exportDirectory + 39); },
     ExportReadStatus::Damaged, {}, DamagedAt("export directory", kExportDirectoryRva, kRunsPast)},
    // An RVA on the last byte of a section is in it; the next one is in none.
    {"ExportDirectoryRvaOnItsSectionsLastByte", false,
     [](PeImage& i) { Put32(i.bytes, i.at.exportEntryVirtualAddress, i.rva.exportDataEnd - 1); },
     ExportReadStatus::Damaged, {},
     DamagedAt("export directory", [](const PeImage& i) -> std::uint64_t { return i.rva.exportDataEnd - 1; },
               kRunsPast)},
    {"ExportDirectoryRvaJustPastItsSection", false,
     [](PeImage& i) { Put32(i.bytes, i.at.exportEntryVirtualAddress, i.rva.exportDataEnd); },
     ExportReadStatus::Damaged, {},
     DamagedAt("export directory", [](const PeImage& i) -> std::uint64_t { return i.rva.exportDataEnd; },
               kInNoSection)},
    {"OtherSectionRawDataPastEndOfFile", false,
     [](PeImage& i) { Put32(i.bytes, i.at.codeSection.PointerToRawData, 0xFFFFFE00); }, ExportReadStatus::Ok,
     kGoodNames, kNamesRead},
    {"ExportSectionRawDataPastEndOfFile", false,
     [](PeImage& i) { Put32(i.bytes, i.at.exportSection.PointerToRawData, 0x100000); }, ExportReadStatus::Damaged,
     {}, DamagedAt("export directory", kExportDirectoryRva, kInNoSection)},
    {"ExportSizeZeroIsIgnored", false, [](PeImage& i) { Put32(i.bytes, i.at.exportEntrySize, 0); },
     ExportReadStatus::Ok, kGoodNames, kNamesRead},
    {"ExportSizeAllOnesIsIgnored", false, [](PeImage& i) { Put32(i.bytes, i.at.exportEntrySize, 0xFFFFFFFF); },
     ExportReadStatus::Ok, kGoodNames, kNamesRead},
    {"NumberOfNamesZero", false, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfNames, 0); },
     ExportReadStatus::NoNamedExports, {}, kOrdinalOnly},
    {"NumberOfNamesZeroWithGarbageTableRvas", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.NumberOfNames, 0);
       Put32(i.bytes, i.at.AddressOfFunctions, 0xDEADBEEF);
       Put32(i.bytes, i.at.AddressOfNames, 0xFFFFFFFC);
       Put32(i.bytes, i.at.AddressOfNameOrdinals, 0x7FFFFFFF);
     },
     ExportReadStatus::NoNamedExports, {}, kOrdinalOnly},
    {"OneFunctionByOrdinalOnly", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.NumberOfNames, 0);
       Put32(i.bytes, i.at.NumberOfFunctions, 1);
     },
     ExportReadStatus::NoNamedExports, {}, Says("exports 1 function by ordinal only; none has a name")},
    {"ExportDirectoryAllZero", false,
     [](PeImage& i) {
       for (std::uint64_t b = 0; b < 40; b += 4) Put32(i.bytes, i.at.exportDirectory + b, 0);
     },
     ExportReadStatus::NoNamedExports, {}, Says("its export table lists no functions")},
    {"NumberOfNamesAllOnes", true, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfNames, 0xFFFFFFFF); },
     ExportReadStatus::Ok, kGoodNames, CutShort(3, 0xFFFFFFFF, kNamePointerTableRva, "its section")},
    {"NumberOfNamesBelowTheTable", true, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfNames, 2); },
     ExportReadStatus::Ok, {"Alpha", "Bravo"}, kNamesRead},
    // 0xC7000001 * 4 wraps to a small number in 32 bits.
    {"NumberOfNamesWrapsTimesFour", true, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfNames, 0xC7000001); },
     ExportReadStatus::Ok, kGoodNames, CutShort(3, 0xC7000001, kNamePointerTableRva, "its section")},
    // 0x40000000 * 4 is 0 in 32 bits: a table that seems to take no room.
    {"NumberOfNamesTimesFourWrapsToZero", true, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfNames, 0x40000000); },
     ExportReadStatus::Ok, kGoodNames, CutShort(3, 0x40000000, kNamePointerTableRva, "its section")},
    // The function count plays no part in finding the names.
    {"NumberOfFunctionsHuge", false, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfFunctions, 0xC7000001); },
     ExportReadStatus::Ok, kGoodNames, kNamesRead},
    {"BothCountsAllOnes", true,
     [](PeImage& i) {
       Put32(i.bytes, i.at.NumberOfFunctions, 0xFFFFFFFF);
       Put32(i.bytes, i.at.NumberOfNames, 0xFFFFFFFF);
     },
     ExportReadStatus::Ok, kGoodNames, CutShort(3, 0xFFFFFFFF, kNamePointerTableRva, "its section")},
    {"TableRvaNoSectionHolds", false, [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNames, 0x90000); },
     ExportReadStatus::Damaged, {},
     Says("damaged: export name pointer table at RVA 0x90000 is in no section of the file")},
    {"TableRvaInHeaders", false, [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNames, 0x80); },
     ExportReadStatus::Damaged, {},
     Says("damaged: export name pointer table at RVA 0x80 is in no section of the file")},
    {"TablePastEndOfFile", true, [](PeImage& i) { Cut(i, i.at.namePointerTable); }, ExportReadStatus::Damaged, {},
     DamagedAt("export name pointer table", [](const PeImage& i) -> std::uint64_t { return i.rva.namePointerTable; },
               kInNoSection)},
    // The section claims more raw data than the file has; the table's RVA lies
    // in the part the file lacks.
    {"TableRvaMapsPastEndOfFile", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.exportSection.VirtualSize, 0x10000);
       Put32(i.bytes, i.at.exportSection.SizeOfRawData, 0x10000);
       Put32(i.bytes, i.at.AddressOfNames, i.rva.exportSection + 0x8000);
     },
     ExportReadStatus::Damaged, {},
     DamagedAt("export name pointer table",
               [](const PeImage& i) -> std::uint64_t { return i.rva.exportSection + 0x8000; }, kInNoSection)},
    {"TableRvaRunsPastItsSection", false,
     [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNames, i.rva.exportDataEnd - 2); }, ExportReadStatus::Damaged, {},
     DamagedAt("export name pointer table", [](const PeImage& i) -> std::uint64_t { return i.rva.exportDataEnd - 2; },
               "runs past the end of its section")},
    {"TableRvaOneEntryBeforeItsSectionEnds", true,
     [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNames, i.rva.exportDataEnd - 4); }, ExportReadStatus::Ok,
     {"Charlie"},
     CutShort(1, 3, [](const PeImage& i) -> std::uint64_t { return i.rva.exportDataEnd - 4; }, "its section")},
    {"TableRvaOneByteShortOfAnEntryBeforeItsSectionEnds", true,
     [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNames, i.rva.exportDataEnd - 3); }, ExportReadStatus::Damaged, {},
     DamagedAt("export name pointer table", [](const PeImage& i) -> std::uint64_t { return i.rva.exportDataEnd - 3; },
               kRunsPast)},
    {"TableStartsInsideSectionAndRunsPastItsEnd", true,
     [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNames, i.rva.namePointerTable + 4); }, ExportReadStatus::Ok,
     {"Bravo", "Charlie"},
     CutShort(2, 3, [](const PeImage& i) -> std::uint64_t { return i.rva.namePointerTable + 4; }, "its section")},
    {"TableLastEntryCutBySectionEnd", true,
     [](PeImage& i) {
       Put32(i.bytes, i.at.exportSection.VirtualSize, i.rva.exportDataEnd - 2 - i.rva.exportSection);
     },
     ExportReadStatus::Ok, {"Alpha", "Bravo"}, CutShort(2, 3, kNamePointerTableRva, "its section")},
    {"TableLastEntryOneByteLongerThanItsSection", true,
     [](PeImage& i) {
       Put32(i.bytes, i.at.exportSection.VirtualSize, i.rva.exportDataEnd - 1 - i.rva.exportSection);
     },
     ExportReadStatus::Ok, {"Alpha", "Bravo"}, CutShort(2, 3, kNamePointerTableRva, "its section")},
    {"TableLastEntryCutByEndOfFile", true, [](PeImage& i) { Cut(i, i.at.namePointerTable + 4 * 2 + 2); },
     ExportReadStatus::Ok, {"Alpha", "Bravo"}, CutShort(2, 3, kNamePointerTableRva, "the file")},
    {"TableEndsTheFile", true, [](PeImage& i) { Cut(i, i.at.namePointerTable + 4 * 3); }, ExportReadStatus::Ok,
     kGoodNames, kNamesRead},
    {"TableLastEntryOneByteLongerThanTheFile", true, [](PeImage& i) { Cut(i, i.at.namePointerTable + 4 * 3 - 1); },
     ExportReadStatus::Ok, {"Alpha", "Bravo"}, CutShort(2, 3, kNamePointerTableRva, "the file")},
    {"NameRvaZero", false, [](PeImage& i) { Put32(i.bytes, i.at.namePointerTable + 4, 0); }, ExportReadStatus::Ok,
     {"Alpha", "", "Charlie"}, kNamesRead},
    {"NameRvaNoSectionHolds", false, [](PeImage& i) { Put32(i.bytes, i.at.namePointerTable + 4, 0x7FFF0000); },
     ExportReadStatus::Ok, {"Alpha", "", "Charlie"}, kNamesRead},
    {"AllNameRvasUnreadable", false,
     [](PeImage& i) {
       for (std::uint64_t k = 0; k < 3; ++k) Put32(i.bytes, i.at.namePointerTable + 4 * k, 0);
     },
     ExportReadStatus::Ok, {"", "", ""}, kNamesRead},
    // The loader would zero-fill the tail past the raw data; the file has no bytes there.
    {"NameRvaInZeroFilledTail", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.exportSection.VirtualSize, 0x1000);
       Put32(i.bytes, i.at.namePointerTable + 4, i.rva.exportSection + 0x200 + 0x10);
     },
     ExportReadStatus::Ok, {"Alpha", "", "Charlie"}, kNamesRead},
    {"NameWithoutNulBeforeVirtualSizeEnds", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.exportSection.VirtualSize, i.rva.exportDataEnd - 1 - i.rva.exportSection);
     },
     ExportReadStatus::Ok, {"Alpha", "Bravo", ""}, kNamesRead},
    {"NameWithoutNulBeforeRawDataEnds", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.exportSection.SizeOfRawData, i.rva.exportDataEnd - 1 - i.rva.exportSection);
     },
     ExportReadStatus::Ok, {"Alpha", "Bravo", ""}, kNamesRead},
    // The cut name is the first one read, before any other name is at hand.
    {"NameWithoutNulIsTheFirstRead", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.namePointerTable, i.rva.names[2]);
       Put32(i.bytes, i.at.exportSection.VirtualSize, i.rva.exportDataEnd - 1 - i.rva.exportSection);
     },
     ExportReadStatus::Ok, {"", "Bravo", ""}, kNamesRead},
    {"NameWithoutNulBeforeEndOfFile", false, [](PeImage& i) { Cut(i, i.at.exportDataEnd - 1); },
     ExportReadStatus::Ok, {"Alpha", "Bravo", ""}, kNamesRead},
    // .text made a second view of .edata's bytes that ends on Charlie's NUL,
    // or one byte before it, and the last entry pointed at Charlie through
    // it: the bytes past .text's end are at hand, read for the other names.
    {"NameNulEndsASectionWhoseBytesWereReadAlready", false,
     [](PeImage& i) { SecondViewEndingAt(i, i.rva.exportDataEnd); }, ExportReadStatus::Ok, kGoodNames, kNamesRead},
    {"NameNulOneBytePastASectionWhoseBytesWereReadAlready", false,
     [](PeImage& i) { SecondViewEndingAt(i, i.rva.exportDataEnd - 1); }, ExportReadStatus::Ok, {"Alpha", "Bravo", ""},
     kNamesRead},
    {"NameNulEndsTheFile", false, [](PeImage& i) { Cut(i, i.at.exportDataEnd); }, ExportReadStatus::Ok, kGoodNames,
     kNamesRead},
    {"NameNulEndsRawData", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.exportSection.SizeOfRawData, i.rva.exportDataEnd - i.rva.exportSection);
     },
     ExportReadStatus::Ok, kGoodNames, kNamesRead},
    {"VirtualSizeZeroMeansRawSize", false, [](PeImage& i) { Put32(i.bytes, i.at.exportSection.VirtualSize, 0); },
     ExportReadStatus::Ok, kGoodNames, kNamesRead},
    // Where sections overlap, the first one in the table owns the RVAs.
    {"OverlappingSectionFirstInTableWins", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.codeSection.VirtualAddress, i.rva.names[1]);
       const std::string shadow = "Shadow";
       for (std::size_t b = 0; b <= shadow.size(); ++b) i.bytes[i.at.codeSection.rawData + b] = shadow.c_str()[b];
     },
     ExportReadStatus::Ok, {"Alpha", "Shadow", ""}, kNamesRead},
    // .text now covers exactly Alpha's six bytes, and the next name starts
    // where it ends: that name is .edata's, though .text's was read last.
    {"NameRvaRightWhereTheLastNamesSectionEnds", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.codeSection.VirtualAddress, i.rva.names[0]);
       Put32(i.bytes, i.at.codeSection.VirtualSize, i.rva.names[1] - i.rva.names[0]);
       const std::string inner = "Inner";
       for (std::size_t b = 0; b <= inner.size(); ++b) i.bytes[i.at.codeSection.rawData + b] = inner.c_str()[b];
     },
     ExportReadStatus::Ok, {"Inner", "Bravo", "Charlie"}, kNamesRead},
};
// clang-format on

void PrintTo(const DamagedCase& row, std::ostream* out) { *out << row.name; }

class DamagedImage : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedImage, ReadsOnlyWhatIsThere) {
  const DamagedCase& row = GetParam();
  PeImageDescription description;
  for (const std::string& name : kGoodNames) description.exports.push_back({name, ""});
  description.namePointerTableLast = row.namePointerTableLast;
  PeImage image = BuildPeImage(description);
  const PeImage layout = image;
  row.damage(image);
  ExpectRead(image.bytes, row.status, row.names, row.reason(layout));
}

INSTANTIATE_TEST_SUITE_P(ExportReader, DamagedImage, testing::ValuesIn(kDamagedCases),
                         [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// A file cut at any length: the headers' fields are found or not, and a name
// is read whole or not at all; a cut name would be a function the library does
// not export.
TEST(ExportReader, FileCutAtAnyLengthYieldsOnlyWholeNames) {
  const PeImage image = BuildPeImageWithNames(kGoodNames);
  for (std::uint64_t length = 0; length <= image.bytes.size(); ++length) {
    SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
    const Bytes cut(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(length));
    const ExportReadResult result = ReadThroughMemory(cut);
    if (length < image.at.Magic + 2) {
      EXPECT_EQ(result.status, ExportReadStatus::NotWindowsExecutable);
    }
    if (length >= image.at.exportDataEnd) {
      EXPECT_EQ(result.status, ExportReadStatus::Ok);
      EXPECT_EQ(result.names, kGoodNames);
    }
    ASSERT_LE(result.names.size(), kGoodNames.size());
    for (std::size_t k = 0; k < result.names.size(); ++k) {
      if (!result.names[k].empty()) {
        EXPECT_EQ(result.names[k], kGoodNames[k]) << "entry " << k;
      }
    }
    // The file reader agrees with the memory reader at every length.
    const ExportReadResult fromFile = ReadThroughFile(cut);
    EXPECT_EQ(fromFile.status, result.status);
    EXPECT_EQ(fromFile.problem, result.problem);
    EXPECT_EQ(fromFile.names, result.names);
  }
}

}  // namespace
