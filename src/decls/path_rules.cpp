#include "path_rules.h"

#include <algorithm>
#include <cstddef>

#include "system_path.h"

namespace {

// A quoted path may carry its closing quote, and whatever follows it, into
// the piece that was taken; the piece ends before it.
std::string CutBeforeQuote(std::string piece) {
  const std::size_t quote = piece.find('"');
  if (quote != std::string::npos) piece.resize(quote);
  return piece;
}

// Latin-1's capitals, A to Z (0x41 to 0x5A) and the accented ones (0xC0 to
// 0xDF), each 0x20 below its small letter. The block is taken whole, so the
// multiplication sign (0xD7) and sharp s (0xDF), which have no such partner,
// change too; every other byte stays as it is.
unsigned char LowerByte(unsigned char byte) {
  const bool changes = (byte >= 0x41 && byte <= 0x5A) || (byte >= 0xC0 && byte <= 0xDF);
  return changes ? static_cast<unsigned char>(byte + 0x20) : byte;
}

// The small letters, a to z (0x61 to 0x7A) and 0xE0 to 0xFF, the block
// again taken whole (the division sign 0xF7 and y diaeresis 0xFF too).
unsigned char UpperByte(unsigned char byte) {
  const bool changes = (byte >= 0x61 && byte <= 0x7A) || (byte >= 0xE0);
  return changes ? static_cast<unsigned char>(byte - 0x20) : byte;
}

// The first `count` bytes of `text`; none when count is zero or negative.
std::string Leading(const std::string& text, std::ptrdiff_t count) {
  if (count <= 0) return std::string();
  return text.substr(0, static_cast<std::size_t>(count));
}

}  // namespace

std::string PathFilePart(const std::string& path) {
  std::size_t start = (!path.empty() && path.front() == '"') ? 1 : 0;
  const std::size_t separator = path.rfind('\\');
  if (separator != std::string::npos) start = separator + 1;
  return CutBeforeQuote(path.substr(start));
}

PathExtensionResult PathExtension(const std::string& path) {
  // Stopping at the last backslash keeps a dot in a folder name from counting.
  const std::size_t stop = path.find_last_of(".\\");
  if (stop == std::string::npos || path[stop] == '\\') return {};
  return {CutBeforeQuote(path.substr(stop + 1)), true};
}

std::string LowerBytes(const std::string& text) {
  std::string result = text;
  for (char& byte : result) byte = static_cast<char>(LowerByte(static_cast<unsigned char>(byte)));
  return result;
}

std::string UpperBytes(const std::string& text) {
  std::string result = text;
  for (char& byte : result) byte = static_cast<char>(UpperByte(static_cast<unsigned char>(byte)));
  return result;
}

std::string DeriveLibraryBaseName(const std::string& libraryPath) {
  const std::string filePart = PathFilePart(libraryPath);
  const PathExtensionResult extension = PathExtension(libraryPath);
  if (!extension.dotFound) return filePart;
  // Lengths taken from two differently cut pieces of a quoted path can leave
  // nothing to take, hence the signed arithmetic.
  const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(filePart.size()) -
                                static_cast<std::ptrdiff_t>(extension.extension.size()) - 1;
  return Leading(filePart, length);
}

std::string DeriveDefaultPrefix(const std::string& libraryBaseName) {
  if (libraryBaseName.empty()) return std::string();
  return UpperBytes(libraryBaseName.substr(0, 1)) + LowerBytes(libraryBaseName.substr(1));
}

std::string DeriveDefaultOutputName(const std::string& libraryPath) {
  const std::string filePart = PathFilePart(libraryPath);
  const PathExtensionResult extension = PathExtension(libraryPath);
  if (!extension.dotFound) return filePart + ".decls";
  // Keeps the dot and replaces only what follows it.
  const std::ptrdiff_t length = static_cast<std::ptrdiff_t>(filePart.size()) -
                                static_cast<std::ptrdiff_t>(extension.extension.size());
  return Leading(filePart, length) + "decls";
}

std::string LibraryPathForRules(const std::string& path) {
  std::string rulesPath = AnsiFormOfPath(path).bytes;
  std::replace(rulesPath.begin(), rulesPath.end(), '/', '\\');
  return rulesPath;
}
