/*
 * Runs one table of paths through FolderOfPath and FileNameStart, with rows added per platform
 * because a backslash separates names on Windows but is an ordinary name character elsewhere.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "path_parts.h"

namespace {

struct PathCase {
  const char* path;
  // Carries no trailing separator unless the folder is a root: "lib/name.dll" gives "lib",
  // "/name.dll" gives "/".
  const char* folder;
  // Byte index just past the last separator, so "lib/" gives 4, its whole length.
  std::size_t nameStart;
};

// The cases every system reads alike, then each system's own.
const std::vector<PathCase> Cases = {
    {"name.dll", "", 0},
    {"", "", 0},
    {"lib/name.dll", "lib", 4},
    {"/name.dll", "/", 1},
    {"/usr/lib/llvm-14/lib/libclang.so", "/usr/lib/llvm-14/lib", 21},
    {"lib/", "lib", 4},
#ifdef _WIN32
    {"lib\\name.dll", "lib", 4},
    {"\\name.dll", "\\", 1},
    {"C:\\name.dll", "C:\\", 3},
    {"C:/name.dll", "C:/", 3},
    {"C:\\lib\\name.dll", "C:\\lib", 7},
    {"C:name.dll", "C:", 0},
    {"a/b\\name.dll", "a/b", 4},
#else
    {"lib\\name.dll", "", 0},
    {"//name.dll", "/", 2},
#endif
};

TEST(PathParts, TellTheFolderAndWhereTheFileNameStarts) {
  for (const PathCase& c : Cases) {
    EXPECT_EQ(FolderOfPath(c.path), c.folder) << "the folder of \"" << c.path << "\"";
    EXPECT_EQ(FileNameStart(c.path), c.nameStart) << "where the file name of \"" << c.path << "\" starts";
  }
}

}  // namespace
