/*
 * Runs child processes and turns what they wrote and how they ended into a CommandRun. A run has
 * two halves joined by a StartedCommand: StartCommand leaves the process and the reading ends of
 * its pipes there, and FinishCommand drains the pipes, waits for the end and releases them.
 * FinishCommand is needed after a failed start too, since pipes may be open by then. The time
 * limit counts from the start, not from the call to FinishCommand. Windows and POSIX each have
 * their own pair, while RunUnixCommand uses a shell script and files in place of pipes.
 */
#include "process_start.h"

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <filesystem>
#include <fstream>

#include "scratch_directory.h"
#include "windows_path.h"
#include "wine.h"
#else
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace {

// The steady clock does not jump when the system time is set, so a deadline made from it holds.
unsigned long long NowMilliseconds() {
  return static_cast<unsigned long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// What every start does first: the start and its time noted; false, with the
// reason in the run, when there is no program to start.
bool BeginCommand(StartedCommand& program, const CommandStart& start) {
  // A copy, because FinishCommand reads the limit from it, perhaps long after the caller's own
  // value is gone.
  program.start = start;
  program.startedAtMs = NowMilliseconds();
  if (!start.words.empty()) return true;
  program.run.startFailure = "no program";
  return false;
}

}  // namespace

// A run that was cut off names both facts: "timed out, then ended by signal 9" on POSIX, "timed
// out, then exit code 99" on Windows, from the way FinishCommand ends it there.
std::string CommandRun::Ending() const {
  if (!started) return "not started: " + startFailure;
  std::string ending = timedOut ? "timed out, then " : "";
  if (endingSignal != 0) return ending + "ended by signal " + std::to_string(endingSignal);
  return ending + "exit code " + std::to_string(exitCode);
}

// Quotes only the words that need it to be told apart: cat, "a b" and an empty word give cat 'a b'
// ''.
std::string CommandText(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty()) text += ' ';
    text += word.find_first_of(" \t\"'") == std::string::npos && !word.empty() ? word : "'" + word + "'";
  }
  return text;
}

// The start is not checked here: after a failed one FinishCommand skips the waiting, cleans up and
// returns the run with its startFailure.
CommandRun RunCommand(const CommandStart& start) {
  StartedCommand program;
  StartCommand(program, start);
  return FinishCommand(program);
}

#ifdef _WIN32

std::string Quoted(const std::string& word) {
  // Appended piece by piece: GCC 12 warns, wrongly, on a text put before a
  // temporary string.
  std::string quoted(1, '"');
  quoted += word;
  quoted += '"';
  return quoted;
}

