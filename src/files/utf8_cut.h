// Where bytes of text may be cut short without splitting a UTF-8 character:
// the name of the new file beside a long target, and a line a message quotes.
#pragma once

#include <cstddef>
#include <string_view>

// A byte that continues a UTF-8 character: 10xxxxxx.
inline bool ContinuesAUtf8Character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where to cut `text` at `at` (below its size) or just before, no nearer its
// start than `floor`, so that the bytes before the cut end with a whole
// character: back to the first byte of the character `at` falls in, which
// is at most three bytes before it. Bytes that start no character there (no
// UTF-8) are cut at `at` itself.
inline std::size_t CutBeforeCharacter(std::string_view text, std::size_t at, std::size_t floor = 0) {
  std::size_t cut = at;
  while (cut > floor && at - cut < 3 && ContinuesAUtf8Character(text[cut])) --cut;
  return ContinuesAUtf8Character(text[cut]) ? at : cut;
}
