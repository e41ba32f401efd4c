// Catching the program's calls into a system library: the address in the test
// program's own import table is swapped for a function of the test's, so that
// a test sees exactly what the code hands the system.
#pragma once

#include <windows.h>

#include <commdlg.h>

#include <string>

// Points every import of `function` from `library` at `replacement` while it
// lives, and back at the system's function after.
struct ImportHook {
  ImportHook(const char* library, const char* function, void* replacement);
  ~ImportHook();
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;

  void* replacement;
  void* original = nullptr;
  int replaced = 0;  // import table entries swapped; 0 means the call is not caught
};

// What a file dialog call was handed, copied out of its OPENFILENAMEA.
struct FileDialogSettings {
  DWORD lStructSize = 0;
  HWND hwndOwner = nullptr;
  std::string filter;  // up to and with its final empty text: texts and NULs
  DWORD nFilterIndex = 0;
  std::string file;  // the starting name in the result buffer
  DWORD nMaxFile = 0;
  bool hasInitialDir = false;
  std::string initialDir;
  std::string title;
  DWORD flags = 0;
  // Fields that must be zero, or-ed together (pointers as integers).
  ULONG_PTR otherFields = 0;
  std::string currentDirectory;  // the process's, at the call
};

FileDialogSettings CopyFileDialogSettings(const OPENFILENAMEA& settings);

// The process's current directory, as the system reports it.
std::string CurrentDirectory();
