#include <dirent.h>
#include <sys/stat.h>

#include "sibling_library.h"

namespace {

bool SameName(const char* a, const std::string& b) {
  std::size_t i = 0;
  for (; a[i] != 0 && i < b.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return a[i] == 0 && i == b.size();
}

}  // namespace

std::string FindSiblingLibrary(const std::string& folder, const std::string& fileName) {
  DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
  if (directory == nullptr) return {};
  std::string found;
  while (const dirent* entry = readdir(directory)) {
    if (!SameName(entry->d_name, fileName)) continue;
    const std::string path = folder.empty() ? std::string(entry->d_name) : folder + "/" + entry->d_name;
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      found = path;
      // An exact match wins over one that differs in case only.
      if (fileName == entry->d_name) break;
    }
  }
  closedir(directory);
  return found;
}
