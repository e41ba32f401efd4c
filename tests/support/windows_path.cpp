#include "windows_path.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>

#include "wine.h"
#endif

std::string WineDrivePath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

#ifdef _WIN32

std::string WindowsPath(const std::string& path) {
  const std::string named = RunningUnderWine() && path.starts_with('/') ? WineDrivePath(path) : path;
  char full[MAX_PATH] = {};
  GetFullPathNameA(named.c_str(), MAX_PATH, full, nullptr);
  return full;
}

#endif
