// Replays inputs through the import library reader's fuzz entry point: each
// file named on the command line, and each file of each folder named there.
// Besides the entry point's own checks, reading the same input through an
// open file must give what reading it from memory gave. Exits non-zero when
// an input breaks a check or no input was found (a missing corpus must not
// pass as an empty one).
#include <cstdint>
#include <cstdio>
#include <string>

#include "corpus_inputs.h"
#include "image_file.h"
#include "import_library.h"
#include "import_library_fuzz.h"

namespace fs = std::filesystem;

namespace {

std::string Summary(const ImportLibraryRead& read) {
  std::string text = ImportLibraryReason(read) + " (" + std::to_string(read.imports.size()) + " names, " +
                     std::to_string(read.dllNames.size()) + " DLLs, " + std::to_string(read.ordinalOnlyCount) +
                     " by ordinal, " + std::to_string(read.memberCount) + " members)";
  if (!read.problem.empty()) text += "\n  " + read.problem;
  for (const LibraryImport& import : read.imports)
    text += "\n  " + import.name + " " + import.symbol + (import.kind == ImportKind::Data ? " data" : " code");
  for (const std::string& dll : read.dllNames) text += "\n  from " + dll;
  return text;
}

int CheckInput(const fs::path& input, const std::uint8_t* data, std::size_t size) {
  ImageFile file;
  int systemError = 0;
  if (!OpenImageFile(input.string(), file, systemError)) {
    std::fprintf(stderr, "%s: cannot open (system error %d)\n", input.string().c_str(), systemError);
    return 1;
  }
  const std::string fromFile = Summary(ReadImportLibrary(FileImageSource(file)));
  CloseImageFile(file);
  const std::string fromMemory = Summary(ReadImportLibraryFromMemory(data, size));
  if (fromFile == fromMemory) return 0;
  std::fprintf(stderr, "%s: read as a file:\n%s\ndiffers from read in memory:\n%s\n", input.string().c_str(),
               fromFile.c_str(), fromMemory.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) { return ReplayInputs(argc, argv, LLVMFuzzerTestOneInput, CheckInput); }
