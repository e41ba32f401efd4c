// What a LIBRARY argument gives the commands: the names a DLL exports, read
// from the DLL, or those an import library ("!<arch>\n") lists, with what it
// states of each: code or data, and the stack size of a stdcall symbol
// (_MessageBoxA@16). The file is opened once and told by its first bytes, not
// by its name, so that a pipe, read whole at open, reaches either reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "declaration_signature.h"
#include "export_reader.h"
#include "image_file.h"
#include "import_library.h"

struct LibraryNames {
  // A DLL's names as the export reader reads them; an import library's, in
  // its order, with status Ok once it was read (CannotOpen when it was not
  // opened).
  ExportReadResult exports;
  bool importLibrary = false;
  ImportLibraryRead imports;  // an import library's, parallel to exports.names
  // The library the declarations are for, as the path rules take it: the
  // DLL's path, or the DLL an import library names (LibraryPathForRules).
  std::string rulesPath;
};

// A LIBRARY argument opened, and told by its first bytes.
struct LibraryFile {
  ImageFile file;
  bool opened = false;
  int systemError = 0;  // not opened: errno / GetLastError()
  bool importLibrary = false;
};

// Opens `path` (image_file.h: a pipe is read whole here); CloseLibraryFile
// closes it, opened or not.
void OpenLibraryFile(const std::string& path, LibraryFile& library);
void CloseLibraryFile(LibraryFile& library);

// Reads the opened library at `path`: its names, with their addresses when
// asked (an import library has none: they stay empty). With a `sink`, a
// DLL's names are handed to it as the export reader reads them; an import
// library's are handed over too, once read whole, when `importLibraryToo`,
// and are otherwise only read, for the caller to take from the result.
struct NamesWanted {
  bool withAddresses = false;
  ExportNameSink sink = nullptr;
  void* context = nullptr;
  CutTable cut = CutTable::HandOverWhatIsThere;
  bool importLibraryToo = false;
};
LibraryNames ReadLibraryFileNames(LibraryFile& library, const std::string& path, const NamesWanted& wanted);

// Opens, reads and closes the library at `path`.
LibraryNames ReadLibraryNames(const std::string& path, bool withAddresses);

// Says why `names` gives nothing, or not all of them, and whether that is a
// failure, as TellWhyNothing does for a DLL: a list may be empty for an
// import library of imports by ordinal only; declarations may not.
bool TellWhyNoNames(const std::string& library, const LibraryNames& names, bool needNames, std::FILE* err);

// How many imports by ordinal only an import library of named ones leaves
// out, as a note; empty when none.
std::string OrdinalOnlyNote(const std::string& library, const LibraryNames& names);

// Says why no declarations file can be made of `names`, if none can, and
// whether it cannot: its header line must name one file, which an import
// library of several DLLs, or of none, does not give.
bool TellWhyNoDeclarations(const std::string& library, const LibraryNames& names, std::FILE* err);

// Whether row `row` is an import the import library lists as data.
bool IsDataImport(const LibraryNames& names, std::size_t row);

// The line of an import whose symbol states the stack size `statedBytes`:
// one integer parameter per 4 bytes; false when it states none, or a size
// that is not a whole number of slots.
bool StatedSignature(std::optional<std::uint32_t> statedBytes, DeclarationSignature& signature);

// Of each row, the stack size the import library states by its stdcall
// symbol (_Name@N or Name@N), also where the export name is plain; none for
// data or a symbol without that decoration. Empty for a DLL.
std::vector<std::optional<std::uint32_t>> StatedStackSizes(const LibraryNames& names);

// Why an import listed as data gets no line, or keeps the user's.
std::string ImportDataNote(const std::string& library, const std::string& exportName, bool leftOut);
// Why an update adds no line for it.
std::string ImportDataReason(const std::string& library);
