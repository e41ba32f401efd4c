#include "code_image.h"

#include <algorithm>
#include <cstring>

#include "byte_reader.h"
#include "pe_layout.h"

namespace {

// Far more than any real library has; they bound the walk of a damaged table.
constexpr std::size_t kMostImportDescriptors = 4096;
constexpr std::size_t kMostImportsPerLibrary = 65536;
constexpr std::size_t kLongestImportName = 4096;

bool ReadU32Rva(const CodeImage& image, std::uint32_t rva, std::uint32_t& value) {
  std::uint8_t bytes[4];
  return ReadBytesAtRva(image, rva, sizeof bytes, bytes) && ReadU32(ByteSpan{bytes, sizeof bytes}, 0, value);
}

// Reads the whole section that holds `rva` while its many small pieces are
// read (the import table), when it is not held already; false when it was.
bool HoldSectionOf(CodeImage& image, std::uint32_t rva) {
  const CodeSection* found = SectionOf(image, rva);
  if (found == nullptr || !found->bytes.empty()) return false;
  CodeSection& section = image.sections[static_cast<std::size_t>(found - image.sections.data())];
  section.bytes.resize(section.length);
  if (ReadImageAt(image.source, section.PointerToRawData, section.bytes.data(), section.bytes.size())) return true;
  section.bytes.clear();
  return false;
}

void ReleaseSectionOf(CodeImage& image, std::uint32_t rva) {
  const CodeSection* found = SectionOf(image, rva);
  if (found == nullptr) return;
  CodeSection& section = image.sections[static_cast<std::size_t>(found - image.sections.data())];
  std::vector<std::uint8_t>().swap(section.bytes);
}

bool Refuse(CodeImage& image, const std::string& problem) {
  image.problem = problem;
  return false;
}

bool ReadSections(CodeImage& image, std::uint64_t tableOffset, std::uint16_t count) {
  for (std::uint16_t i = 0; i < count; ++i) {
    std::uint8_t header[kSizeOfSectionHeader];
    // A table cut off by the end of the file keeps its complete headers.
    if (!ReadImageAt(image.source, tableOffset + i * kSizeOfSectionHeader, header, sizeof header)) break;
    const ByteSpan fields{header, sizeof header};
    std::uint32_t VirtualSize = 0, VirtualAddress = 0, SizeOfRawData = 0, PointerToRawData = 0, Characteristics = 0;
    ReadU32(fields, kSectionOffsetOf_VirtualSize, VirtualSize);
    ReadU32(fields, kSectionOffsetOf_VirtualAddress, VirtualAddress);
    ReadU32(fields, kSectionOffsetOf_SizeOfRawData, SizeOfRawData);
    ReadU32(fields, kSectionOffsetOf_PointerToRawData, PointerToRawData);
    ReadU32(fields, kSectionOffsetOf_Characteristics, Characteristics);
    CodeSection section;
    section.VirtualAddress = VirtualAddress;
    section.PointerToRawData = PointerToRawData;
    std::uint64_t length = VirtualSize == 0 ? SizeOfRawData : std::min(SizeOfRawData, VirtualSize);
    const std::uint64_t inFile = PointerToRawData < image.source.size ? image.source.size - PointerToRawData : 0;
    length = std::min(length, inFile);
    // An extent that would run past the 32-bit RVA space is cut there.
    length = std::min<std::uint64_t>(length, 0x100000000ull - VirtualAddress);
    section.length = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, 0xFFFFFFFFu));
    section.executable = (Characteristics & (kExecutableSection | kCodeSection)) != 0;
    image.sections.push_back(std::move(section));
  }
  return true;
}

