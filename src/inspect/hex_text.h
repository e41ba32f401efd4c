// How the readers' problems write RVAs, file offsets and field values:
// "0x1A2C" (the export reader and the code reader) or "0x1a2c" (the import
// library reader, as binutils writes archive offsets).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string HexUpper(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

inline std::string HexLower(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}
