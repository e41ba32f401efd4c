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
