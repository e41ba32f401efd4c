/*
 * Starts child processes with posix_spawn, reaps them with wait4, and hands back their exit code
 * together with either their time and peak memory or their captured output. RunShuffledRounds
 * builds on the timed run to fill the samples of each ProcessCase. The spawn does not search PATH,
 * so argv[0] has to be a usable path already, which is what FindProgram supplies. Failures come
 * back as -1, false or an empty string, not as exceptions.
 */
#include "bench_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

extern char** environ;

namespace {

// The pointers borrow the strings of `argv`, which must stay alive and unchanged until the spawn
// has returned. The closing null is how the child finds the end of its arguments.
std::vector<char*> ArgvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  for (const std::string& arg : argv) pointers.push_back(const_cast<char*>(arg.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

int WaitExitCode(pid_t pid, long* peakRssKb = nullptr) {
  int status = 0;
  struct rusage usage;
  // A signal can interrupt the wait before the child ends, so EINTR waits again; giving up there
  // would leave the child unreaped.
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return -1;
  }
  if (peakRssKb != nullptr) *peakRssKb = usage.ru_maxrss;  // kilobytes on Linux
  // A child killed by a signal has no exit code and counts as -1, though its peak memory is still
  // recorded.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void DiscardErrorsIfAsked(posix_spawn_file_actions_t* actions, ChildErrors errors) {
  if (errors == ChildErrors::Discarded)
    posix_spawn_file_actions_addopen(actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
}

}  // namespace

std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : "";
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  // The bound includes dirs.size() so that an empty last entry is tried too. "/bin:" gives "/bin",
  // then start = 5 equals the size and the empty entry is searched as ".".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return "";
}

ProcessRun RunToDevNull(const std::vector<std::string>& argv, ChildErrors errors) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  DiscardErrorsIfAsked(&actions, errors);
  std::vector<char*> pointers = ArgvPointers(argv);

  ProcessRun run;
  // The clock starts once the file actions and pointers are ready, so that the sample holds just
  // the spawn, the run and the wait.
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  // When the spawn fails, exitCode and peakRssKb keep their -1.
  if (posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0) {
    run.exitCode = WaitExitCode(pid, &run.peakRssKb);
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  return run;
}

namespace {

// Runs argv[0] and returns what it wrote to the descriptor `captured`
// (standard output or standard error); the other one, `other`, goes to
// otherPath, or stays the benchmark's own when that is null.
std::string Capture(const std::vector<std::string>& argv, int* exitCode, int captured, int other,
                    const char* otherPath) {
  *exitCode = -1;
  int fds[2];
  if (pipe(fds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate has to be made before the pipe's own descriptors are closed in the child.
  posix_spawn_file_actions_adddup2(&actions, fds[1], captured);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  if (otherPath != nullptr) posix_spawn_file_actions_addopen(&actions, other, otherPath, O_WRONLY, 0);
  std::vector<char*> pointers = ArgvPointers(argv);

  std::string output;
  pid_t pid;
  bool spawned = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end before reading: while it stays open, read would never
  // report the end of the output. After a failed spawn this also makes the loop end at once with
  // nothing read.
  close(fds[1]);
  char buffer[65536];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof buffer)) != 0) {
    if (got > 0) {
      output.append(buffer, static_cast<size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  // Waiting comes after the pipe is drained. A child with more output than the pipe holds would
  // block in write, and a wait placed first would never return.
  if (spawned) *exitCode = WaitExitCode(pid);
  return output;
}

}  // namespace

std::string CaptureOutput(const std::vector<std::string>& argv, int* exitCode, ChildErrors errors) {
  return Capture(argv, exitCode, STDOUT_FILENO, STDERR_FILENO,
                 errors == ChildErrors::Discarded ? "/dev/null" : nullptr);
}

std::string CaptureErrors(const std::vector<std::string>& argv, int* exitCode) {
  return Capture(argv, exitCode, STDERR_FILENO, STDOUT_FILENO, "/dev/null");
}

long long FileSize(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
}

// Without a '/', rfind gives npos, and adding 1 wraps it to 0, so the whole path is returned.
std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

std::string Joined(const std::vector<std::string>& argv) {
  std::string line;
  for (const std::string& arg : argv) line += (line.empty() ? "" : " ") + arg;
  return line;
}

// A final line end adds no empty line, while blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

bool RunShuffledRounds(const char* bench, std::vector<ProcessCase*> cases, int warmup, int runs) {
  // The fixed seed is what makes the orders repeat from one benchmark run to the next.
  std::mt19937 shuffler(2027);
  for (int round = 0; round < warmup + runs; ++round) {
    // Only this function's own list of pointers is reordered; the samples land in the caller's
    // ProcessCase objects.
    std::shuffle(cases.begin(), cases.end(), shuffler);
    for (ProcessCase* process : cases) {
      const ProcessRun run = RunToDevNull(process->argv, ChildErrors::Discarded);
      if (run.exitCode != 0) {
        std::fprintf(stderr, "%s: %s exited with %d\n", bench, Joined(process->argv).c_str(), run.exitCode);
        return false;
      }
      // Warm-up runs are dropped only after the exit check, so a failure there ends the benchmark
      // as well.
      if (round < warmup) continue;
      process->seconds.push_back(run.seconds);
      process->peakRssKb.push_back(static_cast<double>(run.peakRssKb));
    }
  }
  return true;
}

std::string FindDeclsToMeasure(const char* bench, const std::string& declsExe) {
  const std::string decls = declsExe.empty() ? "" : FindProgram(declsExe);
  if (decls.empty())
    std::fprintf(stderr, "%s: no quarv-decls %s (build the quarv-decls target)\n", bench, declsExe.c_str());
  return decls;
}

std::string FindProgramToMeasure(const char* bench, const std::string& name) {
  const std::string found = FindProgram(name);
  if (found.empty()) std::fprintf(stderr, "%s: no %s on PATH\n", bench, name.c_str());
  return found;
}

bool LibraryToMeasureIsThere(const char* bench, const std::string& library) {
  if (FileSize(library) >= 0) return true;
  std::fprintf(stderr, "%s: no library %s\n", bench, library.c_str());
  return false;
}
