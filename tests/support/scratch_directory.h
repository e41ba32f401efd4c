// Files for tests: a scratch directory of a test's own under the system's
// temporary folder, and whole-file reads and writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A fresh, empty directory with a name no other test process uses; removed
// with all it holds when the value goes out of scope.
struct ScratchDirectory {
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // Writes `bytes` to `fileName` inside the directory and returns the file's
  // full path.
  std::string Write(const std::string& fileName, const std::vector<std::uint8_t>& bytes) const;
  std::string Write(const std::string& fileName, const std::string& bytes) const;
  // The full path of `fileName` inside the directory.
  std::string PathFor(const std::string& fileName) const;

  std::filesystem::path path;
};

// The names of the entries `folder` holds, sorted.
std::vector<std::string> NamesIn(const std::filesystem::path& folder);

// The bytes of a file; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);
// Creates or replaces the file with `bytes`; throws when it cannot.
void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
