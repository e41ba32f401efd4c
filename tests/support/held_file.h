// A file held open by another program (tests/support/file_holder.cpp, started
// as its own process) for as long as a HeldFile value lives.
#pragma once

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
void HoldFile(HeldFile& held, const std::string& holderExe, const std::string& path, const std::string& access,
              const std::string& share);

// Lets the holder close the file and waits until it has ended.
void ReleaseFile(HeldFile& held);
