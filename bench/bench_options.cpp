/*
 * Takes the arguments in pairs, matching each flag exactly against the caller's table and storing
 * its value through that entry's pointers.
 */
#include "bench_options.h"

#include <cstdlib>

bool ReadBenchOptions(int argc, char** argv, const std::vector<BenchOption>& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const BenchOption* option = nullptr;
    for (const BenchOption& candidate : options)
      if (arg == candidate.flag) option = &candidate;
    if (option == nullptr) return false;
    // Stepping i here keeps a value from being read as the next flag.
    const std::string value = i + 1 < argc ? argv[++i] : "";
    if (option->text != nullptr) *option->text = value;
    if (option->number != nullptr) *option->number = std::atoi(value.c_str());
  }
  return true;
}
