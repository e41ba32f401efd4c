/*
 * Translates paths between Unix and Windows spelling; OpenablePath picks what the current build
 * needs.
 */
#include "windows_path.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>

#include "wine.h"
#endif

std::string WineDrivePath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

#ifdef _WIN32

std::string WindowsPath(const std::string& path) {
  // Only a path starting with "/" under Wine gets the drive; others go to GetFullPathNameA
  // unchanged, which resolves relative ones against the current folder.
  const std::string named = RunningUnderWine() && path.starts_with('/') ? WineDrivePath(path) : path;
  char full[MAX_PATH] = {};
  GetFullPathNameA(named.c_str(), MAX_PATH, full, nullptr);
  return full;
}

std::string UnixPathOf(const std::string& windowsPath) {
  using UnixFileName = char*(__cdecl*)(const wchar_t*);
  // Looked up at run time, once, since only Wine's kernel32 exports it.
  static const auto unixFileName = reinterpret_cast<UnixFileName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixFileName) return "";
  const std::wstring wide = std::filesystem::path(windowsPath).wstring();
  char* name = unixFileName(wide.c_str());
  if (!name) return "";
  std::string path = name;
  // The name was allocated on the process heap, so it is copied first and then freed there.
  HeapFree(GetProcessHeap(), 0, name);
  return path;
}

#endif

std::string OpenablePath(const std::string& path) {
#ifdef _WIN32
  return WindowsPath(path);
#else
  return path;
#endif
}
