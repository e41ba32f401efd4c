/*
 * Packs a run's choices, export names and declarations file into one byte string, and splits such
 * a string back into them.
 */
#include "decls_fuzz_input.h"

#include <algorithm>

DeclsFuzzInput SplitDeclsFuzzInput(const std::uint8_t* data, std::uint64_t size) {
  DeclsFuzzInput input;
  const std::string_view bytes(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  if (bytes.empty()) return input;
  input.choices = static_cast<std::uint8_t>(bytes[0]);
  std::uint64_t namesSize = 0;
  if (bytes.size() >= 2) namesSize = static_cast<std::uint8_t>(bytes[1]);
  if (bytes.size() >= 3) namesSize |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[2])) << 8;
  // An input of three bytes or fewer leaves nothing here, so names and file are both empty.
  const std::string_view rest = bytes.substr(std::min<std::size_t>(bytes.size(), 3));
  std::string_view names = rest.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(namesSize, rest.size())));
  input.declarationsFile = rest.substr(names.size());
  // "A\0B" gives A and B; in "A\0" the NUL uses up the names, so no empty name follows A.
  while (!names.empty()) {
    const std::size_t end = names.find('\0');
    input.exportNames.emplace_back(names.substr(0, end));
    if (end == std::string_view::npos) break;
    names.remove_prefix(end + 1);
  }
  return input;
}

std::string JoinDeclsFuzzInput(std::uint8_t choices, const std::vector<std::string>& exportNames,
                               std::string_view declarationsFile) {
  std::string names;
  for (const std::string& name : exportNames) names += name + '\0';
  std::string input(1, static_cast<char>(choices));
  // 300 bytes of names are stored as 0x2C, 0x01. Two bytes hold at most 65535, so the names with
  // their NULs must fit in that.
  input += static_cast<char>(names.size() & 0xFF);
  input += static_cast<char>((names.size() >> 8) & 0xFF);
  return input + names + std::string(declarationsFile);
}
