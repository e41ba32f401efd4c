// The most bytes a read takes into memory whole, from a file or from a pipe,
// and how a refusal words a size limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Far more than any text or image the tools read whole takes, and little
// enough to hold twice in a 32-bit process.
inline constexpr std::uint64_t LargestWholeRead = 256ull * 1024 * 1024;

// A limit of whole mebibytes as a refusal says it: "256 MiB".
inline std::string SizeLimitText(std::uint64_t bytes) { return std::to_string(bytes / (1024 * 1024)) + " MiB"; }

// What a whole read may take: the most bytes, and what a larger file is
// said to be too large for ("a list of names").
struct WholeReadLimit {
  std::uint64_t largest = LargestWholeRead;
  std::string_view tooLargeFor;
};
