// Writes a library with many long export names, whose declarations file is
// large enough that writing it takes a while: for the cases that end
// quarv-decls while it writes.
// Usage: make_library PATH COUNT NAME_LENGTH
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pe_image_builder.h"
#include "scratch_directory.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: make_library PATH COUNT NAME_LENGTH\n", stderr);
    return 2;
  }
  const long count = std::strtol(argv[2], nullptr, 10);
  const long length = std::strtol(argv[3], nullptr, 10);
  std::vector<std::string> names;
  for (long i = 0; i < count; ++i) {
    std::string name = "Export" + std::to_string(i);
    if (static_cast<long>(name.size()) < length) name.append(static_cast<std::size_t>(length) - name.size(), 'x');
    names.push_back(name);
  }
  WriteFileBytes(argv[1], BuildPeImageWithNames(names).bytes);
  return 0;
}