// Backslashes are counted and held back until the next character shows what they mean. Before a
// quote they are doubled and one more is added to escape the quote, so one backslash and a quote
// become three backslashes and a quote. Before another character they stay as they are.
std::string CommandLineWord(const std::string& word) {
  std::string quoted(1, '"');
  std::size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

// The child's standard handles, when the settings give any; STARTUPINFOA or
// STARTUPINFOW.
template <typename StartupInfo>
void GiveStandardHandles(const ChildSettings& settings, StartupInfo& startup) {
  // Windows reads the structure's size from cb, so it is set even when no handles are given.
  startup.cb = sizeof startup;
  if (!settings.input && !settings.output) return;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = settings.input;
  startup.hStdOutput = settings.output;
  startup.hStdError = settings.error ? settings.error : settings.output;
}

// No program name is passed apart from the line, so Windows takes the program from the line's
// first word.
bool StartProcess(const std::string& commandLine, const ChildSettings& settings, PROCESS_INFORMATION& process) {
  STARTUPINFOA startup{};
  GiveStandardHandles(settings, startup);
  std::string line = commandLine;  // CreateProcessA may write into it
  const char* folder = settings.workingFolder.empty() ? nullptr : settings.workingFolder.c_str();
  return CreateProcessA(nullptr, line.data(), nullptr, nullptr, settings.inheritHandles ? TRUE : FALSE, 0, nullptr,
                        folder, &startup, &process) != FALSE;
}

long WaitForExitCode(const PROCESS_INFORMATION& process, DWORD limitMilliseconds) {
  if (WaitForSingleObject(process.hProcess, limitMilliseconds) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<long>(code);
}

// The handles are reset after closing, so a second LetGo or EndProcess on the same value does
// nothing.
void LetGo(PROCESS_INFORMATION& process) {
  if (process.hThread) CloseHandle(process.hThread);
  if (process.hProcess) CloseHandle(process.hProcess);
  process = PROCESS_INFORMATION{};
}

void EndProcess(PROCESS_INFORMATION& process, DWORD graceMilliseconds) {
  if (process.hProcess && WaitForSingleObject(process.hProcess, graceMilliseconds) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 99);
    // TerminateProcess only asks for the end and returns at once; this wait lets the process
    // really be gone, for up to 10 seconds.
    WaitForSingleObject(process.hProcess, 10000);
  }
  LetGo(process);
}

namespace {

std::wstring WideOfUtf8(const std::string& text) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here. For
  // other text the first call only measures and the second one converts.
  if (text.empty()) return std::wstring();
  const int length = static_cast<int>(text.size());
  std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

// StartProcess for a command line and a folder in UTF-8, started as the wide
// characters they spell.
bool StartProcessWide(const std::string& commandLine, const ChildSettings& settings, PROCESS_INFORMATION& process) {
  STARTUPINFOW startup{};
  GiveStandardHandles(settings, startup);
  std::wstring line = WideOfUtf8(commandLine);  // CreateProcessW may write into it
  const std::wstring folder = WideOfUtf8(settings.workingFolder);
  return CreateProcessW(nullptr, line.data(), nullptr, nullptr, settings.inheritHandles ? TRUE : FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process) != FALSE;
}

}  // namespace

void StartCommand(StartedCommand& program, const CommandStart& start) {
  if (!BeginCommand(program, start)) return;
  CommandRun& run = program.run;
  std::string commandLine;
  for (const std::string& word : start.words) {
    // Even an empty word comes out as two quotes, so commandLine is empty only before the first
    // word.
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += CommandLineWord(word);
  }
  // The child's ends are inheritable, the test's are not; the child's are
  // closed here once it has them, so that only the child holds them and each
  // pipe ends when the child does (the tests start their children from one
  // thread).
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE outWrite = nullptr, errWrite = nullptr;
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                             nullptr);
  // If the second pipe fails, the first one's reading end stays in program.out, and FinishCommand
  // closes it.
  if (!CreatePipe(&program.out, &outWrite, &inheritable, 0) || !CreatePipe(&program.err, &errWrite, &inheritable, 0)) {
    run.startFailure = "no pipe: error " + std::to_string(GetLastError());
  } else {
    // CreatePipe makes both ends inheritable alike, so the reading ends have it taken back before
    // the child starts.
    SetHandleInformation(program.out, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(program.err, HANDLE_FLAG_INHERIT, 0);
    ChildSettings settings;
    settings.workingFolder = start.workingFolder;
    settings.inheritHandles = true;
    settings.input = input;
    settings.output = outWrite;
    settings.error = errWrite;
    PROCESS_INFORMATION process{};
    if (start.wideCommandLine ? StartProcessWide(commandLine, settings, process)
                              : StartProcess(commandLine, settings, process)) {
      // Only the process handle is needed to wait and to read the exit code; FinishCommand closes
      // it.
      CloseHandle(process.hThread);
      program.process = process.hProcess;
      run.started = true;
    } else {
      run.startFailure = "CreateProcess " + commandLine + ": error " + std::to_string(GetLastError());
    }
  }
  // Reached on success and failure alike. A failed CreateFileA leaves INVALID_HANDLE_VALUE and a
  // pipe never made leaves null, hence the two tests.
  for (HANDLE handle : {input, outWrite, errWrite})
    if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
}

namespace {

// Reads what the pipe holds now; false once it has ended.
bool ReadAvailable(HANDLE pipe, std::string& into) {
  DWORD available = 0;
  if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
  char buffer[65536];
  while (available > 0) {
    DWORD got = 0;
    const DWORD want = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
    if (!ReadFile(pipe, buffer, want, &got, nullptr) || got == 0) return false;
    into.append(buffer, got);
    available -= got;
  }
  return true;
}

}  // namespace

// One thread takes turns at both pipes, since a child blocked on a full pipe that nobody reads
// would never end. A pipe can outlive the process when a grandchild holds its writing end, so all
// three conditions must be met before the loop ends by itself.
CommandRun FinishCommand(StartedCommand& program) {
  CommandRun& run = program.run;
  if (run.started) {
    // Both pipes to their end, and the process's end; each by a bounded wait.
    bool outOpen = true, errOpen = true;
    // Started at 1000 with a limit of 60000, the run ends by 61000 however late this is called.
    const unsigned long long deadline = program.startedAtMs + program.start.limitMilliseconds;
    while (outOpen || errOpen || WaitForSingleObject(program.process, 0) != WAIT_OBJECT_0) {
      if (NowMilliseconds() > deadline) {
        run.timedOut = true;
        TerminateProcess(program.process, 99);
        WaitForSingleObject(program.process, 10000);
        // What was read before the limit stays in the run.
        break;
      }
      const std::size_t before = run.out.size() + run.err.size();
      if (outOpen) outOpen = ReadAvailable(program.out, run.out);
      if (errOpen) errOpen = ReadAvailable(program.err, run.err);
      // Sleeps only when neither pipe gave anything, so that a busy child is read without pauses.
      if (run.out.size() + run.err.size() == before) Sleep(2);
    }
    DWORD code = 0;
    GetExitCodeProcess(program.process, &code);
    run.exitCode = static_cast<long>(code);
  }
  // Done for failed starts too, where the pipes may be open without a process.
  for (HANDLE* handle : {&program.process, &program.out, &program.err}) {
    if (*handle) CloseHandle(*handle);
    *handle = nullptr;
  }
  return run;
}

namespace {

// A single quote cannot stand inside single quotes in a shell, so each one closes the text, adds
// an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellWord(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

CommandRun RunUnixCommand(const CommandStart& start) {
  CommandRun run;
  if (!RunningUnderWine()) {
    run.startFailure = "a Unix command runs only under Wine";
    return run;
  }
  // Holds the script, the output files and the status. Its destructor removes them on return,
  // except after a timeout, when the path is cleared and there is nothing for it to remove.
  ScratchDirectory reports;
  const std::string folder = UnixPathOf(start.workingFolder.empty() ? "." : start.workingFolder);
  const std::string there = UnixPathOf(reports.path.string());
  if (folder.empty() || there.empty()) {
    run.startFailure = "no Unix path for " + start.workingFolder;
    return run;
  }
  std::string command;
  for (const std::string& word : start.words) command += ShellWord(word) + ' ';
  const std::string status = ShellWord(there + "/status");
  // The status goes to a ".part" file that is then renamed, so the loop below never finds it half
  // written. The echo has a line of its own and so runs even if cd or the command fails; a failed
  // cd is reported as the exit status.
  WriteFileBytes(reports.path / "run.sh", "exec </dev/null >" + ShellWord(there + "/out") + " 2>" +
                                              ShellWord(there + "/err") + "\ncd " + ShellWord(folder) + " && " +
                                              command + "\necho $? >" + status + ".part && mv " + status + ".part " +
                                              status + "\n");
  PROCESS_INFORMATION shell{};
  if (!StartProcess("/bin/sh " + Quoted(there + "/run.sh"), {}, shell)) {
    run.startFailure = "cannot start /bin/sh: error " + std::to_string(GetLastError());
    return run;
  }
  LetGo(shell);  // Wine gives no handle to wait on for a Unix process
  run.started = true;
  const unsigned long long deadline = NowMilliseconds() + start.limitMilliseconds;
  while (!std::filesystem::exists(reports.path / "status")) {
    if (NowMilliseconds() > deadline) {
      run.timedOut = true;
      break;
    }
    Sleep(10);
  }
  run.out = ReadFileBytes(reports.path / "out");
  run.err = ReadFileBytes(reports.path / "err");
  // The number is followed by the newline from echo, where std::stol stops. After a timeout
  // exitCode keeps its -1.
  if (!run.timedOut) run.exitCode = std::stol(ReadFileBytes(reports.path / "status"));
  // A command still running after its limit would hold the folder: it is
  // left, as the time limit's failure says.
  if (run.timedOut) reports.path.clear();
  return run;
}

#else

void StartCommand(StartedCommand& program, const CommandStart& start) {
  if (!BeginCommand(program, start)) return;
  CommandRun& run = program.run;
  // -1 marks an end not opened, so the cleanup after a failed pipe2 closes only what exists.
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  // O_CLOEXEC keeps these descriptors out of other children. The copies made by dup2 below do not
  // carry the flag, so this child keeps its 1 and 2.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    run.startFailure = std::string("no pipe: ") + std::strerror(errno);
    for (int fd : {out[0], out[1], err[0], err[1]})
      if (fd >= 0) close(fd);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!start.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.workingFolder.c_str());
  // The child starts as a shell would start it: no signal blocked, and the
  // ending ones and the one for a file past its size limit as the system
  // sets them, whatever the test runner does with them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // The pointers lead into start.words, which outlives the call; the null at the end is how the
  // child's argument list is terminated.
  std::vector<char*> argv;
  for (const std::string& word : start.words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  // Returns the error number itself instead of setting errno, so the message below is made from
  // failed.
  const int failed = posix_spawnp(&program.pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // While this process held a writing end, reading the pipe would never come to its end.
  close(out[1]);
  close(err[1]);
  program.out = out[0];
  program.err = err[0];
  if (failed != 0) {
    run.startFailure = "cannot run " + start.words[0] + ": " + std::strerror(failed);
    // Keeps SignalCommand from using a pid that names no child.
    program.pid = -1;
    return;
  }
  run.started = true;
}

// The pid must be positive, because kill takes 0 and negative values as groups of processes.
// FinishCommand sets it back to -1, so later calls return false.
bool SignalCommand(const StartedCommand& program, int signal) {
  return program.pid > 0 && kill(program.pid, signal) == 0;
}

CommandRun FinishCommand(StartedCommand& program) {
  CommandRun& run = program.run;
  if (run.started) {
    // Both pipes to their end, and then the process's end; each within the
    // limit.
    const unsigned long long deadline = program.startedAtMs + program.start.limitMilliseconds;
    int* fds[2] = {&program.out, &program.err};
    std::string* into[2] = {&run.out, &run.err};
    while ((program.out >= 0 || program.err >= 0) && !run.timedOut) {
      const unsigned long long now = NowMilliseconds();
      if (now > deadline) {
        run.timedOut = true;
        break;
      }
      // Only open pipes are polled, and which leads from a poll slot back to its pipe: with out
      // closed, slot 0 is err and which[0] is 1.
      pollfd polled[2];
      int count = 0, which[2];
      for (int i = 0; i < 2; ++i)
        if (*fds[i] >= 0) {
          polled[count] = {*fds[i], POLLIN, 0};
          which[count++] = i;
        }
      // now is at most deadline here, so the difference cannot wrap. The added millisecond carries
      // the wait past the deadline, which the loop's next turn then sees.
      const int ready = poll(polled, static_cast<nfds_t>(count), static_cast<int>(deadline - now) + 1);
      if (ready < 0 && errno == EINTR) continue;
      for (int k = 0; k < count && ready > 0; ++k) {
        // A closed writing end shows up in revents as well, and the read then returns 0, which
        // closes the pipe here.
        if (polled[k].revents == 0) continue;
        char buffer[65536];
        const ssize_t got = read(polled[k].fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got > 0) {
          into[which[k]]->append(buffer, static_cast<std::size_t>(got));
        } else {
          close(*fds[which[k]]);
          *fds[which[k]] = -1;
        }
      }
    }
    if (run.timedOut) kill(program.pid, SIGKILL);
    int status = 0;
    for (;;) {
      // Before the limit this only looks, so that the deadline can be checked between tries. After
      // SIGKILL it blocks until the child is reaped.
      const pid_t ended = waitpid(program.pid, &status, run.timedOut ? 0 : WNOHANG);
      if (ended == program.pid) break;
      if (ended < 0 && errno != EINTR) break;
      if (ended == 0 && NowMilliseconds() > deadline) {
        run.timedOut = true;
        kill(program.pid, SIGKILL);
      } else if (ended == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
    // A child ended by a signal has no exit code: exitCode stays -1 and endingSignal is set
    // instead.
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.endingSignal = WTERMSIG(status);
  }
  for (int* fd : {&program.out, &program.err}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  program.pid = -1;
  return run;
}

#endif
