// Feeds arbitrary bytes to the in-memory import library reader and checks
// what it gives back against properties that hold for any input, so that a
// wrong answer stops the run as surely as a bad read does:
// - the same bytes give the same result twice;
// - bytes that do not start with "!<arch>\n" are damaged;
// - the status and the lists agree: names only with Ok, and Ok only with
//   names; OrdinalsOnly exactly when none has a name and some import by
//   ordinal; a refused archive (NotI386, Damaged) gives no DLL names and no
//   counts, and names its problem, and only a refused one names a problem;
//   NotI386, and only NotI386, names a machine, one other than i386 (even
//   IMAGE_FILE_MACHINE_UNKNOWN, 0, in a short import);
// - the reason is empty exactly for Ok, and says "damaged import library: "
//   and the problem for Damaged;
// - the names are in strictly increasing byte order, none empty;
// - every name, symbol and DLL name is found in the bytes (they are read,
//   never made up), the DLL names once each;
// - the names together are never longer than the bytes, and there are no
//   more members than member headers fit in them;
// - the first half of the bytes, read alone from a block of exactly its
//   size, holds to the same properties.
// A broken property prints which one and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "import_library.h"
#include "import_library_fuzz.h"

namespace {

[[noreturn]] void Fail(const char* property) {
  std::fprintf(stderr, "import library property broken: %s\n", property);
  std::abort();
}

bool InBytes(const std::uint8_t* data, std::uint64_t size, const std::string& text) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  return bytes.find(text) != std::string_view::npos;
}

bool SameRead(const ImportLibraryRead& a, const ImportLibraryRead& b) {
  if (a.status != b.status || a.dllNames != b.dllNames || a.ordinalOnlyCount != b.ordinalOnlyCount ||
      a.memberCount != b.memberCount || a.machine != b.machine || a.problem != b.problem ||
      a.imports.size() != b.imports.size())
    return false;
  for (std::size_t i = 0; i < a.imports.size(); ++i) {
    if (a.imports[i].name != b.imports[i].name || a.imports[i].symbol != b.imports[i].symbol ||
        a.imports[i].kind != b.imports[i].kind)
      return false;
  }
  return true;
}

void CheckRead(const std::uint8_t* data, std::uint64_t size) {
  const ImportLibraryRead read = ReadImportLibraryFromMemory(data, size);
  if (!SameRead(read, ReadImportLibraryFromMemory(data, size))) Fail("same bytes, same result");

  const bool archive = size >= kArchiveSignatureSize &&
                       std::memcmp(data, kArchiveSignature, kArchiveSignatureSize) == 0;
  if (StartsAsArchive(MemoryImageSource(data, size)) != archive) Fail("an archive exactly when the signature is there");
  if (!archive && read.status != ImportLibraryStatus::Damaged) Fail("no signature, damaged");

  const bool refused = read.status == ImportLibraryStatus::Damaged || read.status == ImportLibraryStatus::NotI386;
  if ((read.status == ImportLibraryStatus::Ok) != !read.imports.empty()) Fail("status Ok exactly when there are names");
  if ((read.status == ImportLibraryStatus::OrdinalsOnly) != (read.imports.empty() && read.ordinalOnlyCount > 0))
    Fail("OrdinalsOnly exactly when no names and imports by ordinal");
  if (refused == read.problem.empty()) Fail("a problem is named exactly for a refused archive");
  if (refused && (!read.dllNames.empty() || read.ordinalOnlyCount != 0)) Fail("a refused archive gives nothing");
  if (read.status == ImportLibraryStatus::NotI386 ? read.machine == 0x14C : read.machine != 0)
    Fail("a machine other than i386 named exactly for NotI386");

  const std::string reason = ImportLibraryReason(read);
  if ((read.status == ImportLibraryStatus::Ok) != reason.empty()) Fail("a reason exactly when not Ok");
  if (read.status == ImportLibraryStatus::Damaged && reason != "damaged import library: " + read.problem)
    Fail("the reason of a damaged archive is its problem");

  std::uint64_t nameBytes = 0;
  for (std::size_t i = 0; i < read.imports.size(); ++i) {
    const LibraryImport& import = read.imports[i];
    if (import.name.empty()) Fail("no name is empty");
    if (i > 0 && !(read.imports[i - 1].name < import.name)) Fail("names in strictly increasing byte order");
    if (!InBytes(data, size, import.name) || !InBytes(data, size, import.symbol))
      Fail("every name and symbol is in the bytes");
    nameBytes += import.name.size();
  }
  if (nameBytes > size) Fail("the names together fit in the bytes");
  if (read.memberCount > size / 60) Fail("no more members than headers fit in the bytes");
  std::set<std::string> dlls;
  for (const std::string& dll : read.dllNames) {
    if (dll.empty() || !InBytes(data, size, dll)) Fail("every DLL name is in the bytes");
    if (!dlls.insert(dll).second) Fail("each DLL name once");
  }
}

}  // namespace

void CheckImportLibraryOn(const std::uint8_t* data, std::uint64_t size) {
  CheckRead(data, size);
  // A block of exactly its size, so that a read past the prefix is caught.
  const std::uint64_t half = size / 2;
  const std::unique_ptr<std::uint8_t[]> prefix(new std::uint8_t[half == 0 ? 1 : half]);
  if (half > 0) std::memcpy(prefix.get(), data, static_cast<std::size_t>(half));
  CheckRead(prefix.get(), half);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckImportLibraryOn(data, size);
  return 0;
}
