/*
 * Turns command-line arguments into a list of files and runs each through a fuzz entry point in
 * one process. ReplayInputs drives the other functions: it loads an input, copies it into a tight
 * block, then calls the entry point and the optional check. An unreadable input adds a failure and
 * the run goes on, while an abort ends it. The current path is kept at file scope because a signal
 * handler receives only the signal number.
 */
#include "corpus_inputs.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string replaying;  // the input being replayed

void NameTheInput(int) {
  std::fprintf(stderr, "while replaying %s\n", replaying.c_str());
  // The default action is restored first, so that the abort below ends the process instead of
  // entering this handler again.
  std::signal(SIGABRT, SIG_DFL);
  std::abort();
}

}  // namespace

std::vector<fs::path> InputsNamedBy(const std::vector<std::string>& arguments) {
  std::vector<fs::path> inputs;
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (fs::is_directory(argument, error)) {
      std::vector<fs::path> files;
      for (const fs::directory_entry& entry : fs::directory_iterator(argument, error)) {
        if (entry.is_regular_file(error)) files.push_back(entry.path());
      }
      // Directory iteration has no specified order; sorting makes runs repeatable.
      std::sort(files.begin(), files.end());
      inputs.insert(inputs.end(), files.begin(), files.end());
    } else {
      // A missing path lands here too and is counted as a failure when ReplayInputs cannot read
      // it.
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
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[bytes.empty() ? 1 : bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), block.get());
  return block;
}

int ReplayInputs(int argc, char** argv, int (*fuzzOne)(const std::uint8_t*, std::size_t), InputCheck check) {
  std::signal(SIGABRT, NameTheInput);
  const std::vector<fs::path> inputs = InputsNamedBy(std::vector<std::string>(argv + 1, argv + argc));
  int failures = 0;
  for (const fs::path& input : inputs) {
    std::vector<std::uint8_t> bytes;
    if (!ReadInputBytes(input, bytes)) {
      std::fprintf(stderr, "%s: cannot read\n", input.string().c_str());
      ++failures;
      continue;
    }
    // Set before the entry point runs, since NameTheInput prints it on an abort.
    replaying = input.string();
    const std::unique_ptr<std::uint8_t[]> exact = ExactBlock(bytes);
    fuzzOne(exact.get(), bytes.size());
    if (check != nullptr) failures += check(input, exact.get(), bytes.size());
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "no inputs found\n");
    return 1;
  }
  std::printf("replayed %zu inputs, %d failed\n", inputs.size(), failures);
  return failures == 0 ? 0 : 1;
}
