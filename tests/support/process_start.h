// Another program started as its own process, for the tests that need one.
//
// Portable: a program run with its arguments in a folder of the test's
// choosing, its standard output and error caught whole, its end waited for
// within a time limit (RunCommand, or StartCommand and FinishCommand for runs
// that overlap). Natively by posix_spawn; on Windows by CreateProcess, which
// under Wine (where the cross build's tests run) starts a Windows program as
// a Windows process.
//
// Windows: started, waited for, ended and let go of by its handles, for the
// window tests; and, only under Wine, a Unix command run beside the tests.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>
#endif

#include <string>
#include <vector>

struct CommandRun {
  bool started = false;
  std::string startFailure;  // why it could not be started
  bool timedOut = false;     // ended by the test after its time limit
  // How it ended: its exit code, or (POSIX) the signal that ended it.
  long exitCode = -1;
  int endingSignal = 0;
  std::string out, err;  // every byte it wrote, up to the end of each pipe

  // "exit code 1", "ended by signal 15", "timed out after ..." and the like.
  std::string Ending() const;
};

// What a program's run is started with.
struct CommandStart {
  std::vector<std::string> words;  // the program (a path) and its arguments
  std::string workingFolder;       // empty: this process's
  unsigned limitMilliseconds = 60000;
  // Windows: the words and the folder are UTF-8, and the program is started
  // with the wide characters they spell (CreateProcessW), as a shell starts
  // it with a path in any characters. Elsewhere words are bytes anyway.
  bool wideCommandLine = false;
};

// A program started and not yet waited for.
struct StartedCommand {
  CommandStart start;
  CommandRun run;
#ifdef _WIN32
  HANDLE process = nullptr;
  HANDLE out = nullptr, err = nullptr;
#else
  pid_t pid = -1;
  int out = -1, err = -1;
#endif
  unsigned long long startedAtMs = 0;
};

// Starts the program with standard input empty (the null device) and its
// standard output and error to pipes of their own.
void StartCommand(StartedCommand& program, const CommandStart& start);
// Reads both pipes to their end and waits for the process to end, within the
// limit from its start; past it the process is ended and the run says
// timedOut. Gives the run.
CommandRun FinishCommand(StartedCommand& program);
CommandRun RunCommand(const CommandStart& start);
#ifndef _WIN32
// Sends `signal` to a started program; false when it has ended already.
bool SignalCommand(const StartedCommand& program, int signal);
#endif

// The command line as it would be typed, for failure messages.
std::string CommandText(const std::vector<std::string>& words);

#ifdef _WIN32
struct ChildSettings {
  std::string workingFolder;  // empty: this process's
  bool inheritHandles = false;
  // Set: the child's standard input, and its standard output and error
  // (handles it inherits); standard error goes with standard output unless
  // `error` is set too.
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

// `word` in double quotes, as one word of a command line.
std::string Quoted(const std::string& word);
// `word` as one word of a command line that a program's C runtime splits as
// Windows does (backslashes before a quote doubled).
std::string CommandLineWord(const std::string& word);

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

// Only under Wine: runs a Unix command (words[0] a Unix path, the folder a
// Windows one) through /bin/sh. Wine starts a Unix program that
// CreateProcess is given, but gives no handle to wait on nor pipes of its
// own: the shell sends the command's output to files, and writes its exit
// status to a file of its own last, once the command has ended; the run is
// over when that file shows.
CommandRun RunUnixCommand(const CommandStart& start);
#endif
