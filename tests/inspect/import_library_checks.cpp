// What the import library reader's tests share.
#include "import_library_checks.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "image_file.h"
#include "pe_image_builder.h"

void PrintTo(ImportLibraryStatus status, std::ostream* out) {
  static const char* const names[] = {"Ok", "NoImports", "OrdinalsOnly", "NotI386", "Damaged"};
  *out << names[static_cast<int>(status)];
}

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string Describe(const Imports& imports) {
  std::string text;
  for (const LibraryImport& import : imports)
    text += import.name + " (" + import.symbol + ", " + (import.kind == kCode ? "code" : "data") + ")\n";
  return text;
}

std::string Summary(const ImportLibraryRead& read) {
  std::string text = "status " + std::to_string(static_cast<int>(read.status)) + ", " +
                     std::to_string(read.memberCount) + " members, " + std::to_string(read.ordinalOnlyCount) +
                     " by ordinal, machine " + Hex(read.machine) + ", problem: " + read.problem + "\nDLLs:";
  for (const std::string& dll : read.dllNames) text += " " + dll;
  return text + "\n" + Describe(read.imports);
}

ImportLibraryRead ReadFromMemory(const Bytes& bytes) { return ReadImportLibraryFromMemory(bytes.data(), bytes.size()); }

ImportLibraryRead ReadThroughFile(const std::string& path) {
  ImageFile file;
  int systemError = 0;
  if (!OpenImageFile(path, file, systemError)) {
    ADD_FAILURE() << "cannot open " << path << " (system error " << systemError << ")";
    return {};
  }
  const ImportLibraryRead read = ReadImportLibrary(FileImageSource(file));
  CloseImageFile(file);
  return read;
}

Bytes Short(const std::string& symbol, ShortImportNameType nameType, ShortImportType type, const std::string& dll) {
  ShortImport import;
  import.symbol = symbol;
  import.nameType = nameType;
  import.type = type;
  import.dll = dll;
  return ShortImportMember(import);
}

Bytes Coff(const CoffObjectContents& contents) { return BuildCoffObject(contents).bytes; }

Bytes WithMachine(Bytes member, std::uint64_t offset, std::uint16_t machine) {
  Put16(member, offset, machine);
  return member;
}

std::string MemberAt(const std::string& name, std::uint64_t offset) {
  return "member \"" + name + "\" at offset " + Hex(offset) + ": ";
}
