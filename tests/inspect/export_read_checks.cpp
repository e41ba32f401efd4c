// What the export reader's tests share.
#include "export_read_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "scratch_directory.h"

ExportReadResult ReadThroughFile(const Bytes& bytes) {
  ScratchDirectory scratch;
  return ReadExportNameList(scratch.Write("image.dll", bytes));
}

ExportReadResult ReadThroughMemory(const Bytes& bytes) {
  return ReadExportNameListFromMemory(bytes.data(), bytes.size());
}

void ExpectRead(const Bytes& bytes, ExportReadStatus status, const Names& names, const std::string& reason) {
  for (bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "read from a file" : "read from memory");
    const ExportReadResult result = fromFile ? ReadThroughFile(bytes) : ReadThroughMemory(bytes);
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.names, names);
    if (!reason.empty()) {
      EXPECT_EQ(ExportReadReason(result), reason);
    }
  }
}

Names VariedNames(std::size_t count) {
  std::mt19937 random(12345);
  Names names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = "Fn" + std::to_string(i) + "_";
    name.append(random() % 40, static_cast<char>('a' + i % 26));
    names.push_back(name);
  }
  return names;
}

void Cut(PeImage& image, std::uint64_t size) { image.bytes.resize(size); }

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}
