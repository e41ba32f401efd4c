// quarv-decls run in-process, as its own command line would run it, with its
// standard output and error caught.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_directory.h"

struct CliRun {
  int exitCode = -1;
  std::string out, err;
};

CliRun RunCli(const std::vector<std::string>& args);

// All that a stream written by a run holds, from its start.
std::string ReadStream(std::FILE* stream);

// The command line as a user would type it, for failure messages.
std::string Joined(const std::vector<std::string>& args);

// A scratch directory made the current directory while a test runs.
struct CurrentScratchDirectory {
  ScratchDirectory scratch;
  std::filesystem::path previous = std::filesystem::current_path();
  CurrentScratchDirectory() { std::filesystem::current_path(scratch.path); }
  ~CurrentScratchDirectory() { std::filesystem::current_path(previous); }
};
