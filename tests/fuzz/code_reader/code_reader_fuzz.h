// The code reader's fuzz entry point, shared by the fuzzer and the replay
// runner that feeds it a folder of inputs.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the verdicts of `size` bytes and aborts, naming the property, when
// the result breaks one that holds for any input.
void CheckCodeReaderOn(const std::uint8_t* data, std::uint64_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
