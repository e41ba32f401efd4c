// What tells bytes that can be no declarations file, whatever else they
// are: "MZ" at the start, as every program and library has, or a NUL byte,
// which no text holds. The replacing write asks it of the file it would
// write over; the declarations reader of the file it reads.
#pragma once

#include <string_view>

inline bool StartsAsAProgram(std::string_view bytes) { return bytes.starts_with("MZ"); }
inline bool HoldsNulByte(std::string_view bytes) { return bytes.find('\0') != std::string_view::npos; }
