#include "libclang_search.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "path_parts.h"

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The numbers of a dotted version, "18.1.8" as {18, 1, 8}; it ends at the
// first byte that is neither a digit nor a dot.
std::vector<unsigned long> VersionParts(const std::string& text) {
  std::vector<unsigned long> parts;
  std::size_t at = 0;
  while (at < text.size() && IsDigit(text[at])) {
    std::size_t end = at;
    while (end < text.size() && IsDigit(text[end])) ++end;
    parts.push_back(std::strtoul(text.substr(at, end - at).c_str(), nullptr, 10));
    if (end >= text.size() || text[end] != '.') break;
    at = end + 1;
  }
  return parts;
}

// How a folder's file ranks as a libclang: libclang.so, then libclang.so.N,
// then libclang-N.so*, and within each the newest version first.
struct RankedFile {
  int group = 0;
  std::vector<unsigned long> version;
  std::string name;
};

bool Before(const RankedFile& a, const RankedFile& b) {
  if (a.group != b.group) return a.group < b.group;
  if (a.version != b.version) return a.version > b.version;
  return a.name < b.name;
}

// False for a file that is no libclang by its name (libclang-cpp.so.14,
// libclang.a).
bool RankLibclangFile(const std::string& name, RankedFile& ranked) {
  ranked.name = name;
  if (name == "libclang.so") {
    ranked.group = 0;
    return true;
  }
  const std::string numbered = "libclang.so.";
  if (name.starts_with(numbered) && name.size() > numbered.size() && IsDigit(name[numbered.size()])) {
    ranked.group = 1;
    ranked.version = VersionParts(name.substr(numbered.size()));
    return true;
  }
  const std::string versioned = "libclang-";
  if (name.starts_with(versioned)) {
    const std::size_t digits = versioned.size();
    std::size_t end = digits;
    while (end < name.size() && IsDigit(name[end])) ++end;
    if (end == digits || name.compare(end, 3, ".so") != 0) return false;
    ranked.group = 2;
    ranked.version = VersionParts(name.substr(digits, end - digits));
    return true;
  }
  return false;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return names;
  while (const dirent* entry = readdir(listing)) names.emplace_back(entry->d_name);
  closedir(listing);
  return names;
}

// The folders `parent/<prefix>N<suffix>`, newest N first: LLVM's own
// folders, llvm-19 before llvm-14.
std::vector<std::string> VersionedFolders(const std::string& parent, const std::string& prefix,
                                          const std::string& suffix) {
  std::vector<RankedFile> found;
  for (const std::string& name : NamesIn(parent)) {
    if (!name.starts_with(prefix) || name == "." || name == "..") continue;
    const std::string rest = name.substr(prefix.size());
    if (!rest.empty() && !IsDigit(rest[0])) continue;
    RankedFile ranked;
    ranked.name = name;
    ranked.version = VersionParts(rest);
    if (FolderExists(parent + "/" + name + suffix)) found.push_back(std::move(ranked));
  }
  std::sort(found.begin(), found.end(), Before);
  std::vector<std::string> folders;
  for (const RankedFile& ranked : found) folders.push_back(parent + "/" + ranked.name + suffix);
  return folders;
}

// The folder of `path`, "." for the current one, for a '/' and a name to
// follow.
std::string FolderOf(const std::string& path) {
  const std::string folder = FolderOfPath(path);
  return folder.empty() ? std::string(".") : folder;
}

// The first line a command prints, without its line end; empty when it
// fails or prints nothing.
std::string FirstLineOf(const char* command) {
  std::FILE* pipe = popen(command, "r");
  if (pipe == nullptr) return {};
  std::string line;
  char buffer[512];
  bool ended = false;
  while (!ended && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    line += buffer;
    ended = !line.empty() && line.back() == '\n';
  }
  // The rest is read, so that the command does not stop on a full pipe.
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
  }
  if (pclose(pipe) != 0) return {};
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

bool FolderExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool RegularFileExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

