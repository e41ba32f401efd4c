// What a folder holds as the tests of the replacing write read it, and the
// old files and libraries their cases arrange.
#include "replace_case.h"

#include <system_error>

namespace fs = std::filesystem;

Entries FolderEntries(const fs::path& folder) {
  Entries entries;
  std::error_code error;
  // With the error code overloads a failed listing ends the loop instead of throwing, and linked
  // folders are not entered.
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string name = it->path().lexically_relative(folder).generic_string();
    // Links are tested first, since the folder and regular file tests follow a link to its target.
    if (it->is_symlink())
      entries[name] = "[link to " + fs::read_symlink(it->path()).generic_string() + "]";
    else if (it->is_directory())
      entries[name] = "[folder]";
    else if (!it->is_regular_file())
      entries[name] = "[other]";  // a pipe, say, which reading would wait on
    else
      entries[name] = ReadFileBytes(it->path());
  }
  // Without this entry, a folder that cannot be listed would equal an expected empty one.
  if (error) entries["[cannot list]"] = error.message();
  return entries;
}

std::string Describe(const Entries& entries) {
  if (entries.empty()) return "nothing";
  std::string text;
  for (const auto& [name, content] : entries) {
    if (!text.empty()) text += ", ";
    text += name + " (";
    // Longer, at 5002 bytes, shows its size and first 20 bytes; 40 bytes still show whole.
    if (content.size() > 40)
      text += std::to_string(content.size()) + " bytes: \"" + content.substr(0, 20) + "...\"";
    else
      text += "\"" + content + "\"";
    text += ")";
  }
  return text;
}

Arranged OldFile(const ScratchDirectory& scratch, const std::string& name) { return {scratch.Write(name, OldContent)}; }

// The file is always made as lib.dll; with "LIB.DLL" only the returned path differs in letter
// case.
Arranged Library(const ScratchDirectory& scratch, const std::string& pathName) {
  const std::string library = scratch.Write("lib.dll", LibraryBytes);
  return {scratch.PathFor(pathName), [] {}, library};
}
