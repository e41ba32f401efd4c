/*
 * Gives tests a directory of their own and reads and writes whole files in binary, so bytes are
 * kept as they are. The constructor claims a directory by creating it, and the destructor removes
 * whatever path then names. Both Write overloads go through PathFor and WriteFileBytes, which
 * throws on failure.
 */
#include "scratch_directory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace {

// The salt, drawn once per process, keeps processes apart; the atomic counter keeps names apart
// within one, even at the same clock reading.
std::string UniqueName(const char* prefix) {
  static std::atomic<unsigned> counter{0};
  static const std::uint64_t processSalt = [] {
    std::random_device device;
    const auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ now;
  }();
  const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  return prefix + std::to_string(processSalt ^ now) + "-" + std::to_string(counter++);
}

}  // namespace

ScratchDirectory::ScratchDirectory() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  // Only a taken name leads to another try: other failures make create_directory throw.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path candidate = base / UniqueName("quarv-test-");
    // create_directory is false when the name is taken: then try another.
    if (std::filesystem::create_directory(candidate)) {
      path = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory in " + base.string());
}

ScratchDirectory::~ScratchDirectory() {
  // With an error_code, remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

std::string ScratchDirectory::Write(const std::string& fileName, const std::vector<std::uint8_t>& bytes) const {
  const std::string file = PathFor(fileName);
  WriteFileBytes(file, bytes);
  return file;
}

std::string ScratchDirectory::Write(const std::string& fileName, const std::string& bytes) const {
  const std::string file = PathFor(fileName);
  WriteFileBytes(file, bytes);
  return file;
}

// An absolute fileName would replace the directory instead of being joined to it.
std::string ScratchDirectory::PathFor(const std::string& fileName) const { return (path / fileName).string(); }

std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no set order, so sorting makes results comparable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

void WriteBytesToFile(const std::filesystem::path& path, const char* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  // Closing flushes the buffer, so the check after it also catches a late write failure.
  out.close();
  if (!out) throw std::runtime_error("cannot write the test file " + path.string());
}

}  // namespace

void WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  WriteBytesToFile(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  WriteBytesToFile(path, bytes.data(), bytes.size());
}
