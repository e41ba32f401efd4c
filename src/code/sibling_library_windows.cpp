#include <windows.h>

#include "sibling_library.h"
#include "system_path.h"

// Windows compares file names without regard to case itself.
std::string FindSiblingLibrary(const std::string& folder, const std::string& fileName) {
  const std::string path = folder.empty() ? fileName : folder + "\\" + fileName;
  const std::wstring wide = WideFromPath(path);
  if (wide.empty()) return {};
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
  return path;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
  return path.substr(0, slash == 0 || (slash == 2 && path[1] == ':') ? slash + 1 : slash);
}