LibclangSearch MachineLibclangSearch() {
  LibclangSearch search;
  const char* named = std::getenv("LIBCLANG_PATH");
  search.pathSet = named != nullptr && *named != '\0';
  if (search.pathSet) {
    search.path = named;
    return search;
  }
  search.llvmConfigLibDir = FirstLineOf("llvm-config --libdir 2>/dev/null");
  return search;
}

std::vector<std::string> LibclangFilesIn(const std::string& folder) {
  std::vector<RankedFile> found;
  for (const std::string& name : NamesIn(folder)) {
    RankedFile ranked;
    if (RankLibclangFile(name, ranked) && RegularFileExists(folder + "/" + name)) found.push_back(std::move(ranked));
  }
  std::sort(found.begin(), found.end(), Before);
  std::vector<std::string> files;
  for (const RankedFile& ranked : found) files.push_back(folder + "/" + ranked.name);
  return files;
}

std::vector<std::string> LibclangCandidates(const LibclangSearch& search) {
  if (search.pathSet) {
    if (FolderExists(search.path)) return LibclangFilesIn(search.path);
    // A bare file name is the file of that name here, as any path names a
    // file, not a name for the dynamic loader to look for elsewhere.
    return {search.path.find('/') == std::string::npos ? "./" + search.path : search.path};
  }
  std::vector<std::string> candidates;
  std::unordered_set<std::string> seen;
  const auto add = [&](const std::string& candidate) {
    if (seen.insert(candidate).second) candidates.push_back(candidate);
  };
  const auto addFolder = [&](const std::string& folder) {
    for (const std::string& file : LibclangFilesIn(folder)) add(file);
  };
  if (!search.llvmConfigLibDir.empty()) addFolder(search.llvmConfigLibDir);
  if (search.sonames) {
    for (int major = NewestLibclangMajor; major >= OldestLibclangMajor; --major) {
      add("libclang-" + std::to_string(major) + ".so.1");
      add("libclang.so." + std::to_string(major));
    }
    add("libclang.so");
  }
  const std::string& root = search.root;
  for (const std::string& folder : VersionedFolders(root + "/usr/lib", "llvm-", "/lib")) addFolder(folder);
  for (const std::string& folder : VersionedFolders(root + "/usr/lib64", "llvm", "/lib")) addFolder(folder);
  addFolder(root + "/usr/lib64");
  addFolder(root + "/usr/local/lib");
  return candidates;
}

std::string ClangVersionNumber(const std::string& versionText) {
  const std::string marker = "version ";
  const std::size_t at = versionText.find(marker);
  if (at == std::string::npos) return {};
  std::size_t end = at + marker.size();
  while (end < versionText.size() && (IsDigit(versionText[end]) || versionText[end] == '.')) ++end;
  std::string number = versionText.substr(at + marker.size(), end - at - marker.size());
  while (!number.empty() && number.back() == '.') number.pop_back();
  return number;
}

int MajorVersion(const std::string& version) {
  const std::vector<unsigned long> parts = VersionParts(version);
  return parts.empty() || parts[0] > INT_MAX ? 0 : static_cast<int>(parts[0]);
}

std::string FindResourceDir(const std::string& loadedPath, const std::string& version, const std::string& root) {
  char real[PATH_MAX];
  const std::string realPath = realpath(loadedPath.c_str(), real) != nullptr ? std::string(real) : loadedPath;
  const std::string major = std::to_string(MajorVersion(version));
  // The folders that may hold clang/<version>: beside the library, under
  // its prefix (Fedora's /usr/lib64/libclang.so.N has /usr/lib/clang/N), and
  // its version's LLVM folder.
  const std::string prefix = FolderOf(FolderOf(realPath));
  const std::string libraryFolders[] = {FolderOf(realPath),
                                        FolderOf(loadedPath),
                                        prefix + "/lib",
                                        prefix + "/lib64",
                                        root + "/usr/lib/llvm-" + major + "/lib",
                                        root + "/usr/lib64/llvm" + major + "/lib"};
  for (const std::string& folder : libraryFolders) {
    for (const std::string& named : {version, major}) {
      const std::string candidate = folder + "/clang/" + named;
      if (RegularFileExists(candidate + "/include/stddef.h")) return candidate;
    }
  }
  return {};
}
