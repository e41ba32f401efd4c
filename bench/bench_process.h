// Child processes for the benchmark: timed runs of other programs, and
// capturing what a program prints.
#pragma once

#include <string>
#include <vector>

// The command line as one would type it, for messages.
std::string Joined(const std::vector<std::string>& argv);

// `text` split at its line ends, without them.
std::vector<std::string> Lines(const std::string& text);

// A program measured as a whole process: its label in the figures, its
// command line, and the samples of its timed runs.
struct ProcessCase {
  std::string label;
  std::vector<std::string> argv;
  std::vector<double> seconds;
  std::vector<double> peakRssKb;
};

// Runs every case `warmup` + `runs` times, in rounds whose order is shuffled
// anew each round (the same orders in every run of the benchmark, so that
// no process always follows another), recording the runs after the warm-up.
// False after `bench` says which command exited with what, when one fails.
bool RunShuffledRounds(const char* bench, std::vector<ProcessCase*> cases, int warmup, int runs);

// What a benchmark measures with, each found or "" after `bench` says why
// not on standard error: the quarv-decls it was built with (or --decls), a
// program on PATH.
std::string FindDeclsToMeasure(const char* bench, const std::string& declsExe);
std::string FindProgramToMeasure(const char* bench, const std::string& name);
// Whether the library to measure is there, after `bench` says it is not.
bool LibraryToMeasureIsThere(const char* bench, const std::string& library);

// The size of the regular file at `path`; -1 when there is none.
long long FileSize(const std::string& path);

// The part of `path` after its last '/'.
std::string FileName(const std::string& path);

// Full path of an executable found on PATH (or `name` itself if it holds a
// '/' and is executable); empty when there is none.
std::string FindProgram(const std::string& name);

// Where a child's standard error goes: the benchmark's own, or /dev/null for
// a program whose warnings would bury the figures.
enum class ChildErrors { Shown, Discarded };

struct ProcessRun {
  double seconds = 0;  // wall time from spawn to exit
  int exitCode = -1;   // -1 when the process did not exit normally
  // The child's peak resident set (wait4's ru_maxrss). Linux counts it from
  // the RSS the child had when it was spawned, which is this process's: a
  // benchmark that measures it stays small itself.
  long peakRssKb = -1;
};

// Runs argv[0] with standard output sent to /dev/null.
ProcessRun RunToDevNull(const std::vector<std::string>& argv, ChildErrors errors = ChildErrors::Shown);

// Runs argv[0] and returns what it wrote to standard output.
std::string CaptureOutput(const std::vector<std::string>& argv, int* exitCode, ChildErrors errors = ChildErrors::Shown);

// Runs argv[0] with standard output sent to /dev/null and returns what it
// wrote to standard error.
std::string CaptureErrors(const std::vector<std::string>& argv, int* exitCode);
