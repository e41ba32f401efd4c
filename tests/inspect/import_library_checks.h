// What the import library reader's tests share: reads of an archive from
// memory and through its open file, members to build archives of, and the
// texts a read is compared by.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "import_library.h"

void PrintTo(ImportLibraryStatus status, std::ostream* out);

using Bytes = std::vector<std::uint8_t>;
using Imports = std::vector<LibraryImport>;
using Names = std::vector<std::string>;

inline constexpr ImportKind kCode = ImportKind::Code;
inline constexpr ImportKind kData = ImportKind::Data;

// "0x1a2c", as the reader names file offsets.
std::string Hex(std::uint64_t value);

// The imports as one line each, so that a failure shows expected and got side by side.
std::string Describe(const Imports& imports);

// All of a read, for comparing two reads of the same bytes.
std::string Summary(const ImportLibraryRead& read);

ImportLibraryRead ReadFromMemory(const Bytes& bytes);
ImportLibraryRead ReadThroughFile(const std::string& path);

Bytes Short(const std::string& symbol, ShortImportNameType nameType = ShortImportNameType::NoPrefix,
            ShortImportType type = ShortImportType::Code, const std::string& dll = "Imports.dll");
Bytes Coff(const CoffObjectContents& contents);
Bytes WithMachine(Bytes member, std::uint64_t offset, std::uint16_t machine);

// How a problem starts that names a member.
std::string MemberAt(const std::string& name, std::uint64_t offset);
