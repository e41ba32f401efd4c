// The declarations file's fuzz entry point, shared by the fuzzer and the
// replay runner that feeds it a folder of inputs.
#pragma once

#include <cstddef>
#include <cstdint>

// Splits `size` bytes into a run (decls_fuzz_input.h), reads, updates and
// checks its declarations file, and aborts, naming the property, when the
// result breaks one that holds for any file.
void CheckDeclarationsFileOn(const std::uint8_t* data, std::uint64_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
