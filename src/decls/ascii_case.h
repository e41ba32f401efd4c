// Names compared as Windows compares file names, and as Quarv compares
// declared names: ASCII letters in either case are the same, every other
// byte only itself.
#pragma once

#include <string>
#include <string_view>

inline char AsciiLowerByte(char byte) {
  return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : byte;
}

inline std::string AsciiLowered(std::string_view text) {
  std::string lowered(text);
  for (char& byte : lowered) byte = AsciiLowerByte(byte);
  return lowered;
}

inline bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLowerByte(a[i]) != AsciiLowerByte(b[i])) return false;
  return true;
}
