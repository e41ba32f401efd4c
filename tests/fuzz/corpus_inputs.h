// What the replay runners share: the inputs named on a command line, their
// bytes, and the run over them.
#pragma once

#include <cstddef>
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

// What a replay holds one input against besides the fuzz entry point's own
// checks: how many failures it found, each told on standard error.
using InputCheck = int (*)(const std::filesystem::path& input, const std::uint8_t* data, std::size_t size);

// Runs `fuzzOne` over each input named by the command line, its bytes in a
// block of exactly their size, then `check` (when given). An input that
// aborts the run is named first. Returns 0 when every input was read and
// passed, 1 otherwise or when no input was found: a missing corpus must not
// pass as an empty one.
int ReplayInputs(int argc, char** argv, int (*fuzzOne)(const std::uint8_t*, std::size_t), InputCheck check);
