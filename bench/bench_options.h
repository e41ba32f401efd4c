// The benchmarks' command lines: "--flag VALUE" pairs, each flag naming the
// text or the number it sets.
#pragma once

#include <string>
#include <vector>

struct BenchOption {
  const char* flag;             // "--runs"
  std::string* text = nullptr;  // set to the value as it stands, or
  int* number = nullptr;        // to the value as a decimal number (atoi)
};

// Sets each flag's target from argv[1...]; a flag given last without its
// value takes "" (0). False for an argument that is no flag of `options`.
bool ReadBenchOptions(int argc, char** argv, const std::vector<BenchOption>& options);
