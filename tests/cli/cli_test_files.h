// What the in-process tests of quarv-decls make in their scratch folder and
// read back from it: small libraries, declarations files as users leave
// them, the fixtures, and the names a folder holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The system's error for a file that is not there: ERROR_FILE_NOT_FOUND on
// Windows, ENOENT elsewhere.
extern const int NoSuchFile;

// tests/fixtures, where the fixture headers and declarations files are.
inline const std::filesystem::path Fixtures = std::filesystem::path(QUARV_SOURCE_DIR) / "tests" / "fixtures";

// Tools.dll's file as quarv-decls writes it when it exports Open and Close.
inline const std::string TwoNamesDecls =
    ".lib \"Tools.dll\"\r\n"
    "ToolsOpen%(Int1%,Int2%):\"Open\"\r\n"
    "ToolsClose%(Int1%,Int2%):\"Close\"\r\n";

// MyLib.decls as the user left it: names, parameters and return types typed
// by hand, a blank line, a note this tool cannot read, LF line ends on two
// lines.
inline const std::string HandEditedDecls =
    ".lib \"MyLib.dll\"\r\n"
    "MylibAdd%(A%,B%):\"AddNumbers\"\r\n"
    "\r\n"
    "  MylibVersion$():\"GetVersion\"  \n"
    "; scale by a float\n"
    "MylibScale#(Value#,Factor#):\"Scale\"\r\n";

// A library that exports `names`, in that order.
void WriteImage(const std::string& fileName, const std::vector<std::string>& names);

// A library of `names` whose name at `twin` is exported at the address of the
// one at `plain`: one function under two names.
void WriteImageWithTwins(const std::string& fileName, const std::vector<std::string>& names, std::uint16_t plain,
                         std::size_t twin);

// Libraries with nothing to declare, one per reason the reader tells apart.
void WriteLibrariesWithoutNames();

// The fixture header and its library in the current folder, so that what
// is said about them names them as a user would.
void CopyTypedFixtures();