void ReadImportsOf(CodeImage& image, std::uint32_t descriptorRva) {
  std::uint32_t values[5];
  for (int i = 0; i < 5; ++i)
    if (!ReadU32Rva(image, descriptorRva + 4 * i, values[i])) return;
  const std::uint32_t OriginalFirstThunk = values[0], NameRva = values[3], FirstThunk = values[4];
  std::string library;
  if (!ReadTextAt(image, NameRva, kLongestImportName, library)) return;
  const std::uint32_t lookup = OriginalFirstThunk != 0 ? OriginalFirstThunk : FirstThunk;
  for (std::size_t entry = 0; entry < kMostImportsPerLibrary; ++entry) {
    std::uint32_t thunk = 0;
    if (!ReadU32Rva(image, lookup + static_cast<std::uint32_t>(4 * entry), thunk) || thunk == 0) return;
    ImportSlot slot;
    slot.library = library;
    if ((thunk & kImportByOrdinal) != 0) {
      slot.ordinal = static_cast<std::uint16_t>(thunk & 0xFFFF);
    } else if (!ReadTextAt(image, thunk + 2, kLongestImportName, slot.name)) {
      continue;
    }
    image.importsBySlot[FirstThunk + static_cast<std::uint32_t>(4 * entry)] = std::move(slot);
  }
}

void ReadImports(CodeImage& image, std::uint32_t tableRva) {
  if (tableRva == 0) return;
  const bool held = HoldSectionOf(image, tableRva);
  for (std::size_t i = 0; i < kMostImportDescriptors; ++i) {
    const std::uint32_t descriptor = tableRva + static_cast<std::uint32_t>(i * kSizeOfImportDescriptor);
    std::uint32_t NameRva = 0, FirstThunk = 0;
    if (!ReadU32Rva(image, descriptor + 12, NameRva) || !ReadU32Rva(image, descriptor + 16, FirstThunk)) break;
    if (NameRva == 0 && FirstThunk == 0) break;  // the all-zero descriptor ends the table
    ReadImportsOf(image, descriptor);
  }
  if (held) ReleaseSectionOf(image, tableRva);
}

bool ReadHeaders(CodeImage& image) {
  const ImageSource& source = image.source;
  std::uint16_t mz = 0;
  std::uint32_t e_lfanew = 0, pe = 0;
  if (!ReadU16At(source, 0, mz) || mz != kDosSignature) return Refuse(image, "no MZ signature");
  if (!ReadU32At(source, kOffsetOf_e_lfanew, e_lfanew) || !ReadU32At(source, e_lfanew, pe) || pe != kPeSignature)
    return Refuse(image, "no PE signature");
  const std::uint64_t fileHeader = std::uint64_t{e_lfanew} + 4;
  const std::uint64_t optionalHeader = fileHeader + kSizeOfFileHeader;
  std::uint16_t sectionCount = 0, optionalSize = 0, magic = 0;
  if (!ReadU16At(source, fileHeader + kFileHeaderOffsetOf_NumberOfSections, sectionCount) ||
      !ReadU16At(source, fileHeader + kFileHeaderOffsetOf_SizeOfOptionalHeader, optionalSize) ||
      !ReadU16At(source, optionalHeader, magic))
    return Refuse(image, "the file header is cut short");
  if (magic != kPe32Magic) return Refuse(image, "not a 32-bit image");
  if (!ReadU32At(source, optionalHeader + kOptionalHeaderOffsetOf_ImageBase, image.ImageBase))
    return Refuse(image, "the optional header is cut short");
  ReadSections(image, optionalHeader + optionalSize, sectionCount);
  std::uint32_t directories = 0;
  if (!ReadU32At(source, optionalHeader + kOptionalHeaderOffsetOf_NumberOfRvaAndSizes, directories)) directories = 0;
  const std::uint64_t directory = optionalHeader + kOptionalHeaderOffsetOf_DataDirectory;
  // Each entry is read only when the optional header holds it.
  const auto entryFits = [&](std::uint32_t index) {
    return directories > index && kOptionalHeaderOffsetOf_DataDirectory + 8ull * (index + 1) <= optionalSize;
  };
  if (entryFits(0)) {
    ReadU32At(source, directory, image.exportDirectoryRva);
    ReadU32At(source, directory + 4, image.exportDirectorySize);
  }
  std::uint32_t importRva = 0;
  if (entryFits(1) && ReadU32At(source, directory + 8, importRva)) ReadImports(image, importRva);
  image.readable = true;
  return true;
}

}  // namespace

