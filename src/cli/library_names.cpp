/*
 * Opens a library once, tells by its first bytes whether it is an archive or a DLL, and brings
 * both into one LibraryNames, so that callers walk exports.names alike for either. OpenLibraryFile
 * fills a LibraryFile, ReadLibraryFileNames turns that into names and CloseLibraryFile ends it;
 * ReadLibraryNames runs the three in that order. Other functions word why the result yields
 * nothing, or tell what the archive states of a row. A row indexes imports.imports and
 * exports.names alike, so the two must stay in step.
 */
#include "library_names.h"

#include <algorithm>
#include <utility>

#include "image_file.h"
#include "messages.h"
#include "path_rules.h"
#include "prototype_typing.h"
#include "undecorate.h"

namespace {

// The import library's names as the export reader would give a DLL's: every
// one read, status Ok; or none, when the archive gives none to list.
void TakeImportNames(LibraryNames& names) {
  ExportReadResult& exports = names.exports;
  const ImportLibraryRead& imports = names.imports;
  // OrdinalsOnly becomes Damaged here too, which is why TellWhyNoNames goes by imports.status for
  // an import library that was opened.
  exports.status = imports.status == ImportLibraryStatus::Ok ? ExportReadStatus::Ok : ExportReadStatus::Damaged;
  exports.names.reserve(imports.imports.size());
  for (const LibraryImport& import : imports.imports) exports.names.push_back(import.name);
  exports.nameCount = exports.readableNameCount = exports.NumberOfNames = exports.names.size();
  // With no DLL name, or several, rulesPath stays the archive's own path, which
  // ReadLibraryFileNames sets before this call.
  if (imports.dllNames.size() == 1) names.rulesPath = LibraryPathForRules(imports.dllNames[0]);
}

// Row `row`'s stated stack size, as StatedStackSizes gives it.
std::optional<std::uint32_t> StatedStackBytes(const LibraryNames& names, std::size_t row) {
  if (!names.importLibrary || row >= names.imports.imports.size()) return std::nullopt;
  const LibraryImport& import = names.imports.imports[row];
  if (import.kind != ImportKind::Code) return std::nullopt;
  // The symbol is parsed, not the import's name, which may have lost its decoration:
  // _MessageBoxA@16 gives 16. A stated size of 0 is returned as 0, distinct from nullopt.
  const StdcallName stdcall = ParseStdcallName(import.symbol);
  if (!stdcall.decorated) return std::nullopt;
  return stdcall.argumentBytes;
}

}  // namespace

void OpenLibraryFile(const std::string& path, LibraryFile& library) {
  library.opened = OpenImageFile(path, library.file, library.systemError);
  // A failed open leaves this false, so its error is told by the DLL route of TellWhyNoNames.
  library.importLibrary = library.opened && StartsAsArchive(FileImageSource(library.file));
}

void CloseLibraryFile(LibraryFile& library) {
  // Clearing opened afterwards makes a second call do nothing.
  if (library.opened) CloseImageFile(library.file);
  library.opened = false;
}

LibraryNames ReadLibraryFileNames(LibraryFile& library, const std::string& path, const NamesWanted& wanted) {
  LibraryNames names;
  names.rulesPath = LibraryPathForRules(path);
  names.importLibrary = library.importLibrary;
  if (!library.opened) {
    names.exports = CannotOpenResult(library.systemError);
  } else if (library.importLibrary) {
    names.imports = ReadImportLibrary(FileImageSource(library.file));
    TakeImportNames(names);
    if (wanted.sink != nullptr && wanted.importLibraryToo)
      for (const std::string& name : names.exports.names) wanted.sink(wanted.context, name);
  } else if (wanted.sink != nullptr) {
    // With a sink, withAddresses has no effect: it is passed on only when names are gathered in a
    // list.
    names.exports = StreamExportNamesOfOpenFile(library.file, wanted.sink, wanted.context, wanted.cut);
  } else {
    names.exports = ReadExportNameListOfOpenFile(library.file, wanted.withAddresses);
  }
  return names;
}

LibraryNames ReadLibraryNames(const std::string& path, bool withAddresses) {
  LibraryFile library;
  OpenLibraryFile(path, library);
  NamesWanted wanted;
  wanted.withAddresses = withAddresses;
  LibraryNames names = ReadLibraryFileNames(library, path, wanted);
  CloseLibraryFile(library);
  return names;
}

