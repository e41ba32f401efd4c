// Child processes for the benchmark: timed runs of other programs, and
// capturing what a program prints.
#pragma once

#include <string>
#include <vector>

// Full path of an executable found on PATH (or `name` itself if it holds a
// '/' and is executable); empty when there is none.
std::string FindProgram(const std::string& name);

struct ProcessRun {
  double seconds = 0;  // wall time from spawn to exit
  int exitCode = -1;   // -1 when the process did not exit normally
};

// Runs argv[0] with standard output sent to /dev/null.
ProcessRun RunToDevNull(const std::vector<std::string>& argv);

// Runs argv[0] and returns what it wrote to standard output.
std::string CaptureOutput(const std::vector<std::string>& argv, int* exitCode);