bool OpenCodeImage(const std::string& path, CodeImage& image) {
  image.opened = OpenImageFile(path, image.file, image.systemError);
  if (!image.opened) return Refuse(image, "cannot be opened");
  image.source = FileImageSource(image.file);
  return ReadHeaders(image);
}

bool OpenCodeImageInMemory(const std::uint8_t* data, std::uint64_t size, CodeImage& image) {
  image.source = MemoryImageSource(data, size);
  return ReadHeaders(image);
}

void ReadCodeSections(CodeImage& image) {
  for (CodeSection& section : image.sections) {
    if (!section.executable || section.length == 0 || !section.bytes.empty()) continue;
    section.bytes.resize(section.length);
    if (!ReadImageAt(image.source, section.PointerToRawData, section.bytes.data(), section.bytes.size()))
      section.bytes.clear(), section.length = 0;
  }
}

void CloseCodeImage(CodeImage& image) {
  CloseImageFile(image.file);
  image.source = ImageSource{};
}

const CodeSection* SectionOf(const CodeImage& image, std::uint32_t rva) {
  for (const CodeSection& section : image.sections)
    if (rva >= section.VirtualAddress && std::uint64_t{rva} - section.VirtualAddress < section.length) return &section;
  return nullptr;
}

bool CodeAt(const CodeImage& image, std::uint32_t rva, const std::uint8_t*& bytes, std::uint64_t& available) {
  const CodeSection* section = SectionOf(image, rva);
  if (section == nullptr || !section->executable || section->bytes.size() != section->length) return false;
  const std::uint32_t into = rva - section->VirtualAddress;
  bytes = section->bytes.data() + into;
  available = section->length - into;
  return true;
}

bool ReadTextAt(const CodeImage& image, std::uint32_t rva, std::size_t limit, std::string& text) {
  text.clear();
  const CodeSection* section = SectionOf(image, rva);
  if (section == nullptr) return false;
  const std::uint64_t into = std::uint64_t{rva} - section->VirtualAddress;
  const std::uint64_t available = std::min<std::uint64_t>(section->length - into, limit);
  if (section->bytes.size() == section->length) {
    const char* start = reinterpret_cast<const char*>(section->bytes.data() + into);
    const void* end = std::memchr(start, 0, static_cast<std::size_t>(available));
    if (end == nullptr) return false;
    text.assign(start, static_cast<const char*>(end));
    return true;
  }
  std::string bytes(static_cast<std::size_t>(available), '\0');
  if (!ReadImageAt(image.source, section->PointerToRawData + into, bytes.data(), bytes.size())) return false;
  const std::size_t end = bytes.find('\0');
  if (end == std::string::npos) return false;
  text = bytes.substr(0, end);
  return true;
}

bool ReadBytesAtRva(const CodeImage& image, std::uint32_t rva, std::uint64_t count, void* bytes) {
  const CodeSection* section = SectionOf(image, rva);
  if (section == nullptr) return false;
  const std::uint64_t into = std::uint64_t{rva} - section->VirtualAddress;
  if (count > std::uint64_t{section->length} - into) return false;
  if (section->bytes.size() == section->length) {
    std::memcpy(bytes, section->bytes.data() + into, static_cast<std::size_t>(count));
    return true;
  }
  return ReadImageAt(image.source, section->PointerToRawData + into, bytes, static_cast<std::size_t>(count));
}

bool IsForwarderRva(const CodeImage& image, std::uint32_t rva) {
  return rva >= image.exportDirectoryRva && std::uint64_t{rva} - image.exportDirectoryRva < image.exportDirectorySize;
}
