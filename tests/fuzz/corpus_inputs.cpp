/*
 * Turns command line arguments into a flat list of input files, loads a file's bytes, and copies
 * them into a heap block of their own.
 */
#include "corpus_inputs.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

std::vector<fs::path> InputsNamedBy(const std::vector<std::string>& arguments) {
  std::vector<fs::path> inputs;
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (fs::is_directory(argument, error)) {
      std::vector<fs::path> files;
      for (const fs::directory_entry& entry : fs::directory_iterator(argument, error)) {
        if (entry.is_regular_file(error)) files.push_back(entry.path());
      }
      // Folder iteration has no specified order, so this sort is what makes replays repeatable.
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else {
      // A path that does not exist also lands here; ReadInputBytes then returns false for it, and
      // the runners count a failure.
      inputs.emplace_back(argument);
    }
  }
  return inputs;
}

bool ReadInputBytes(const fs::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::unique_ptr<std::uint8_t[]> ExactBlock(const std::vector<std::uint8_t>& bytes) {
  // An empty input still gets one byte, left unset.
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[bytes.empty() ? 1 : bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), block.get());
  return block;
}
