/*
 * Starts a child process with one pipe as its input and another as its output, and keeps in step
 * with it through them. HoldFile blocks until the child has written a line or its output ends;
 * ReleaseFile closes the input pipe, which tells the child to finish, and then ends the process.
 */
#include "held_file.h"

#include "process_start.h"
#include "windows_path.h"

void HoldFile(HeldFile& held, const std::string& holderExe, const std::string& path, const std::string& access,
              const std::string& share) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE inputRead = nullptr, inputWrite = nullptr, outputRead = nullptr, outputWrite = nullptr;
  if (!CreatePipe(&inputRead, &inputWrite, &inheritable, 0)) return;
  if (!CreatePipe(&outputRead, &outputWrite, &inheritable, 0)) {
    CloseHandle(inputRead);
    CloseHandle(inputWrite);
    return;
  }
  // The child must not inherit these two ends: its own copy of inputWrite would keep its input
  // from ending after ReleaseFile closes ours.
  SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
  // The build names the holder by its path on the build machine.
  const std::string commandLine = Quoted(WindowsPath(holderExe)) + " " + Quoted(path) + " " + access + " " + share;
  ChildSettings settings;
  settings.inheritHandles = true;
  settings.input = inputRead;
  settings.output = outputWrite;
  const bool started = StartProcess(commandLine, settings, held.process);
  CloseHandle(inputRead);
  // While this copy stays open, the read loop below could not see the pipe end when the child
  // exits.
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

void ReleaseFile(HeldFile& held) {
  if (held.release) CloseHandle(held.release);
  held.release = nullptr;
  EndProcess(held.process, 15000);
}
