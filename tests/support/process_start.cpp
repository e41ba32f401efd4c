#include "process_start.h"

std::string Quoted(const std::string& word) {
  // Appended piece by piece: GCC 12 warns, wrongly, on a text put before a
  // temporary string.
  std::string quoted(1, '"');
  quoted += word;
  quoted += '"';
  return quoted;
}

bool StartProcess(const std::string& commandLine, const ChildSettings& settings, PROCESS_INFORMATION& process) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (settings.input || settings.output) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = settings.input;
    startup.hStdOutput = settings.output;
    startup.hStdError = settings.output;
  }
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

void LetGo(PROCESS_INFORMATION& process) {
  if (process.hThread) CloseHandle(process.hThread);
  if (process.hProcess) CloseHandle(process.hProcess);
  process = PROCESS_INFORMATION{};
}

void EndProcess(PROCESS_INFORMATION& process, DWORD graceMilliseconds) {
  if (process.hProcess && WaitForSingleObject(process.hProcess, graceMilliseconds) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, 10000);
  }
  LetGo(process);
}
