// What the replay runners share: the inputs named on a command line, and
// their bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Each file named, and each file of each folder named, a folder's files in
// name order.
std::vector<std::filesystem::path> InputsNamedBy(const std::vector<std::string>& arguments);

// False when the file cannot be read.
bool ReadInputBytes(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes);

// The bytes in a block of exactly their size, so that a read past their end
// is caught by the address sanitizer where there is one.
std::unique_ptr<std::uint8_t[]> ExactBlock(const std::vector<std::uint8_t>& bytes);
