// The resources of the built program, read from its .exe as a data file: the
// icon that the window class loads (one 32 x 32 image of 256 colours, all of
// them grey, which is the image of src/ui/quarv-importer.ico and draws with
// its mask), and the version information.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resource_ids.h"
#include "windows_path.h"

namespace {

#pragma pack(push, 2)
// RT_GROUP_ICON: a header, then one entry for each image.
struct GroupIconHeader {
  WORD reserved;
  WORD type;  // 1: icons
  WORD count;
};
// The 2-byte packing matches the resource's layout: bytesInResource sits at offset 8, iconId at
// 12, and the entry ends at 14. With default alignment the struct would be padded to 16 bytes and
// the size checks in ReadGroupIcon would fail.
struct GroupIconEntry {
  BYTE width;
  BYTE height;
  BYTE colourCount;  // 0 for 256 colours or more
  BYTE reserved;
  WORD planes;
  WORD bitCount;
  DWORD bytesInResource;
  WORD iconId;  // the RT_ICON resource holding the image
};
#pragma pack(pop)
static_assert(sizeof(GroupIconHeader) == 6 && sizeof(GroupIconEntry) == 14);

// Also the row stride of the 8-bit image. Bitmap rows are padded to a multiple of 4 bytes, and 32
// already is one, so the offset arithmetic below needs no padding term.
constexpr int IconSize = 32;

const std::string ProgramPath = WindowsPath(QUARV_PROGRAM_EXE);

// The longest text, "RGB(255, 255, 255)", takes 19 bytes with its terminator, so the buffer holds
// any colour.
std::string Rgb(const RGBQUAD& colour) {
  char text[32];
  std::snprintf(text, sizeof text, "RGB(%d, %d, %d)", colour.rgbRed, colour.rgbGreen, colour.rgbBlue);
  return text;
}

// RGBQUAD stores blue first while COLORREF keeps red in its low byte, hence the reversed order of
// the initialisers.
std::string Rgb(COLORREF colour) {
  RGBQUAD quad = {GetBValue(colour), GetGValue(colour), GetRValue(colour), 0};
  return Rgb(quad);
}

// A view into the loaded module, owning nothing. It is valid until TearDownTestSuite frees the
// module, and null data means that the resource was not found.
struct Span {
  const BYTE* data = nullptr;
  DWORD size = 0;
};

// The one image of the icon, its parts located in the RT_ICON resource.
struct IconImage {
  // The pointers below all point into this span, so they share its lifetime.
  Span resource;
  const BITMAPINFOHEADER* header = nullptr;
  const RGBQUAD* palette = nullptr;
  const BYTE* pixels = nullptr;  // 8 bits a pixel, bottom row first
  const BYTE* mask = nullptr;    // 1 bit a pixel, rows of 32 bits, bottom row first

  // Takes x and y from 0 to 31, with y counted from the top, and checks neither. The stored rows
  // run upwards, so pixel (5, 0) is in the last row, at 31 * 32 + 5 = 997.
  BYTE IndexAt(int x, int y) const { return pixels[(IconSize - 1 - y) * IconSize + x]; }
  bool TransparentAt(int x, int y) const {
    // Rounds the row up to whole 32-bit units: (32 + 31) / 32 * 4 = 4 bytes.
    constexpr int maskRowBytes = (IconSize + 31) / 32 * 4;
    // The leftmost pixel is the highest bit of its byte: x = 10 reads byte 1 of the row, shifted
    // right by 5. A set bit lets the background through.
    return (mask[(IconSize - 1 - y) * maskRowBytes + x / 8] >> (7 - x % 8)) & 1;
  }
};

// Loads the program once for all the tests of the suite, which only read it. SetUp then fails each
// test with the saved error if the load did not succeed.
class ProgramResources : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // As a data file the program is mapped for its resources only: its entry point does not run
    // and its imports are not resolved.
    program = LoadLibraryExA(ProgramPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    // Saved at once, before another call can replace it. It means something only when program is
    // null.
    openError = GetLastError();
  }
  static void TearDownTestSuite() {
    if (program) FreeLibrary(program);
    program = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(program, nullptr) << ProgramPath << " does not open as a data file: error " << openError;
  }

