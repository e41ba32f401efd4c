// The write loops: a whole buffer written to an open file, one for each
// system (a POSIX descriptor, a Windows handle), shared by the file writers.
// Both write every byte or give the system's error code.
#pragma once

#include <string_view>

#ifdef _WIN32

#include <windows.h>

// Writes all of `bytes` to `file`, in pieces small enough for one WriteFile
// each. Gives ERROR_SUCCESS, or the GetLastError() of the failure
// (ERROR_DISK_FULL for a write that takes less than its piece).
DWORD WriteAllToHandle(HANDLE file, std::string_view bytes);

#else

// Writes all of `bytes` to `descriptor`: one call in the normal case, more
// only after a short write or an interrupted one. Gives 0, or the errno of the
// failure (ENOSPC for a write that takes nothing).
int WriteAllToDescriptor(int descriptor, std::string_view bytes);

#endif