bool TellWhyNoNames(const std::string& library, const LibraryNames& names, bool needNames, std::FILE* err) {
  if (!names.importLibrary || names.exports.status == ExportReadStatus::CannotOpen)
    return TellWhyNothing(library, names.exports, needNames, err);
  const ImportLibraryRead& imports = names.imports;
  switch (imports.status) {
    case ImportLibraryStatus::Ok:
      return false;
    case ImportLibraryStatus::OrdinalsOnly:
      // A plain list may be empty, so only a caller that needs names fails here.
      if (!needNames) return false;
      Fail(err, library + ": nothing to declare: " + ImportLibraryReason(imports));
      return true;
    default:
      Fail(err, library + ": " + ImportLibraryReason(imports));
      return true;
  }
}

std::string OrdinalOnlyNote(const std::string& library, const LibraryNames& names) {
  const std::uint64_t count = names.importLibrary ? names.imports.ordinalOnlyCount : 0;
  if (count == 0 || names.imports.status != ImportLibraryStatus::Ok) return std::string();
  return library + ": " + std::to_string(count) +
         (count == 1 ? " import by ordinal only is" : " imports by ordinal only are") +
         " left out: a declaration calls a function by its name";
}

bool TellWhyNoDeclarations(const std::string& library, const LibraryNames& names, std::FILE* err) {
  if (!names.importLibrary) return TellWhyNotDeclarable(library, err);
  const std::vector<std::string>& dlls = names.imports.dllNames;
  if (dlls.empty()) {
    Fail(err, library + ": not written: the import library names no DLL for the header line to name");
    return true;
  }
  if (dlls.size() > 1) {
    // Only the first two DLLs are quoted: for three, the list reads "A.dll", "B.dll", ... after
    // the count.
    Fail(err, library + ": not written: its imports come from " + std::to_string(dlls.size()) + " DLLs (" +
                  Quoted(dlls[0]) + ", " + Quoted(dlls[1]) + (dlls.size() > 2 ? ", ...)" : ")") +
                  ", and a declarations file declares one library");
    return true;
  }
  // WhyNotDeclarable does not look for control bytes, so they are ruled out first: a line feed in
  // the DLL's name would break the header line in two.
  std::string why = std::any_of(dlls[0].begin(), dlls[0].end(), IsControlByte)
                        ? "a header line cannot name a file whose name holds a control byte"
                        : WhyNotDeclarable(dlls[0]);
  if (why.empty()) return false;
  Fail(err, library + ": not written: it names the DLL " + Quoted(dlls[0]) + ", and " + why);
  return true;
}

bool IsDataImport(const LibraryNames& names, std::size_t row) {
  return names.importLibrary && row < names.imports.imports.size() &&
         names.imports.imports[row].kind == ImportKind::Data;
}

bool StatedSignature(std::optional<std::uint32_t> statedBytes, DeclarationSignature& signature) {
  // With slots of 4 bytes, 12 gives three parameters and 0 gives none, both true; 10 gives false
  // and leaves signature untouched.
  if (!statedBytes || *statedBytes % StackSlotBytes != 0) return false;
  signature = IntegerSignature(static_cast<std::uint32_t>(*statedBytes / StackSlotBytes));
  return true;
}

std::vector<std::optional<std::uint32_t>> StatedStackSizes(const LibraryNames& names) {
  std::vector<std::optional<std::uint32_t>> sizes;
  if (!names.importLibrary) return sizes;
  sizes.reserve(names.imports.imports.size());
  // Rows without a stated size are kept as nullopt, since callers use the same index for the
  // export names.
  for (std::size_t row = 0; row < names.imports.imports.size(); ++row) sizes.push_back(StatedStackBytes(names, row));
  return sizes;
}

std::string ImportDataReason(const std::string& library) { return library + " lists it as data, not a function"; }

std::string ImportDataNote(const std::string& library, const std::string& exportName, bool leftOut) {
  // DataExportNote appends CallIntoData itself, so the reason is passed without it.
  return DataExportNote(library, exportName, leftOut, ImportDataReason(library));
}
