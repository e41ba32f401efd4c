// The import library reader on an archive of thousands of members, whose
// reads cross the read block's end at many points, and the file reader
// against the memory reader on the same bytes.
#include "import_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "import_library_checks.h"
#include "pe_image_builder.h"
#include "scratch_directory.h"

namespace {

// Members of every kind, far more than one read block holds, with long
// names, and a plain object larger than a block in the middle: the reads
// cross block ends at many points. The last member is "libmany_s2999.o".
Archive ManyMembers(Imports& expected) {
  std::vector<ArchiveMember> members = {{"libmany_t.o", Coff(DlltoolTail("Many.dll"))}};
  for (int i = 0; i < 3000; ++i) {
    const std::string name = "Function" + std::to_string(i) + std::string(i % 23, 'x');
    const std::string member = "libmany_s" + std::to_string(i) + ".o";
    if (i % 2 == 0) {
      members.push_back({member,
                         Short("_" + name + "@4", ShortImportNameType::NoPrefix, ShortImportType::Code, "Many.dll")});
      expected.push_back({name + "@4", "_" + name + "@4", kCode});
    } else {
      members.push_back({member, Coff(DlltoolImport("_" + name, name, i % 3 != 0))});
      expected.push_back({name, "_" + name, i % 3 != 0 ? kCode : kData});
    }
    if (i == 1500) {
      CoffObjectContents large = PlainObject();
      large.sections[0].data.assign(100000, 0xC3);
      members.push_back({"a_large_plain_object.o", Coff(large)});
    }
  }
  std::sort(expected.begin(), expected.end(),
            [](const LibraryImport& a, const LibraryImport& b) { return a.name < b.name; });
  return BuildArchive(members);
}

TEST(ImportLibrary, ReadsManyMembersAcrossReadBlocks) {
  Imports expected;
  const Bytes bytes = ManyMembers(expected).bytes;
  ScratchDirectory scratch;
  const std::string path = scratch.Write("libmany.a", bytes);
  for (bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "read through a file" : "read from memory");
    const ImportLibraryRead read = fromFile ? ReadThroughFile(path) : ReadFromMemory(bytes);
    EXPECT_EQ(read.status, ImportLibraryStatus::Ok) << ImportLibraryReason(read);
    EXPECT_EQ(Describe(read.imports), Describe(expected));
    EXPECT_EQ(read.dllNames, Names{"Many.dll"});
    EXPECT_EQ(read.memberCount, 3002u);
  }
}

// The file and the memory reader agree, refusals and all.
TEST(ImportLibrary, ReadsAFileAsTheSameBytesInMemory) {
  Imports expected;
  // A fault in the last member of many, which is named from the long names
  // table far behind it.
  Archive deepFault = ManyMembers(expected);
  Put16(deepFault.bytes, deepFault.data.back(), 0x8664);
  const struct {
    const char* name;
    Bytes bytes;
    ImportLibraryStatus status;
    std::string problem;
  } rows[] = {
      {"Imports", BuildArchive({{"a.o", Short("_One")}, {"b.o", Coff(DlltoolImport("_Two", "Two"))}}).bytes,
       ImportLibraryStatus::Ok, ""},
      {"FaultInTheLastOfManyMembers", deepFault.bytes, ImportLibraryStatus::NotI386,
       MemberAt("libmany_s2999.o", deepFault.headers.back()) + "a COFF object for machine 0x8664, not i386"},
      {"NoImports", BuildArchive({{"plain.o", Coff(PlainObject())}}).bytes, ImportLibraryStatus::NoImports, ""},
  };
  ScratchDirectory scratch;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ImportLibraryRead fromFile = ReadThroughFile(scratch.Write(std::string(row.name) + ".a", row.bytes));
    EXPECT_EQ(fromFile.status, row.status);
    EXPECT_EQ(fromFile.problem, row.problem);
    EXPECT_EQ(Summary(fromFile), Summary(ReadFromMemory(row.bytes)));
  }
}

}  // namespace
