/*
 * Builds small PE libraries in memory, in some cases overwrites one header or table field, and
 * writes the bytes out. The fixed file names are relative, so a test must enter its scratch folder
 * first, or the files land in whatever folder is current.
 */
#include "cli_test_files.h"

#include <fstream>

#include "pe_image_builder.h"
#include "scratch_directory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace fs = std::filesystem;

#ifdef _WIN32
const int NoSuchFile = ERROR_FILE_NOT_FOUND;
#else
const int NoSuchFile = ENOENT;
#endif

void WriteImage(const std::string& fileName, const std::vector<std::string>& names) {
  WriteFileBytes(fileName, BuildPeImageWithNames(names).bytes);
}

void WriteImageWithTwins(const std::string& fileName, const std::vector<std::string>& names, std::uint16_t plain,
                         std::size_t twin) {
  PeImage image = BuildPeImageWithNames(names);
  // A name's ordinal entry is the index of its function: for {"Other", "Fit", "_Fit@12"} with
  // `plain` 1 and `twin` 2, both Fit names lead to function 1. `twin` must be the index of a name.
  Put16(image.bytes, image.at.ordinals[twin], plain);
  WriteFileBytes(fileName, image.bytes);
}

void WriteLibrariesWithoutNames() {
  WriteImage("Empty.dll", {});
  std::ofstream("text.dll") << "not a library";
  PeImage wide = BuildPeImageWithNames({"Open"});
  Put16(wide.bytes, wide.at.Magic, 0x20B);
  WriteFileBytes("Wide.dll", wide.bytes);
  PeImageDescription bare;
  bare.hasExportSection = false;
  WriteFileBytes("Bare.dll", BuildPeImage(bare).bytes);
  PeImageDescription ordinals;
  ordinals.exports = {{"", ""}, {"", ""}};
  WriteFileBytes("Ordinals.dll", BuildPeImage(ordinals).bytes);
  PeImage broken = BuildPeImageWithNames({"Open"});
  Put32(broken.bytes, broken.at.AddressOfNames, 0x90000);
  WriteFileBytes("Broken.dll", broken.bytes);
}

void CopyTypedFixtures() {
  fs::copy_file(Fixtures / "typed.h", "typed.h");
  fs::copy_file(QUARV_TYPED_LIBRARY, "Typed.dll");
}
