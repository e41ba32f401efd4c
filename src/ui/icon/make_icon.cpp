// Turns the program's icon drawing (a text grid, see window_corner.txt) into
// an .ico file holding one 32 x 32 image with a 256-entry palette and its AND
// mask. Built and run on the build machine, before the resource compiler.
//
//   make_icon DRAWING ICO
//
// The drawing is checked whole before anything is written: on a malformed one
// the output is left alone and the message names the drawing's line.
//
// Drawing format, line by line (a trailing CR, spaces and tabs are ignored):
//   - empty lines, and lines starting with '#', are comments;
//   - "key C N" gives the character C the grey level N (0 black .. 255
//     white); "key C transparent" makes C a transparent pixel; words after
//     N or "transparent" are a note for the reader;
//   - every other line is one pixel row, top row first: 32 rows of exactly 32
//     characters, each of them a key.
// C is one character (UTF-8 is read as such), neither a space nor '#'. Every
// grey key takes one palette entry, in the order of the key lines, so at most
// 256 of them fit. Transparent pixels are stored as a black entry with their
// mask bit set.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int Size = 32;
constexpr int PaletteEntries = 256;

struct DrawingError : std::runtime_error {
  DrawingError(int at, const std::string& message) : std::runtime_error(message), line(at) {}
  int line;  // 1-based
};

// One key: a grey level, or none for a transparent pixel.
struct Key {
  std::optional<int> grey;
  int paletteIndex = -1;
  int line = 0;
};

struct Image {
  std::vector<uint8_t> palette;   // grey level of each used entry
  std::vector<uint8_t> pixels;    // palette index, Size * Size, top row first
  std::vector<bool> transparent;  // Size * Size, top row first
};

// Splits a line into its characters, one UTF-8 sequence each.
std::vector<std::string> SplitCharacters(const std::string& text, int line) {
  std::vector<std::string> characters;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size())
      throw DrawingError(line, "the line is not valid UTF-8 at byte " + std::to_string(i + 1));
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
        throw DrawingError(line, "the line is not valid UTF-8 at byte " + std::to_string(i + 1));
    characters.push_back(text.substr(i, length));
    i += length;
  }
  return characters;
}

std::string Quoted(const std::string& character) { return "'" + character + "'"; }

void ReadKey(const std::string& text, int line, std::map<std::string, Key>& keys, int& greyKeys) {
  std::istringstream fields(text.substr(4));
  std::string character, value;
  fields >> character >> value;
  if (character.empty() || value.empty())
    throw DrawingError(line, "a key line reads \"key C N\" (N a grey level 0..255) or \"key C transparent\"");
  if (SplitCharacters(character, line).size() != 1)
    throw DrawingError(line, "the key " + Quoted(character) + " is not one character");
  if (character == "#") throw DrawingError(line, "'#' starts a comment and cannot be a key");
  if (const auto known = keys.find(character); known != keys.end())
    throw DrawingError(line, "the key " + Quoted(character) + " is already given on line " +
                                 std::to_string(known->second.line));
  Key key;
  key.line = line;
  if (value != "transparent") {
    if (value.find_first_not_of("0123456789") != std::string::npos || value.size() > 3 || std::stoi(value) > 255)
      throw DrawingError(line, "the grey level of " + Quoted(character) + " is \"" + value +
                                   "\": a level is a number from 0 (black) to 255 (white), or \"transparent\"");
    if (greyKeys == PaletteEntries)
      throw DrawingError(line, "the key " + Quoted(character) + " is grey level number " +
                                   std::to_string(greyKeys + 1) + " (the palette holds " +
                                   std::to_string(PaletteEntries) + ")");
    key.grey = std::stoi(value);
    key.paletteIndex = greyKeys++;
  }
  keys.emplace(character, key);
}

