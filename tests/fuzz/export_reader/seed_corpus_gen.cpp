// Writes the fuzzer's starting inputs into a folder: small, well-formed PE32
// libraries with exports, each showing the fuzzer one way the export data can
// be laid out. Run it again only to remake them: they are kept with the
// sources.
//
//   export_reader_seed_gen OUTPUT_FOLDER
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "pe_image_builder.h"

namespace {

struct Seed {
  const char* fileName;
  PeImageDescription description;
};

PeImageDescription Named(std::vector<PeExport> exports, bool tableLast = false) {
  PeImageDescription description;
  description.exports = std::move(exports);
  description.namePointerTableLast = tableLast;
  return description;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  PeImageDescription noExports;
  noExports.hasExportSection = false;

  const std::vector<Seed> seeds = {
      {"seed-three-names", Named({{"AddNumbers", ""}, {"GetVersion", ""}, {"Scale", ""}})},
      // Named, ordinal-only and forwarded exports side by side.
      {"seed-mixed-exports", Named({{"Open", ""}, {"", ""}, {"Close", "OTHER.Close"}, {"", ""}, {"Read", ""}})},
      // The name table ends where the section's data ends.
      {"seed-table-last", Named({{"First", ""}, {"Second", ""}, {"Third", ""}}, true)},
      // Names longer than the reader's first small window, so that it grows.
      {"seed-long-names", Named({{std::string(300, 'L'), ""}, {"Short", ""}, {std::string(700, 'M'), ""}})},
      // An export directory with no names at all.
      {"seed-ordinal-only", Named({{"", ""}, {"", ""}})},
      {"seed-no-exports", noExports},
  };
  for (const Seed& seed : seeds) {
    const PeImage image = BuildPeImage(seed.description);
    const std::string path = std::string(argv[1]) + "/" + seed.fileName;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
