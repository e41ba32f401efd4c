// The export reader's lists of names: table order, exports without a name,
// bytes unchanged, and the path opened as it is given.
#include "export_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "export_read_checks.h"
#include "pe_image_builder.h"
#include "scratch_directory.h"

namespace {

TEST(ExportReader, ListsNamesInTableOrderEvenWhenNotSorted) {
  const Names names = {"Zeta", "alpha", "Mid"};
  ExpectRead(BuildPeImageWithNames(names).bytes, ExportReadStatus::Ok, names);
}

TEST(ExportReader, LeavesOutExportsThatHaveOnlyAnOrdinal) {
  PeImageDescription description;
  description.exports = {{"First", ""}, {"", ""}, {"Second", ""}, {"", ""}};
  ExpectRead(BuildPeImage(description).bytes, ExportReadStatus::Ok, {"First", "Second"});
}

TEST(ExportReader, LibraryExportingOnlyByOrdinalHasNoNamedExports) {
  PeImageDescription description;
  description.exports = {{"", ""}, {"", ""}};
  ExpectRead(BuildPeImage(description).bytes, ExportReadStatus::NoNamedExports, {},
             "exports 2 functions by ordinal only; none has a name");
}

TEST(ExportReader, LibraryWithoutExportSectionHasNoExportTable) {
  PeImageDescription description;
  description.hasExportSection = false;
  ExpectRead(BuildPeImage(description).bytes, ExportReadStatus::NoExportTable, {},
             "no export table: the library exports no functions");
}

TEST(ExportReader, ListsForwardedExportUnderItsOwnName) {
  PeImageDescription description;
  description.exports = {{"Local", ""}, {"Relay", "OTHER.Target"}, {"Tail", ""}};
  ExpectRead(BuildPeImage(description).bytes, ExportReadStatus::Ok, {"Local", "Relay", "Tail"});
}

TEST(ExportReader, PassesBytesAbove0x7FUnchanged) {
  const Names names = {"\xC4pfel\xFF", "\x80\x81\xFE"};
  ExpectRead(BuildPeImageWithNames(names).bytes, ExportReadStatus::Ok, names);
}

TEST(ExportReader, NamesAreCopiesThatOutliveTheSource) {
  const Names expected = {"Keep", "These"};
  Bytes bytes = BuildPeImageWithNames(expected).bytes;

  Names fromFile;
  {
    ScratchDirectory scratch;
    fromFile = ReadExportNames(scratch.Write("keep.dll", bytes));
  }  // the file is gone now
  EXPECT_EQ(fromFile, expected);

  const ExportReadResult fromMemory = ReadThroughMemory(bytes);
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  EXPECT_EQ(fromMemory.names, expected);
}

TEST(ExportReader, OpensAPathWithoutExtensionUnchanged) {
  ScratchDirectory scratch;
  const std::string plain = scratch.Write("lib", BuildPeImageWithNames({"FromPlain"}).bytes);
  scratch.Write("lib.dll", BuildPeImageWithNames({"FromDll"}).bytes);
  EXPECT_EQ(ReadExportNames(plain), Names{"FromPlain"});
}

TEST(ExportReader, AppendsNoDllExtension) {
  ScratchDirectory scratch;
  scratch.Write("x.dll", BuildPeImageWithNames({"Exported"}).bytes);
  const ExportReadResult result = ReadExportNameList((scratch.path / "x").string());
  EXPECT_EQ(result.status, ExportReadStatus::CannotOpen);
  EXPECT_NE(result.systemError, 0);
  EXPECT_TRUE(result.names.empty());
}

TEST(ExportReader, CannotOpenAMissingFileOrADirectory) {
  ScratchDirectory scratch;
  for (const std::string& path : {(scratch.path / "missing.dll").string(), scratch.path.string()}) {
    SCOPED_TRACE(path);
    const ExportReadResult result = ReadExportNameList(path);
    EXPECT_EQ(result.status, ExportReadStatus::CannotOpen);
    EXPECT_NE(result.systemError, 0);
    EXPECT_TRUE(result.names.empty());
    EXPECT_TRUE(ReadExportNames(path).empty());
  }
}

#ifdef QUARV_SAMPLE_LIBRARY
// A library made by a real linker from a .def file with one ordinal-only export.
TEST(ExportReader, ReadsTheSampleLibrary) {
  const ExportReadResult result = ReadExportNameList(QUARV_SAMPLE_LIBRARY);
  EXPECT_EQ(result.status, ExportReadStatus::Ok);
  EXPECT_EQ(result.names, (Names{"AddNumbers", "GetVersion", "Scale"}));
}
#endif

}  // namespace
