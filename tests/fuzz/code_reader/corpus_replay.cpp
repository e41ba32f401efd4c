// Replays inputs through the code reader's fuzz entry point: each file named
// on the command line, and each file of each folder named there. Besides the
// entry point's own checks, reading the same input as a file must give what
// reading it from memory gave, save where memory has no answer: a verdict
// that is unknown in memory may lead, from a file, to a library beside it.
// Exits non-zero when an input breaks a check or no input was found (a
// missing corpus must not pass as an empty one).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "code_reader_fuzz.h"
#include "code_verdict.h"
#include "corpus_inputs.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const std::vector<fs::path> inputs = InputsNamedBy(std::vector<std::string>(argv + 1, argv + argc));
  int failures = 0;
  for (const fs::path& input : inputs) {
    std::vector<std::uint8_t> bytes;
    if (!ReadInputBytes(input, bytes)) {
      std::fprintf(stderr, "%s: cannot read\n", input.string().c_str());
      ++failures;
      continue;
    }
    const std::unique_ptr<std::uint8_t[]> exact = ExactBlock(bytes);
    LLVMFuzzerTestOneInput(exact.get(), bytes.size());

    const LibraryCode inMemory = ReadLibraryCodeFromMemory(exact.get(), bytes.size());
    const LibraryCode fromFile = ReadLibraryCode(input.string());
    if (fromFile.exports.names != inMemory.exports.names || fromFile.verdicts.size() != inMemory.verdicts.size()) {
      std::fprintf(stderr, "%s: read as a file (%zu names) differs from read in memory (%zu names)\n",
                   input.string().c_str(), fromFile.exports.names.size(), inMemory.exports.names.size());
      ++failures;
      continue;
    }
    for (std::size_t i = 0; i < inMemory.verdicts.size(); ++i) {
      if (inMemory.verdicts[i].kind == CodeVerdictKind::Unknown) continue;
      const std::string memoryText = CodeVerdictText(inMemory.verdicts[i]);
      const std::string fileText = CodeVerdictText(fromFile.verdicts[i]);
      if (fileText != memoryText) {
        std::fprintf(stderr, "%s: %s is %s read as a file, %s in memory\n", input.string().c_str(),
                     inMemory.exports.names[i].c_str(), fileText.c_str(), memoryText.c_str());
        ++failures;
      }
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs found\n");
    return 1;
  }
  std::printf("replayed %zu inputs, %d failed\n", inputs.size(), failures);
  return failures == 0 ? 0 : 1;
}
