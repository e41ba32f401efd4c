// A file held open by another program (tests/file_holder.cpp, started as its
// own process) for as long as a HeldFile value lives.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <string>

struct HeldFile {
  PROCESS_INFORMATION process{};
  HANDLE release = nullptr;  // closing it ends the holder's standard input
  bool held = false;         // the holder said it has the file open
  std::string holderOutput;  // what it said otherwise
};

// Starts `holderExe` on `path` with `access` and `share` as file_holder takes
// them ("read", "write", "readwrite"; "none" ...) and waits until it has the
// file open, or has given up.
inline void HoldFile(HeldFile& held, const std::string& holderExe, const std::string& path,
                     const std::string& access, const std::string& share) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE inputRead = nullptr, inputWrite = nullptr, outputRead = nullptr, outputWrite = nullptr;
  if (!CreatePipe(&inputRead, &inputWrite, &inheritable, 0)) return;
  if (!CreatePipe(&outputRead, &outputWrite, &inheritable, 0)) {
    CloseHandle(inputRead);
    CloseHandle(inputWrite);
    return;
  }
  SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inputRead;
  startup.hStdOutput = outputWrite;
  startup.hStdError = outputWrite;
  // The build names the holder by its path on the build machine, "/...",
  // which is drive Z: to Wine.
  std::string program = holderExe;
  if (!program.empty() && program[0] == '/') program = "Z:" + program;
  for (char& c : program)
    if (c == '/') c = '\\';
  std::string commandLine = "\"" + program + "\" \"" + path + "\" " + access + " " + share;
  const bool started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &held.process) != FALSE;
  CloseHandle(inputRead);
  CloseHandle(outputWrite);
  held.release = inputWrite;
  if (!started) {
    held.holderOutput = "cannot start " + holderExe;
    CloseHandle(outputRead);
    return;
  }
  // The holder's first line; the pipe ends early when it gives up.
  char c = 0;
  DWORD got = 0;
  while (ReadFile(outputRead, &c, 1, &got, nullptr) && got == 1 && c != '\n')
    if (c != '\r') held.holderOutput += c;
  CloseHandle(outputRead);
  held.held = held.holderOutput == "held";
}

// Lets the holder close the file and waits until it has ended.
inline void ReleaseFile(HeldFile& held) {
  if (held.release) CloseHandle(held.release);
  held.release = nullptr;
  if (held.process.hProcess) {
    if (WaitForSingleObject(held.process.hProcess, 15000) != WAIT_OBJECT_0)
      TerminateProcess(held.process.hProcess, 99);
    CloseHandle(held.process.hThread);
    CloseHandle(held.process.hProcess);
  }
  held.process = PROCESS_INFORMATION{};
}

#endif