  static Span Resource(LPCSTR type, LPCSTR name) {
    // FindResourceA takes the name before the type, the reverse of this function's parameters.
    HRSRC found = FindResourceA(program, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(program, found);
    // The bytes belong to the module, so there is nothing to unlock or free.
    return {static_cast<const BYTE*>(LockResource(loaded)), SizeofResource(program, found)};
  }

  // The group icon, checked to hold exactly one entry.
  void ReadGroupIcon(GroupIconEntry& entry) {
    // The entry goes out by reference because the ASSERT macros need a function that returns void.
    // They leave only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop
    // as well.
    const Span group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEA(IDI_PROGRAM));
    ASSERT_NE(group.data, nullptr) << "no group icon resource " << IDI_PROGRAM << " in " << ProgramPath;
    ASSERT_GE(group.size, sizeof(GroupIconHeader));
    GroupIconHeader header;
    memcpy(&header, group.data, sizeof header);
    EXPECT_EQ(header.type, 1) << "the group icon's type (1: icons)";
    ASSERT_EQ(header.count, 1) << "images in the group icon";
    // With one entry the resource is exactly 6 + 14 = 20 bytes, which also makes the copy of the
    // entry below stay inside it.
    ASSERT_EQ(group.size, sizeof(GroupIconHeader) + sizeof(GroupIconEntry)) << "bytes of the group icon";
    memcpy(&entry, group.data + sizeof header, sizeof entry);
  }

  // Fills image step by step, each check making the next read or pointer valid. After a fatal
  // failure some of the pointers may still be null, so a caller must not go on to use the image.
  void ReadIconImage(IconImage& image) {
    GroupIconEntry entry;
    ASSERT_NO_FATAL_FAILURE(ReadGroupIcon(entry));
    image.resource = Resource(RT_ICON, MAKEINTRESOURCEA(entry.iconId));
    ASSERT_NE(image.resource.data, nullptr) << "no icon resource " << entry.iconId << ", which the group names";
    ASSERT_EQ(image.resource.size, entry.bytesInResource) << "bytes of the image, against the group's entry";
    ASSERT_GE(image.resource.size, sizeof(BITMAPINFOHEADER));
    image.header = reinterpret_cast<const BITMAPINFOHEADER*>(image.resource.data);
    const BITMAPINFOHEADER& h = *image.header;
    ASSERT_EQ(h.biSize, sizeof(BITMAPINFOHEADER)) << "the image's header size";
    ASSERT_EQ(h.biWidth, IconSize) << "the image's width";
    // An icon's header counts the colour rows and the mask rows together, so a 32-row image says
    // 64.
    ASSERT_EQ(h.biHeight, 2 * IconSize) << "the image's height, colour image and mask together";
    ASSERT_EQ(h.biBitCount, 8) << "the image's bits a pixel";
    ASSERT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB)) << "the image's compression";
    // Zero in biClrUsed stands for the full palette of the bit depth, 256 entries at 8 bits.
    const DWORD paletteSize = h.biClrUsed ? h.biClrUsed : 256;
    ASSERT_EQ(paletteSize, 256u) << "the image's palette entries";
    // 40 bytes of header, 1024 of palette, 1024 of pixels and 128 of mask: 2216. More is accepted,
    // since only these parts are read.
    const DWORD needed = h.biSize + paletteSize * sizeof(RGBQUAD) + IconSize * IconSize + IconSize * 4;
    ASSERT_GE(image.resource.size, needed) << "bytes of the image, against its header";
    // The parts follow one another without gaps: palette at byte 40, pixels at 1064, mask at 2088.
    image.palette = reinterpret_cast<const RGBQUAD*>(image.resource.data + h.biSize);
    image.pixels = reinterpret_cast<const BYTE*>(image.palette + paletteSize);
    image.mask = image.pixels + IconSize * IconSize;
  }

  static HMODULE program;
  static DWORD openError;
};

HMODULE ProgramResources::program = nullptr;
DWORD ProgramResources::openError = 0;

// The size and depth are stored twice, in the group's entry and in the image's own header. The
// entry is checked here and the header by ReadIconImage, so the two must agree.
TEST_F(ProgramResources, GroupIconOneHoldsOne32By32ImageOf256Colours) {
  GroupIconEntry entry;
  ASSERT_NO_FATAL_FAILURE(ReadGroupIcon(entry));
  EXPECT_EQ(entry.width, IconSize);
  EXPECT_EQ(entry.height, IconSize);
  EXPECT_EQ(entry.colourCount, 0) << "the colour count stored for 256 colours";
  EXPECT_EQ(entry.planes, 1);
  EXPECT_EQ(entry.bitCount, 8);
  IconImage image;
  ASSERT_NO_FATAL_FAILURE(ReadIconImage(image));
  EXPECT_EQ(image.header->biPlanes, 1);
}

