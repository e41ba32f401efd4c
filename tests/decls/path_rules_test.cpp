/*
 * Checks how names are derived from a library path, and the byte-wise case mapping behind the
 * default prefix. The path gives the file part, the extension and the base name; the base name
 * gives the prefix, and the path again gives the output name. One table follows that whole chain
 * for each path, and the other tests pin the mapping for bytes outside ASCII and then for every
 * byte but zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "path_rules.h"

namespace {

// dotFound tells apart two paths with an empty extension: foo. has a dot with nothing after it,
// foo has none.
struct PathCase {
  std::string libraryPath;
  std::string filePart;
  std::string extension;
  bool dotFound;
  std::string baseName;
  std::string prefix;
  std::string outputName;
};

TEST(PathRules, DerivesEveryNameFromTheLibraryPath) {
  // Only a backslash ends a folder, so C:/Libs/MyLib.dll is all file part and its prefix becomes
  // C:/libs/mylib. The last dot of the file part splits off the extension, and a dot in a folder
  // name does not count. Double quotes around the path are dropped first, or x.dll" would keep its
  // closing quote.
  const std::vector<PathCase> cases = {
      {R"(C:\Libs\MyLib.dll)", "MyLib.dll", "dll", true, "MyLib", "Mylib", "MyLib.decls"},
      {R"(C:\Libs\KERNEL32.DLL)", "KERNEL32.DLL", "DLL", true, "KERNEL32", "Kernel32", "KERNEL32.decls"},
      {R"(C:\Libs\My.Lib.Tools.dll)", "My.Lib.Tools.dll", "dll", true, "My.Lib.Tools", "My.lib.tools",
       "My.Lib.Tools.decls"},
      {R"(C:\Libs\.dll)", ".dll", "dll", true, "", "", ".decls"},
      {R"(C:\Libs\foo.)", "foo.", "", true, "foo", "Foo", "foo.decls"},
      {R"(C:\My.Dir\foo)", "foo", "", false, "foo", "Foo", "foo.decls"},
      {R"(C:\Libs\a.dll)", "a.dll", "dll", true, "a", "A", "a.decls"},
      {R"("C:\Libs\x.dll")", "x.dll", "dll", true, "x", "X", "x.decls"},
      {R"("mylib.dll")", "mylib.dll", "dll", true, "mylib", "Mylib", "mylib.decls"},
      {R"(C:/Libs/MyLib.dll)", "C:/Libs/MyLib.dll", "dll", true, "C:/Libs/MyLib", "C:/libs/mylib",
       "C:/Libs/MyLib.decls"},
      {R"(C:\Libs\)", "", "", false, "", "", ".decls"},
      // A path of nothing still has every part, all of them empty.
      {"", "", "", false, "", "", ".decls"},
      // A file part without a dot, and no folder at all.
      {"README", "README", "", false, "README", "Readme", "README.decls"},
      {R"(C:\Libs\3DLib.dll)", "3DLib.dll", "dll", true, "3DLib", "3dlib", "3DLib.decls"},
      {R"(C:\Libs\_MyLib.dll)", "_MyLib.dll", "dll", true, "_MyLib", "_mylib", "_MyLib.decls"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE("path: " + c.libraryPath);
    EXPECT_EQ(PathFilePart(c.libraryPath), c.filePart);
    const PathExtensionResult extension = PathExtension(c.libraryPath);
    EXPECT_EQ(extension.extension, c.extension);
    EXPECT_EQ(extension.dotFound, c.dotFound);
    const std::string baseName = DeriveLibraryBaseName(c.libraryPath);
    EXPECT_EQ(baseName, c.baseName);
    // The first byte is raised and the rest lowered, so KERNEL32 gives Kernel32. A first byte
    // without case stays as it is: 3DLib gives 3dlib.
    EXPECT_EQ(DeriveDefaultPrefix(baseName), c.prefix);
    EXPECT_EQ(DeriveDefaultOutputName(c.libraryPath), c.outputName);
  }
}

TEST(PathRules, DefaultPrefixMapsBytesOutsideAscii) {
  struct PrefixCase {
    std::string baseName;
    std::string prefix;
  };
  // The same shift of 0x20 applies above 0x7F: in the second case the first 0xC4 is already upper
  // case and stays, while the next one becomes 0xE4.
  const std::vector<PrefixCase> cases = {
      {"\xE4\x62\x63", "\xC4\x62\x63"},
      {"\xC4\xC4", "\xC4\xE4"},
      {"\x41\xD7\x42", "\x41\xF7\x62"},
      {"\xFF\x41", "\xDF\x61"},
      {"q", "Q"},
      {"\xF7", "\xD7"},
      {"Q", "Q"},
      {"", ""},
  };
  for (const PrefixCase& c : cases) {
    // PrintToString puts the name in quotes and escapes unprintable bytes, which keeps the trace
    // readable.
    SCOPED_TRACE("base name: " + testing::PrintToString(c.baseName));
    EXPECT_EQ(DeriveDefaultPrefix(c.baseName), c.prefix);
  }
  EXPECT_EQ(LowerBytes(""), "");
  EXPECT_EQ(UpperBytes(""), "");
}

// Every non-zero byte against the two fixed ranges of each mapping, all in one
// text so that the bytes' order and the text's length are checked too.
TEST(PathRules, CaseMappingCoversWholeRangesAndNothingElse) {
  std::string allBytes, lowered, uppered;
  // The counter is an int because an unsigned char could never exceed 0xFF and the loop would not
  // end.
  for (int value = 1; value <= 0xFF; ++value) {
    // Both ends of each range count: 0x5A becomes 0x7A but 0x5B stays, and 0xDF becomes 0xFF.
    const bool lowerChanges = (value >= 0x41 && value <= 0x5A) || (value >= 0xC0 && value <= 0xDF);
    const bool upperChanges = (value >= 0x61 && value <= 0x7A) || (value >= 0xE0 && value <= 0xFF);
    allBytes += static_cast<char>(value);
    lowered += static_cast<char>(lowerChanges ? value + 0x20 : value);
    uppered += static_cast<char>(upperChanges ? value - 0x20 : value);
  }
  EXPECT_EQ(LowerBytes(allBytes), lowered);
  EXPECT_EQ(UpperBytes(allBytes), uppered);
}

}  // namespace
