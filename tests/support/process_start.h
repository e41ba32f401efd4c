// Another program started as its own process, for the tests that need one:
// started, waited for, ended, and let go of.
#pragma once

#include <windows.h>

#include <string>

struct ChildSettings {
  std::string workingFolder;  // empty: this process's
  bool inheritHandles = false;
  // Set: the child's standard input, and its standard output and error
  // (handles it inherits).
  HANDLE input = nullptr;
  HANDLE output = nullptr;
};

// `word` in double quotes, as one word of a command line.
std::string Quoted(const std::string& word);

// Starts `commandLine`, read as CreateProcess reads one; false when the
// program could not be started.
bool StartProcess(const std::string& commandLine, const ChildSettings& settings, PROCESS_INFORMATION& process);
// The exit code, or -1 when the process has not ended within the limit.
long WaitForExitCode(const PROCESS_INFORMATION& process, DWORD limitMilliseconds);
// Closes the process's handles, leaving it to run or end as it will.
void LetGo(PROCESS_INFORMATION& process);
// Gives the process up to `graceMilliseconds` to end by itself, ends it if it
// has not, and lets go of it.
void EndProcess(PROCESS_INFORMATION& process, DWORD graceMilliseconds);