TEST_F(ProgramResources, PixelsUseGreyColoursOnlyAndTransparentOnesAreBlack) {
  IconImage image;
  ASSERT_NO_FATAL_FAILURE(ReadIconImage(image));
  std::set<BYTE> visibleGreys;
  for (int y = 0; y < IconSize; ++y) {
    for (int x = 0; x < IconSize; ++x) {
      const BYTE index = image.IndexAt(x, y);
      // A BYTE index cannot pass the end of the palette, which ReadIconImage requires to have 256
      // entries.
      const RGBQUAD colour = image.palette[index];
      ASSERT_TRUE(colour.rgbRed == colour.rgbGreen && colour.rgbGreen == colour.rgbBlue)
          << "pixel (" << x << ", " << y << ") uses palette entry " << int(index) << ", " << Rgb(colour)
          << ": expected a grey";
      if (image.TransparentAt(x, y))
        // Any other colour would show as the screen behind, inverted.
        ASSERT_EQ(colour.rgbRed, 0) << "transparent pixel (" << x << ", " << y << ") is " << Rgb(colour)
                                    << " in the colour image: expected black";
      else
        visibleGreys.insert(colour.rgbRed);
    }
  }
  // Needs at least three different greys among the opaque pixels, so a blank or two-tone image
  // fails.
  EXPECT_GT(visibleGreys.size(), 2u) << "grey levels of the visible pixels: the icon is a drawing";
}

// The icon file the resource script names holds one image (a 6-byte header
// whose count at byte 4 is 1, then one 16-byte entry giving the image's size
// at byte 14 and its offset at byte 18): the program's RT_ICON resource is
// that image, byte for byte.
TEST_F(ProgramResources, IconIsTheImageOfTheIconFile) {
  IconImage image;
  ASSERT_NO_FATAL_FAILURE(ReadIconImage(image));
  const std::string iconPath = WindowsPath(QUARV_ICON_FILE);
  std::ifstream file(iconPath, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration. A file that does
  // not open gives an empty string, which the size check below reports.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // 6 bytes of header and 16 of entry, so that both read32 calls below stay inside the string.
  ASSERT_GE(bytes.size(), 22u) << "bytes in " << iconPath;
  // Reads a little-endian number from its highest byte down: A8 08 00 00 gives 0x08A8, or 2216.
  // The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended.
  const auto read32 = [&bytes](std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
  };
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 1) << "images in " << iconPath;
  // Held in 64 bits so that the sum of two 32-bit values cannot wrap round and pass the check
  // below.
  const std::uint64_t size = read32(14), offset = read32(18);
  ASSERT_LE(offset + size, bytes.size()) << "the image of " << iconPath << " lies past its end";
  const std::string fileImage = bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
  // Built with an explicit length, because the image contains zero bytes.
  const std::string resourceImage(reinterpret_cast<const char*>(image.resource.data), image.resource.size);
  EXPECT_EQ(resourceImage, fileImage) << "the program's icon is not the image of " << iconPath;
}

