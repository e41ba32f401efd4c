// The import library reader's fuzz entry point, shared by the fuzzer and the
// replay runner that feeds it a folder of inputs.
#pragma once

#include <cstddef>
#include <cstdint>

// Reads the import library of `size` bytes, and of a prefix of them, and
// aborts, naming the property, when a result breaks one that holds for any
// input.
void CheckImportLibraryOn(const std::uint8_t* data, std::uint64_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
