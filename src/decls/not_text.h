// What tells bytes that can be no declarations file, whatever else they
// are: "MZ" at the start, as every program and library has, a NUL byte,
// which no text of this tool holds, or the look of UTF-16 text, which this
// tool does not read (it reads ANSI and UTF-8 text). The declarations
// reader asks it of the file it reads and of a file a new one would replace
// (WhyNotReplaceable); the reader of a list of names of the list.
#pragma once

#include <cstddef>
#include <string_view>

inline bool StartsAsAProgram(std::string_view bytes) { return bytes.starts_with("MZ"); }
inline bool HoldsNulByte(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }

// Why such bytes are refused, in the words of a refusal.
inline constexpr std::string_view ProgramRefusal = "it starts with \"MZ\", as a program or library does";
inline constexpr std::string_view NulByteRefusal = "it holds a NUL byte";

// How far into a file LooksLikeUtf16 looks for NUL bytes.
inline constexpr std::size_t Utf16SniffLength = 64;

// A UTF-16 byte order mark (FF FE or FE FF) at the start, or, in the first
// Utf16SniffLength bytes (at least two), a NUL in every other byte and none
// in the bytes between: ASCII text saved as UTF-16, in either byte order.
inline bool LooksLikeUtf16(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return true;
  const std::string_view start = bytes.substr(0, Utf16SniffLength);
  if (start.size() < 2) return false;
  for (const std::size_t nulAt : {std::size_t{0}, std::size_t{1}}) {
    bool fits = true;
    for (std::size_t i = 0; i < start.size() && fits; ++i) fits = (start[i] == '\0') == (i % 2 == nulAt);
    if (fits) return true;
  }
  return false;
}

// Why a file of UTF-16 text is refused, in the words of a refusal.
inline constexpr std::string_view Utf16TextRefusal = "it is UTF-16 text; save it as ANSI or UTF-8";