// An icon made from the resource: its size, and what it draws over a
// background that no grey matches.
void ExpectIconDrawsImage(HICON icon, const IconImage& image) {
  // The caller keeps ownership of the icon and destroys it.
  ICONINFO info = {};
  ASSERT_TRUE(GetIconInfo(icon, &info)) << "GetIconInfo fails: error " << GetLastError();
  EXPECT_TRUE(info.fIcon);
  BITMAP colour = {}, mask = {};
  ASSERT_NE(info.hbmColor, nullptr) << "the icon has no colour bitmap";
  ASSERT_TRUE(GetObjectA(info.hbmColor, sizeof colour, &colour));
  ASSERT_TRUE(GetObjectA(info.hbmMask, sizeof mask, &mask));
  // GetIconInfo creates these bitmaps for the caller, who must delete them. Their sizes are
  // already copied into colour and mask.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  EXPECT_EQ(colour.bmWidth, IconSize) << "width of the icon's colour bitmap";
  EXPECT_EQ(colour.bmHeight, IconSize) << "height of the icon's colour bitmap";
  EXPECT_EQ(mask.bmWidth, IconSize) << "width of the icon's mask";
  EXPECT_EQ(mask.bmHeight, IconSize) << "height of the icon's mask";

  BITMAPINFO target = {};
  target.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  target.bmiHeader.biWidth = IconSize;
  target.bmiHeader.biHeight = -IconSize;  // top row first
  target.bmiHeader.biPlanes = 1;
  target.bmiHeader.biBitCount = 32;
  target.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  // The bitmap's pixels are directly readable through bits, but only until canvas is deleted.
  HBITMAP canvas = CreateDIBSection(dc, &target, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(canvas, nullptr);
  HGDIOBJ previous = SelectObject(dc, canvas);
  // Its three channels differ, so a pixel left unpainted can't be mistaken for a grey of the icon.
  const COLORREF background = RGB(40, 160, 90);
  HBRUSH brush = CreateSolidBrush(background);
  RECT all = {0, 0, IconSize, IconSize};
  FillRect(dc, &all, brush);
  DeleteObject(brush);
  // DI_NORMAL applies the mask and the image together. The result is checked only after the GDI
  // objects are released.
  const BOOL drawn = DrawIconEx(dc, 0, 0, icon, IconSize, IconSize, 0, nullptr, DI_NORMAL);
  // GDI may batch drawing calls, so they must be completed before the pixels are read from memory.
  GdiFlush();
  std::vector<COLORREF> seen(IconSize * IconSize);
  for (int y = 0; y < IconSize; ++y)
    for (int x = 0; x < IconSize; ++x) {
      const DWORD pixel = static_cast<const DWORD*>(bits)[y * IconSize + x];  // 0x00RRGGBB
      // Swaps red and blue into COLORREF order: the background is 0x0028A05A in the bitmap and
      // 0x005AA028 here.
      seen[y * IconSize + x] = RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }
  // A bitmap can't be deleted while selected into a device context, so the old one goes back
  // first.
  SelectObject(dc, previous);
  DeleteObject(canvas);
  DeleteDC(dc);
  ASSERT_TRUE(drawn) << "DrawIconEx fails";

  int wrong = 0;
  for (int y = 0; y < IconSize; ++y)
    for (int x = 0; x < IconSize; ++x) {
      const RGBQUAD grey = image.palette[image.IndexAt(x, y)];
      const COLORREF expected = image.TransparentAt(x, y) ? background : RGB(grey.rgbRed, grey.rgbGreen, grey.rgbBlue);
      // wrong rises only on a mismatch, and the first five are reported one by one. The rest show
      // only in the total below.
      if (seen[y * IconSize + x] != expected && ++wrong <= 5)
        ADD_FAILURE() << "drawn pixel (" << x << ", " << y << ") is " << Rgb(seen[y * IconSize + x]) << ": expected "
                      << Rgb(expected) << (image.TransparentAt(x, y) ? ", the background" : "");
    }
  EXPECT_EQ(wrong, 0) << "drawn pixels that differ from the image";
}

TEST_F(ProgramResources, IconLoadsAt32By32AndDrawsThroughItsMask) {
  IconImage image;
  ASSERT_NO_FATAL_FAILURE(ReadIconImage(image));
  // The lambdas capture nothing, so they convert to this plain function pointer.
  struct Loader {
    const char* name;
    HICON (*load)(HMODULE program, const IconImage& image);
  };
  const Loader loaders[] = {
      {"CreateIconFromResourceEx",
       [](HMODULE, const IconImage& image) {
         // Sizes of 0 without LR_DEFAULTSIZE keep the image's own size. The cast is there because
         // the parameter is not const.
         return CreateIconFromResourceEx(const_cast<BYTE*>(image.resource.data), image.resource.size, TRUE, 0x00030000,
                                         0, 0, LR_DEFAULTCOLOR);
       }},
      {"LoadImageA",
       [](HMODULE program, const IconImage&) {
         // With LR_DEFAULTSIZE, sizes of 0 mean the system's icon metrics, so this loader gives 32
         // x 32 only where those are 32.
         return static_cast<HICON>(LoadImageA(program, MAKEINTRESOURCEA(IDI_PROGRAM), IMAGE_ICON, 0, 0,
                                              LR_DEFAULTSIZE));
       }},
  };
  for (const Loader& loader : loaders) {
    SCOPED_TRACE(loader.name);
    HICON icon = loader.load(program, image);
    ASSERT_NE(icon, nullptr) << loader.name << " makes no icon: error " << GetLastError();
    // A fatal failure inside returns only from that function, so the icon is still destroyed and
    // the next loader still runs.
    ExpectIconDrawsImage(icon, image);
    DestroyIcon(icon);
  }
}

// The project's version, "MAJOR.MINOR[.PATCH[.TWEAK]]", as four numbers.
std::vector<WORD> VersionNumbers(const std::string& text) {
  std::vector<WORD> numbers;
  std::istringstream parts(text);
  // std::stoi throws on a part that does not begin with a number, which fails the test that calls
  // this.
  for (std::string part; std::getline(parts, part, '.');) numbers.push_back(static_cast<WORD>(std::stoi(part)));
  // Missing parts become 0, so "1.4" gives 1, 4, 0, 0; parts after the fourth are dropped.
  numbers.resize(4, 0);
  return numbers;
}

// Reads the version from the file by path, so it needs neither the fixture nor its loaded module.
TEST(ProgramVersion, NamesTheProgramAndItsVersion) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(ProgramPath.c_str(), &ignored);
  ASSERT_GT(size, 0u) << ProgramPath << " has no version information: error " << GetLastError();
  std::vector<BYTE> data(size);
  ASSERT_TRUE(GetFileVersionInfoA(ProgramPath.c_str(), 0, size, data.data()));

  // VerQueryValueA returns pointers into data, so this one and those below are valid only while
  // data lives.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP)) << "the file type (VFT_APP)";
  const std::vector<WORD> version = VersionNumbers(QUARV_PROGRAM_VERSION);
  // MAKELONG takes the low word first, so the major number lands in the high word: 1.4 gives
  // 0x00010004 and 0.
  const DWORD versionMs = MAKELONG(version[1], version[0]), versionLs = MAKELONG(version[3], version[2]);
  EXPECT_EQ(fixed->dwFileVersionMS, versionMs) << "file version's high half, for " << QUARV_PROGRAM_VERSION;
  EXPECT_EQ(fixed->dwFileVersionLS, versionLs) << "file version's low half, for " << QUARV_PROGRAM_VERSION;
  EXPECT_EQ(fixed->dwProductVersionMS, versionMs) << "product version's high half, for " << QUARV_PROGRAM_VERSION;
  EXPECT_EQ(fixed->dwProductVersionLS, versionLs) << "product version's low half, for " << QUARV_PROGRAM_VERSION;

  struct Translation {
    WORD language, codePage;
  };
  Translation* translations = nullptr;
  ASSERT_TRUE(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations),
                             &length))
      << "no translation table";
  ASSERT_EQ(length, sizeof(Translation)) << "bytes of the translation table: one language";
  EXPECT_EQ(translations[0].language, 0x0409) << "the language (US English)";
  EXPECT_EQ(translations[0].codePage, 1252) << "the code page (Windows ANSI, Western)";

  char block[64];
  // The strings are filed under language and code page in hexadecimal: 0x0409 and 1252 give
  // 040904e4. Using the values found in the file lets the lookup work even when the two checks
  // above fail.
  std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", translations[0].language,
                translations[0].codePage);
  const struct {
    const char* name;
    std::string expected;
  } strings[] = {
      {"ProductName", "Quarv library importer"}, {"FileDescription", "Quarv library importer"},
      {"InternalName", "quarv-importer"},        {"OriginalFilename", "quarv-importer.exe"},
      {"FileVersion", QUARV_PROGRAM_VERSION},    {"ProductVersion", QUARV_PROGRAM_VERSION},
  };
  for (const auto& string : strings) {
    char* value = nullptr;
    const std::string path = block + std::string(string.name);
    if (!VerQueryValueA(data.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value) {
      // Not fatal, so one missing string does not hide the state of the others.
      ADD_FAILURE() << "no " << path << ": expected \"" << string.expected << "\"";
      continue;
    }
    EXPECT_EQ(std::string(value), string.expected) << path;
  }
}

}  // namespace
