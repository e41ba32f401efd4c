// The export reader's walk of a PE32 image's headers: the DOS header's MZ
// and e_lfanew, the PE signature, the file header, the optional header's
// magic and export data directory entry, the section table, and the export
// directory, whose names export_name_table.cpp reads.
//
// Decisions about damaged images:
// - A header field that is not wholly in the file refuses the image, with
//   the field and its file offset: one before the optional header's magic
//   as not a Windows executable, one after it as damage.
// - The export directory's Size is not used: the names are found through
//   NumberOfNames and AddressOfNames alone, so a Size of 0 or 0xFFFFFFFF
//   changes nothing.
#include <string>
#include <utility>

#include "byte_reader.h"
#include "export_walk.h"
#include "pe_layout.h"

namespace {

// Where the headers put what the walk goes on with.
struct PeHeaders {
  std::uint64_t optionalHeader = 0;  // file offsets
  std::uint64_t sectionTable = 0;
  std::uint16_t NumberOfSections = 0;
};

std::string PastEndOfFile(const char* what, std::uint64_t offset) {
  return std::string(what) + " at file offset " + HexUpper(offset) + " lies past the end of the file";
}

// The MZ signature and e_lfanew, which gives where the NT headers start.
bool FindNtHeaders(const ImageSource& source, std::uint64_t& ntHeaders, ExportReadResult& result) {
  std::uint16_t dosSignature = 0;
  std::uint32_t e_lfanew = 0;
  if (!ReadU16At(source, 0, dosSignature) || dosSignature != kDosSignature)
    return Refuse(result, ExportReadStatus::NotWindowsExecutable, "no MZ signature at file offset 0");
  if (!ReadU32At(source, kOffsetOf_e_lfanew, e_lfanew))
    return Refuse(result, ExportReadStatus::NotWindowsExecutable, PastEndOfFile("e_lfanew", kOffsetOf_e_lfanew));
  ntHeaders = e_lfanew;
  return true;
}

// A PE32 image's magic; PE32+ is a 64-bit library.
bool CheckMagic(const ImageSource& source, std::uint64_t optionalHeader, ExportReadResult& result) {
  std::uint16_t Magic = 0;
  if (!ReadU16At(source, optionalHeader, Magic))
    return Refuse(result, ExportReadStatus::NotWindowsExecutable,
                  PastEndOfFile("optional header magic", optionalHeader));
  if (Magic == kPe32PlusMagic) return Refuse(result, ExportReadStatus::SixtyFourBit, "");
  if (Magic != kPe32Magic)
    return Refuse(result, ExportReadStatus::NotWindowsExecutable,
                  "optional header magic " + HexUpper(Magic) + " at file offset " + HexUpper(optionalHeader) +
                      " is neither PE32 (0x10B) nor PE32+ (0x20B)");
  return true;
}

bool ReadPeHeaders(const ImageSource& source, PeHeaders& headers, ExportReadResult& result) {
  std::uint64_t ntHeaders = 0;
  if (!FindNtHeaders(source, ntHeaders, result)) return false;
  const std::uint64_t fileHeader = ntHeaders + 4;
  headers.optionalHeader = fileHeader + kSizeOfFileHeader;
  std::uint32_t peSignature = 0;
  std::uint16_t SizeOfOptionalHeader = 0;
  if (!ReadU32At(source, ntHeaders, peSignature) || peSignature != kPeSignature)
    return Refuse(result, ExportReadStatus::NotWindowsExecutable,
                  "no PE signature at file offset " + HexUpper(ntHeaders));
  if (!ReadU16At(source, fileHeader + kFileHeaderOffsetOf_NumberOfSections, headers.NumberOfSections) ||
      !ReadU16At(source, fileHeader + kFileHeaderOffsetOf_SizeOfOptionalHeader, SizeOfOptionalHeader))
    return Refuse(result, ExportReadStatus::NotWindowsExecutable, PastEndOfFile("file header", fileHeader));
  headers.sectionTable = headers.optionalHeader + SizeOfOptionalHeader;
  return CheckMagic(source, headers.optionalHeader, result);
}

// The export directory's RVA, from the first data directory entry.
bool FindExportDirectoryRva(const ImageSource& source, const PeHeaders& headers, std::uint32_t& rva,
                            ExportReadResult& result) {
  // DataDirectory[0] sits at a fixed place; SizeOfOptionalHeader only says
  // where the section table starts.
  const std::uint64_t countAt = headers.optionalHeader + kOptionalHeaderOffsetOf_NumberOfRvaAndSizes;
  const std::uint64_t exportEntryAt = headers.optionalHeader + kOptionalHeaderOffsetOf_DataDirectory;
  std::uint32_t NumberOfRvaAndSizes = 0;
  if (!ReadU32At(source, countAt, NumberOfRvaAndSizes))
    return Refuse(result, ExportReadStatus::Damaged, PastEndOfFile("NumberOfRvaAndSizes", countAt));
  if (NumberOfRvaAndSizes == 0) return Refuse(result, ExportReadStatus::NoExportTable, "");
  if (!ReadU32At(source, exportEntryAt, rva))
    return Refuse(result, ExportReadStatus::Damaged, PastEndOfFile("export data directory entry", exportEntryAt));
  if (rva == 0) return Refuse(result, ExportReadStatus::NoExportTable, "");
  return true;
}

bool ReadExportDirectory(const ImageSource& source, const SectionMap& map, std::uint32_t rva,
                         ExportDirectory& directory, ExportReadResult& result) {
  MappedRange at;
  std::uint8_t bytes[kSizeOfExportDirectory];
  if (!MapRva(map, rva, kSizeOfExportDirectory, at))
    return Refuse(result, ExportReadStatus::Damaged,
                  "export directory " + WhyUnmapped(map, rva, kSizeOfExportDirectory));
  if (!ReadImageAt(source, at.fileOffset, bytes, sizeof bytes))
    return Refuse(result, ExportReadStatus::Damaged,
                  "export directory at file offset " + HexUpper(at.fileOffset) + " cannot be read");
  const ByteSpan fields{bytes, sizeof bytes};
  ReadU32(fields, kExportOffsetOf_NumberOfFunctions, directory.NumberOfFunctions);
  ReadU32(fields, kExportOffsetOf_NumberOfNames, directory.NumberOfNames);
  ReadU32(fields, kExportOffsetOf_AddressOfFunctions, directory.AddressOfFunctions);
  ReadU32(fields, kExportOffsetOf_AddressOfNames, directory.AddressOfNames);
  ReadU32(fields, kExportOffsetOf_AddressOfNameOrdinals, directory.AddressOfNameOrdinals);
  result.functionCount = directory.NumberOfFunctions;
  return true;
}

}  // namespace

bool Refuse(ExportReadResult& result, ExportReadStatus status, std::string problem) {
  result.status = status;
  result.problem = std::move(problem);
  return false;
}

void ReadExportsFromSource(const ImageSource& source, const NameTarget& target, CutTable cut,
                           ExportReadResult& result) {
  PeHeaders headers;
  std::uint32_t exportDirectoryRva = 0;
  if (!ReadPeHeaders(source, headers, result) || !FindExportDirectoryRva(source, headers, exportDirectoryRva, result))
    return;
  const SectionMap map = ReadSectionMap(source, headers.sectionTable, headers.NumberOfSections);
  ExportDirectory directory;
  if (!ReadExportDirectory(source, map, exportDirectoryRva, directory, result)) return;
  ReadNamesOfDirectory(source, map, directory, target, cut, result);
}