Image ReadDrawing(const std::string& content) {
  std::map<std::string, Key> keys;
  int greyKeys = 0;
  struct Row {
    std::vector<std::string> characters;
    int line;
  };
  std::vector<Row> rows;

  std::istringstream input(content);
  std::string text;
  int line = 0;
  while (std::getline(input, text)) {
    ++line;
    const size_t end = text.find_last_not_of(" \t\r");
    text.erase(end == std::string::npos ? 0 : end + 1);
    if (text.empty() || text[0] == '#') continue;
    auto characters = SplitCharacters(text, line);
    if (text.compare(0, 4, "key ") == 0) {
      ReadKey(text, line, keys, greyKeys);
      continue;
    }
    if (rows.size() == Size)
      throw DrawingError(line, "row " + std::to_string(Size + 1) + " is one too many (the drawing has " +
                                   std::to_string(Size) + " rows)");
    if (characters.size() != Size)
      throw DrawingError(line, "the row has " + std::to_string(characters.size()) + " characters (every row has " +
                                   std::to_string(Size) + ")");
    rows.push_back({std::move(characters), line});
  }
  if (rows.size() != Size)
    throw DrawingError(std::max(line, 1), "the drawing ends after " + std::to_string(rows.size()) + " rows (it needs " +
                                              std::to_string(Size) + ")");

  Image image;
  image.palette.resize(greyKeys);
  int black = -1;
  for (const auto& [character, key] : keys) {
    if (!key.grey) continue;
    image.palette[key.paletteIndex] = static_cast<uint8_t>(*key.grey);
    if (*key.grey == 0 && (black < 0 || key.paletteIndex < black)) black = key.paletteIndex;
  }
  // The entries past the used ones are black, so the first of them serves.
  if (black < 0 && greyKeys < PaletteEntries) black = greyKeys;

  for (const auto& row : rows) {
    for (int x = 0; x < Size; ++x) {
      const auto key = keys.find(row.characters[x]);
      if (key == keys.end())
        throw DrawingError(row.line, "column " + std::to_string(x + 1) + " holds " + Quoted(row.characters[x]) +
                                         ", which no key line gives");
      if (key->second.grey) {
        image.pixels.push_back(static_cast<uint8_t>(key->second.paletteIndex));
        image.transparent.push_back(false);
      } else {
        // A transparent pixel must be black in the colour image, or the
        // screen behind it shows inverted.
        if (black < 0)
          throw DrawingError(key->second.line, "transparent pixels need a black palette entry: with " +
                                                   std::to_string(PaletteEntries) + " grey keys one of them must be 0");
        image.pixels.push_back(static_cast<uint8_t>(black));
        image.transparent.push_back(true);
      }
    }
  }
  return image;
}

void Put16(std::vector<uint8_t>& out, unsigned value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

std::vector<uint8_t> IconFile(const Image& image) {
  constexpr uint32_t HeaderSize = 40;
  constexpr uint32_t XorRowBytes = Size;                  // 8 bits a pixel, already a multiple of 4
  constexpr uint32_t AndRowBytes = (Size + 31) / 32 * 4;  // 1 bit a pixel, padded to 32 bits
  constexpr uint32_t ImageSize = HeaderSize + PaletteEntries * 4 + Size * XorRowBytes + Size * AndRowBytes;
  constexpr uint32_t ImageOffset = 6 + 16;

  std::vector<uint8_t> out;
  // ICONDIR: reserved, type 1 (icon), one image.
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, 1);
  // ICONDIRENTRY: width, height, colour count (0: 256 or more), reserved,
  // planes, bits a pixel, size and offset of the image.
  out.push_back(Size);
  out.push_back(Size);
  out.push_back(0);
  out.push_back(0);
  Put16(out, 1);
  Put16(out, 8);
  Put32(out, ImageSize);
  Put32(out, ImageOffset);
  // BITMAPINFOHEADER: the height counts the colour image and the mask.
  Put32(out, HeaderSize);
  Put32(out, Size);
  Put32(out, 2 * Size);
  Put16(out, 1);
  Put16(out, 8);
  Put32(out, 0);  // BI_RGB
  Put32(out, Size * XorRowBytes + Size * AndRowBytes);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, PaletteEntries);
  Put32(out, 0);
  // The palette, as blue, green, red, reserved; the unused entries black.
  for (int i = 0; i < PaletteEntries; ++i) {
    const uint8_t grey = i < static_cast<int>(image.palette.size()) ? image.palette[i] : 0;
    out.insert(out.end(), {grey, grey, grey, 0});
  }
  // Both bitmaps are stored bottom row first.
  for (int y = Size - 1; y >= 0; --y)
    for (int x = 0; x < Size; ++x) out.push_back(image.pixels[y * Size + x]);
  for (int y = Size - 1; y >= 0; --y) {
    for (uint32_t byte = 0; byte < AndRowBytes; ++byte) {
      uint8_t bits = 0;
      for (int bit = 0; bit < 8; ++bit) {
        const int x = static_cast<int>(byte) * 8 + bit;
        if (x < Size && image.transparent[y * Size + x]) bits |= static_cast<uint8_t>(0x80 >> bit);
      }
      out.push_back(bits);
    }
  }
  if (out.size() != ImageOffset + ImageSize) throw std::logic_error("the icon's layout does not add up");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icon DRAWING ICO\n");
    return 2;
  }
  const std::string drawingPath = argv[1];
  const std::string iconPath = argv[2];

  std::ifstream drawing(drawingPath, std::ios::binary);
  if (!drawing) {
    std::fprintf(stderr, "%s: cannot be read\n", drawingPath.c_str());
    return 1;
  }
  const std::string content((std::istreambuf_iterator<char>(drawing)), std::istreambuf_iterator<char>());

  std::vector<uint8_t> bytes;
  try {
    bytes = IconFile(ReadDrawing(content));
  } catch (const DrawingError& error) {
    std::fprintf(stderr, "%s:%d: %s\n", drawingPath.c_str(), error.line, error.what());
    return 1;
  }

  std::ofstream icon(iconPath, std::ios::binary | std::ios::trunc);
  icon.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  icon.close();
  if (!icon) {
    std::fprintf(stderr, "%s: cannot be written\n", iconPath.c_str());
    std::remove(iconPath.c_str());
    return 1;
  }
  return 0;
}
