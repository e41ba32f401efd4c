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

namespace {

// Reading the input as a file gives what reading it from memory gave.
int CheckInput(const fs::path& input, const std::uint8_t* data, std::size_t size) {
  int failures = 0;
  const LibraryCode inMemory = ReadLibraryCodeFromMemory(data, size);
  const LibraryCode fromFile = ReadLibraryCode(input.string());
  if (fromFile.exports.names != inMemory.exports.names || fromFile.verdicts.size() != inMemory.verdicts.size()) {
    std::fprintf(stderr, "%s: read as a file (%zu names) differs from read in memory (%zu names)\n",
                 input.string().c_str(), fromFile.exports.names.size(), inMemory.exports.names.size());
    return 1;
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
  return failures;
}

}  // namespace

int main(int argc, char** argv) { return ReplayInputs(argc, argv, LLVMFuzzerTestOneInput, CheckInput); }
