// The named imports of an import library, read member by member from an
// `ar` archive of short import members (lib.exe, llvm-dlltool) or of COFF
// i386 objects (binutils' dlltool). The walk from member to member is in
// archive_members.cpp, through the block of archive_block_reader.cpp; each
// kind of member has its reader (short_import_member.cpp,
// coff_section_table.cpp, coff_import_member.cpp), and
// import_library_messages.cpp words the problems.
//
// Decisions about damaged input:
// - An archive is read whole or not at all: the first fault in its structure
//   or in one of its members refuses it (Damaged, no imports, no DLL names),
//   with the member's name, the file offset of its header, and what is
//   wrong. No list is made of part of an archive, for a member past the
//   fault may be an import that the list would then lack.
// - A member for a machine other than i386 refuses the archive as well
//   (NotI386): a 64-bit or other-machine library holds such members only.
// - Each of the files named above says what else it makes of damaged input.
#include "import_library.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "archive_walk.h"

namespace {

// The imports in byte order of their names, each name once: the first
// member's symbol, and data when any member says so.
std::vector<LibraryImport> SortedWithoutRepeats(std::vector<LibraryImport> imports) {
  std::stable_sort(imports.begin(), imports.end(),
                   [](const LibraryImport& a, const LibraryImport& b) { return a.name < b.name; });
  std::vector<LibraryImport> unique;
  unique.reserve(imports.size());
  for (LibraryImport& import : imports) {
    if (!unique.empty() && unique.back().name == import.name) {
      if (import.kind == ImportKind::Data) unique.back().kind = ImportKind::Data;
    } else {
      unique.push_back(std::move(import));
    }
  }
  return unique;
}

}  // namespace

bool StartsAsArchive(const ImageSource& source) {
  char signature[kArchiveSignatureSize];
  return ReadImageAt(source, 0, signature, sizeof signature) &&
         std::memcmp(signature, kArchiveSignature, kArchiveSignatureSize) == 0;
}

ImportLibraryRead ReadImportLibrary(const ImageSource& source) {
  ImportLibraryRead read;
  ArchiveWalk walk;
  walk.reader.source = &source;
  walk.read = &read;
  bool whole = StartsAsArchive(source);
  if (!whole)
    Refuse(walk, ImportLibraryStatus::Damaged,
           "archive signature at offset 0x0: the file does not start with " + QuotedBytes(kArchiveSignature));
  for (std::uint64_t at = kArchiveSignatureSize; whole && at < source.size;) {
    // A stray padding byte may end the file.
    if (source.size - at == 1) break;
    whole = ReadMember(walk, at);
  }
  if (!whole) {
    read.dllNames.clear();
    read.ordinalOnlyCount = 0;
    return read;
  }
  read.imports = SortedWithoutRepeats(std::move(walk.imports));
  read.status = !read.imports.empty()       ? ImportLibraryStatus::Ok
                : read.ordinalOnlyCount > 0 ? ImportLibraryStatus::OrdinalsOnly
                                            : ImportLibraryStatus::NoImports;
  return read;
}

ImportLibraryRead ReadImportLibraryFromMemory(const std::uint8_t* data, std::uint64_t size) {
  return ReadImportLibrary(MemoryImageSource(data, size));
}
