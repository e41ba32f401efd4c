// Where mingw-w64's headers for 32-bit Windows are looked for, the system
// headers a header is read with: the folder --windows-headers names, which
// then is the only one tried, or the first of the folders Linux
// distributions install them in. A folder counts when it holds windows.h,
// which every mingw-w64 header set has and no other folder of headers does.
#pragma once

#include <string>

struct WindowsHeaders {
  std::string folder;   // empty when none is found
  std::string problem;  // then why, in one line that says what to install or name
};

// `named` is the folder --windows-headers names, empty when it names none;
// the distributions' folders are looked for under `root` (empty on the
// machine, a scratch tree in the tests).
WindowsHeaders FindWindowsHeaders(const std::string& named, const std::string& root);
