// The import library reader on the fixture libraries that the build makes
// with llvm-dlltool and dlltool, and which bytes start an archive.
#include "import_library.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_library_checks.h"
#include "scratch_directory.h"
#include "windows_path.h"

namespace {

// The import library imports.def makes, in each of the four forms the build
// writes it: the names as the .def gives them, or without "@N" (-k); the
// symbols always with it.
TEST(ImportLibrary, ReadsEachFixtureLibrary) {
#ifndef QUARV_SHORT_IMPORT_LIBRARY
  GTEST_SKIP() << "the build made no fixture import libraries";
#else
  const Imports decorated = {{"Counter", "_Counter", kData}, {"Scale@8", "_Scale@8", kCode},
                             {"Sum", "_Sum", kCode},         {"Tick@0", "_Tick@0", kCode},
                             {"_Under", "__Under", kCode},   {"lower@4", "_lower@4", kCode}};
  const Imports undecorated = {{"Counter", "_Counter", kData}, {"Scale", "_Scale@8", kCode},
                               {"Sum", "_Sum", kCode},         {"Tick", "_Tick@0", kCode},
                               {"_Under", "__Under", kCode},   {"lower", "_lower@4", kCode}};
  const struct {
    const char* name;
    const char* path;
    const Imports& imports;
    std::uint64_t memberCount;  // llvm-dlltool adds three COFF members, dlltool a head and a tail
  } rows[] = {
      {"llvm-dlltool", QUARV_SHORT_IMPORT_LIBRARY, decorated, 10},
      {"llvm-dlltool -k", QUARV_SHORT_IMPORT_LIBRARY_K, undecorated, 10},
      {"dlltool", QUARV_COFF_IMPORT_LIBRARY, decorated, 9},
      {"dlltool -k", QUARV_COFF_IMPORT_LIBRARY_K, undecorated, 9},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ": " + row.path);
    const ImportLibraryRead read = ReadThroughFile(OpenablePath(row.path));
    EXPECT_EQ(read.status, ImportLibraryStatus::Ok) << ImportLibraryReason(read);
    EXPECT_EQ(Describe(read.imports), Describe(row.imports));
    EXPECT_EQ(read.dllNames, Names{"Imports.dll"});
    EXPECT_EQ(read.ordinalOnlyCount, 1u) << "Hidden is imported by ordinal only";
    EXPECT_EQ(read.memberCount, row.memberCount);
    EXPECT_EQ(ImportLibraryReason(read), "");
  }
#endif
}

TEST(ImportLibrary, ReadsAFixtureThroughItsOpenFileAsFromItsBytes) {
#ifndef QUARV_SHORT_IMPORT_LIBRARY
  GTEST_SKIP() << "the build made no fixture import libraries";
#else
  for (const char* fixture : {QUARV_SHORT_IMPORT_LIBRARY, QUARV_COFF_IMPORT_LIBRARY}) {
    SCOPED_TRACE(fixture);
    const std::string path = OpenablePath(fixture);
    const std::string text = ReadFileBytes(path);
    ASSERT_FALSE(text.empty()) << "cannot read " << path;
    const Bytes bytes(text.begin(), text.end());
    const ImportLibraryRead fromFile = ReadThroughFile(path);
    EXPECT_EQ(fromFile.status, ImportLibraryStatus::Ok) << ImportLibraryReason(fromFile);
    EXPECT_EQ(Summary(fromFile), Summary(ReadFromMemory(bytes)));
  }
#endif
}

TEST(ImportLibrary, StartsAsArchiveOnlyWithTheWholeSignature) {
  const struct {
    const char* name;
    std::string bytes;
    bool archive;
  } rows[] = {
      {"Signature", "!<arch>\n", true},   {"SignatureAndMore", "!<arch>\n/               ", true},
      {"CutSignature", "!<arch>", false}, {"ThinArchive", "!<thin>\n", false},
      {"Image", "MZ\x90\x00", false},     {"Nothing", "", false},
  };
  for (const auto& row : rows) {
    const Bytes bytes(row.bytes.begin(), row.bytes.end());
    EXPECT_EQ(StartsAsArchive(MemoryImageSource(bytes.data(), bytes.size())), row.archive) << row.name;
  }
}

}  // namespace
