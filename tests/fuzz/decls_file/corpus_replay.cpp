// Replays inputs through the declarations file's fuzz entry point: each file
// named on the command line, and each file of each folder named there. An
// input that breaks a property aborts the run, naming the property and the
// input; no input found fails too (a missing corpus must not pass as an
// empty one).
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "corpus_inputs.h"
#include "decls_file_fuzz.h"

namespace {

std::string replaying;  // the input being replayed

void NameTheInput(int) {
  std::fprintf(stderr, "while replaying %s\n", replaying.c_str());
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGABRT, NameTheInput);
  const std::vector<std::filesystem::path> inputs = InputsNamedBy(std::vector<std::string>(argv + 1, argv + argc));
  int failures = 0;
  for (const std::filesystem::path& input : inputs) {
    std::vector<std::uint8_t> bytes;
    if (!ReadInputBytes(input, bytes)) {
      std::fprintf(stderr, "%s: cannot read\n", input.string().c_str());
      ++failures;
      continue;
    }
    replaying = input.string();
    const std::unique_ptr<std::uint8_t[]> exact = ExactBlock(bytes);
    LLVMFuzzerTestOneInput(exact.get(), bytes.size());
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs found\n");
    return 1;
  }
  std::printf("replayed %zu inputs, %d failed\n", inputs.size(), failures);
  return failures == 0 ? 0 : 1;
}
