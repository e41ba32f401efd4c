// Reads the names an import library lists: an `ar` archive ("!<arch>\n") of
// import members, as Microsoft's lib.exe and llvm-dlltool write them (short
// import members) or as binutils' dlltool writes them for mingw-w64 (COFF
// i386 objects). What a DLL exports is read from the DLL; this is the same
// list as its import library gives it, with what the library states of each
// name: code or data, and the C symbol, whose stdcall decoration gives the
// stack size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "image_file.h"

// The first bytes of every `ar` archive.
inline constexpr char kArchiveSignature[] = "!<arch>\n";
inline constexpr std::size_t kArchiveSignatureSize = 8;

// Whether the bytes start with kArchiveSignature: an archive, which may be
// an import library. An image too small to hold it is not one.
bool StartsAsArchive(const ImageSource& source);

enum class ImportKind : std::uint8_t {
  Code,  // a function: a short import of type CODE, a COFF member with a jump stub
  Data,  // a variable: a short import of type DATA or CONST, a COFF member without code
};

struct LibraryImport {
  std::string name;  // the name the DLL exports it by, bytes unchanged
  // The C symbol the import library gives it, without "__imp_":
  // "_MessageBoxA@16", "_printf"; empty when the member names none.
  std::string symbol;
  ImportKind kind = ImportKind::Code;
};

enum class ImportLibraryStatus {
  Ok,            // at least one member is a named import
  NoImports,     // a readable archive without a single import by name or by ordinal
  OrdinalsOnly,  // imports, but every one by ordinal only
  NotI386,       // a member is a short import or a COFF object for another machine
  Damaged,       // an archive or member structure is not in the file's data
};

struct ImportLibraryRead {
  ImportLibraryStatus status = ImportLibraryStatus::NoImports;
  // The named imports, without repeats, in byte order of their names (as a
  // DLL's export name table holds them). A name that two members import is
  // listed once: with the first member's symbol, and as data when either
  // member says data.
  std::vector<LibraryImport> imports;
  // The DLLs the imports come from, as the library names them ("USER32.dll"),
  // without repeats (compared byte for byte), in archive order. A refused
  // archive (NotI386, Damaged) gives neither imports nor DLL names nor counts.
  std::vector<std::string> dllNames;
  std::uint64_t ordinalOnlyCount = 0;  // imports by ordinal only, left out of `imports`
  std::uint64_t memberCount = 0;       // members read, the archive's own tables aside
  std::uint16_t machine = 0;           // NotI386: the machine the member is for (IMAGE_FILE_MACHINE_*)
  // NotI386 and Damaged: which member, at which file offset, and why, as
  // "member \"user32s00002.o\" at offset 0x1a2c: its size \"12x4\" is not a
  // decimal number".
  std::string problem;
};

// Reads the archive at `source` whole, member by member. Every read is bounded
// by the member it belongs to and by the file.
ImportLibraryRead ReadImportLibrary(const ImageSource& source);
ImportLibraryRead ReadImportLibraryFromMemory(const std::uint8_t* data, std::uint64_t size);

// One English sentence on why `read` gives no names, for messages after the
// library's path ("an archive with no import member: not an import library",
// "damaged import library: member ..."); empty for Ok.
std::string ImportLibraryReason(const ImportLibraryRead& read);
