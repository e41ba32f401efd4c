/*
 * Builds PE images in memory, patches or cuts them, and checks which status and which export names
 * come back from the reader. A built image carries its bytes together with file offsets (`at`),
 * used to find the place to patch, and RVAs (`rva`), used as the values written there. Most tests
 * hand the finished bytes to ExpectRead, which puts them through the file reader and the memory
 * reader and demands the same answer. Damage is described as rows of a table and run by one
 * parameterized test, while cuts at all lengths, very long names and offsets past 4 GiB have tests
 * of their own.
 */
#include "export_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "pe_image_builder.h"
#include "scratch_directory.h"

namespace {

using Names = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

// The scratch directory is destroyed after the return value has been made, so the file exists for
// the whole read.
ExportReadResult ReadThroughFile(const Bytes& bytes) {
  ScratchDirectory scratch;
  return ReadExportNameList(scratch.Write("image.dll", bytes));
}

// An empty vector may give a null pointer with size 0; the zero-byte cases below pass that pair to
// the reader.
ExportReadResult ReadThroughMemory(const Bytes& bytes) {
  return ReadExportNameListFromMemory(bytes.data(), bytes.size());
}

// The file and the memory reader must agree on every image.
void ExpectRead(const Bytes& bytes, ExportReadStatus status, const Names& names) {
  {
    // The inner braces end this trace before the memory read starts, so a failure names just the
    // reader it came from.
    SCOPED_TRACE("read from a file");
    const ExportReadResult result = ReadThroughFile(bytes);
    // EXPECT rather than ASSERT: a wrong status still lets the names be compared and the second
    // reader run.
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.names, names);
  }
  {
    SCOPED_TRACE("read from memory");
    const ExportReadResult result = ReadThroughMemory(bytes);
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.names, names);
  }
}

// Names of many lengths, as a generated library might have; deterministic.
Names VariedNames(std::size_t count) {
  // The standard fixes the output of mt19937 for a given seed. Taking it modulo 40 below keeps the
  // lengths equal on all standard libraries, which a standard distribution would not promise.
  std::mt19937 random(12345);
  Names names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The index between "Fn" and "_" makes each name unique, so a name returned for the wrong
    // entry cannot pass as the right one.
    std::string name = "Fn" + std::to_string(i) + "_";
    // Adds 0 to 39 copies of one letter, which changes with the index: entry 27 is "Fn27_"
    // followed by some number of 'b's.
    name.append(random() % 40, static_cast<char>('a' + i % 26));
    names.push_back(name);
  }
  return names;
}

TEST(ExportReader, ListsNamesInTableOrderEvenWhenNotSorted) {
  // Sorted by byte value these would be Mid, Zeta, alpha, so a reader that sorted its result would
  // fail here.
  const Names names = {"Zeta", "alpha", "Mid"};
  ExpectRead(BuildPeImageWithNames(names).bytes, ExportReadStatus::Ok, names);
}

TEST(ExportReader, LeavesOutExportsThatHaveOnlyAnOrdinal) {
  PeImageDescription description;
  // The first field is the export's name, empty for one with only an ordinal; the second is the
  // forward target. The unnamed exports stand between and after the named ones, so function count
  // (4) and name count (2) differ.
  description.exports = {{"First", ""}, {"", ""}, {"Second", ""}, {"", ""}};
  ExpectRead(BuildPeImage(description).bytes, ExportReadStatus::Ok, {"First", "Second"});
}

TEST(ExportReader, LibraryExportingOnlyByOrdinalHasNoNamedExports) {
  PeImageDescription description;
  description.exports = {{"", ""}, {"", ""}};
  // Exports without names are told apart from a missing export directory, though both give an
  // empty list.
  ExpectRead(BuildPeImage(description).bytes, ExportReadStatus::NoNamedExports, {});
}

TEST(ExportReader, ListsForwardedExportUnderItsOwnName) {
  PeImageDescription description;
  // The forward sits in the middle, so a target string that slipped in as a name, or displaced a
  // neighbour, would show in the list.
  description.exports = {{"Local", ""}, {"Relay", "OTHER.Target"}, {"Tail", ""}};
  ExpectRead(BuildPeImage(description).bytes, ExportReadStatus::Ok, {"Local", "Relay", "Tail"});
}

TEST(ExportReader, PassesBytesAbove0x7FUnchanged) {
  // The escape \xC4 ends at 'p', which is no hex digit. Where char is signed these bytes are
  // negative, so the end of a name has to be found by comparing with zero, not by looking for
  // values above it.
  const Names names = {"\xC4pfel\xFF", "\x80\x81\xFE"};
  ExpectRead(BuildPeImageWithNames(names).bytes, ExportReadStatus::Ok, names);
}

TEST(ExportReader, NamesAreCopiesThatOutliveTheSource) {
  const Names expected = {"Keep", "These"};
  Bytes bytes = BuildPeImageWithNames(expected).bytes;

  // Declared outside the block so that the names are compared after the directory holding the file
  // has been destroyed.
  Names fromFile;
  {
    ScratchDirectory scratch;
    fromFile = ReadExportNames(scratch.Write("keep.dll", bytes));
  }  // the file is gone now
  EXPECT_EQ(fromFile, expected);

  const ExportReadResult fromMemory = ReadThroughMemory(bytes);
  // The buffer stays allocated and is zeroed, so names still pointing into it would compare
  // unequal predictably instead of touching freed memory.
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  EXPECT_EQ(fromMemory.names, expected);
}

TEST(ExportReader, OpensAPathWithoutExtensionUnchanged) {
  ScratchDirectory scratch;
  const std::string plain = scratch.Write("lib", BuildPeImageWithNames({"FromPlain"}).bytes);
  // Both files exist with different exports, so the name that comes back tells which of the two
  // was opened.
  scratch.Write("lib.dll", BuildPeImageWithNames({"FromDll"}).bytes);
  EXPECT_EQ(ReadExportNames(plain), Names{"FromPlain"});
}

TEST(ExportReader, AppendsNoDllExtension) {
  ScratchDirectory scratch;
  scratch.Write("x.dll", BuildPeImageWithNames({"Exported"}).bytes);
  const ExportReadResult result = ReadExportNameList((scratch.path / "x").string());
  EXPECT_EQ(result.status, ExportReadStatus::CannotOpen);
  // The error number depends on the platform, so the test asks for no more than that one was
  // recorded.
  EXPECT_NE(result.systemError, 0);
  EXPECT_TRUE(result.names.empty());
}

TEST(ExportReader, CannotOpenAMissingFileOrADirectory) {
  ScratchDirectory scratch;
  // On POSIX a directory can be opened for reading and fails at the first read, so a successful
  // open alone does not prove that the path is a usable file.
  for (const std::string& path : {(scratch.path / "missing.dll").string(), scratch.path.string()}) {
    SCOPED_TRACE(path);
    const ExportReadResult result = ReadExportNameList(path);
    EXPECT_EQ(result.status, ExportReadStatus::CannotOpen);
    EXPECT_NE(result.systemError, 0);
    EXPECT_TRUE(result.names.empty());
    // ReadExportNames returns names without a status; a failed open shows there as an empty list.
    EXPECT_TRUE(ReadExportNames(path).empty());
  }
}

// Far more names than one read block or one table read holds, of varied
// lengths, so that names cross block ends at many different points.
TEST(ExportReader, ReadsManyContiguousNames) {
  // 70,000 entries of 4 bytes make a name pointer table of 280,000 bytes.
  const Names names = VariedNames(70000);
  ExpectRead(BuildPeImageWithNames(names).bytes, ExportReadStatus::Ok, names);
}

// A table whose entries jump back and forth through the names, including
// names longer than a read block.
TEST(ExportReader, ReadsNamesScatteredThroughTheSection) {
  Names names = VariedNames(3000);
  // The different ending shows whether the last bytes of the 150,003 were read, which a run of one
  // letter would not.
  names[10] = std::string(150000, 'L') + "ong";
  names[2000] = std::string(70000, 'M');
  // The name strings keep the places they get here; the loop below rearranges nothing but the
  // table that points to them.
  PeImage image = BuildPeImageWithNames(names);

  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // std::shuffle may give another order on another standard library. That does no harm, because
  // the expected list is built from the same order.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  Names expected;
  // Slot k gets the RVA of name order[k], and the expected list grows in step. If order[0] were
  // 10, the 150,003-byte name would come first in both.
  for (std::size_t k = 0; k < order.size(); ++k) {
    Put32(image.bytes, image.at.namePointerTable + 4 * k, image.rva.names[order[k]]);
    expected.push_back(names[order[k]]);
  }
  ExpectRead(image.bytes, ExportReadStatus::Ok, expected);
}

TEST(ExportReader, LongNameWithoutNulBeforeSectionEndIsEmpty) {
  // The same cut as in NameWithoutNulBeforeVirtualSizeEnds, but with 200,000 bytes to go through
  // before the missing NUL is noticed, instead of 7.
  const Names names = {"Short", std::string(200000, 'N')};
  PeImage image = BuildPeImageWithNames(names);
  // The section now ends on the long name's last byte, before its NUL.
  Put32(image.bytes, image.at.exportSection.VirtualSize, image.rva.exportDataEnd - 1 - image.rva.exportSection);
  // The unreadable name still takes up its entry as an empty string, so positions in the list
  // match positions in the table.
  ExpectRead(image.bytes, ExportReadStatus::Ok, {"Short", ""});
}

TEST(ExportReader, EntriesRepeatingOneLongNameCopyItNoMoreThanTheFileHolds) {
  // Without a bound, 2,000 entries on one 100,000-byte name would copy and
  // scan 200 MB out of a file of about 120 KB.
  Names names = VariedNames(2000);
  names[0] = std::string(100000, 'R');
  PeImage image = BuildPeImageWithNames(names);
  // Starts at 1 because entry 0 already points at the long name.
  for (std::size_t k = 1; k < names.size(); ++k) {
    Put32(image.bytes, image.at.namePointerTable + 4 * k, image.rva.names[0]);
  }
  // The first entry gets its copy within the bound; the other 1,999 come back empty but keep their
  // places.
  Names expected(names.size());
  expected[0] = names[0];
  ExpectRead(image.bytes, ExportReadStatus::Ok, expected);
}

// One row per damaged image: what is broken, and what the reader makes of it.
struct DamagedCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters, digits or underscores.
  const char* name;
  // With nothing behind the table, an oversized count or a cut meets the section's end at once
  // instead of taking the data that follows for name RVAs.
  bool namePointerTableLast;  // lay the image out with the table at the end of .edata
  // Runs on the finished image and changes it in place, so it can use the offsets and RVAs the
  // builder recorded.
  std::function<void(PeImage&)> damage;
  ExportReadStatus status;
  // Empty unless the status is Ok; a name that cannot be read is listed as "".
  Names names;
};

// In the usual layout Charlie's NUL is the last byte of the export data, so a cut of one byte
// there damages that name alone. Must stay above kDamagedCases, which copies it during
// initialization.
const Names kGoodNames = {"Alpha", "Bravo", "Charlie"};

// Leaves `at` and `rva` as they were, so they still describe the uncut image. A size beyond the
// end would append zeros instead of cutting.
void Cut(PeImage& image, std::uint64_t size) { image.bytes.resize(size); }

// The expected status tells how far the reader got. Damage up to and including Magic gives
// NotPe32; after that, a directory that cannot be found or does not fit its section gives
// NoExportDirectory; a directory without a readable name table gives NoNamedExports. Once at least
// one table entry can be read, the status is Ok and damage to a single name costs that name alone.
const DamagedCase kDamagedCases[] = {
    {"ZeroByteFile", false, [](PeImage& i) { Cut(i, 0); }, ExportReadStatus::NotPe32, {}},
    {"NoMz", false, [](PeImage& i) { Put16(i.bytes, 0, 0x4D5A); }, ExportReadStatus::NotPe32, {}},
    {"NoPeSignature", false, [](PeImage& i) { Put32(i.bytes, i.at.peSignature, 0x00014550); },
     ExportReadStatus::NotPe32, {}},
    {"Pe32PlusMagic", false, [](PeImage& i) { Put16(i.bytes, i.at.Magic, 0x20B); }, ExportReadStatus::NotPe32, {}},
    {"LfanewPastEndOfFile", false, [](PeImage& i) { Put32(i.bytes, i.at.e_lfanew, 0xFFFFFFF0); },
     ExportReadStatus::NotPe32, {}},
    {"CutInsideLfanew", false, [](PeImage& i) { Cut(i, i.at.e_lfanew + 2); }, ExportReadStatus::NotPe32, {}},
    {"CutBeforePeSignature", false, [](PeImage& i) { Cut(i, i.at.peSignature); }, ExportReadStatus::NotPe32, {}},
    {"CutInsideFileHeader", false, [](PeImage& i) { Cut(i, i.at.fileHeader + 10); }, ExportReadStatus::NotPe32, {}},
    {"CutInsideMagic", false, [](PeImage& i) { Cut(i, i.at.Magic + 1); }, ExportReadStatus::NotPe32, {}},
    {"CutBeforeDataDirectory", false, [](PeImage& i) { Cut(i, i.at.exportEntryVirtualAddress); },
     ExportReadStatus::NoExportDirectory, {}},
    {"CutInsideSectionTable", false, [](PeImage& i) { Cut(i, i.at.exportSection.header + 20); },
     ExportReadStatus::NoExportDirectory, {}},
    {"CutAfterTheHeaders", false, [](PeImage& i) { Cut(i, i.at.codeSection.rawData); },
     ExportReadStatus::NoExportDirectory, {}},
    {"ExportEntryZero", false, [](PeImage& i) { Put32(i.bytes, i.at.exportEntryVirtualAddress, 0); },
     ExportReadStatus::NoExportDirectory, {}},
    {"NumberOfRvaAndSizesZero", false, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfRvaAndSizes, 0); },
     ExportReadStatus::NoExportDirectory, {}},
    {"ExportDirectoryInHeaders", false, [](PeImage& i) { Put32(i.bytes, i.at.exportEntryVirtualAddress, 0x100); },
     ExportReadStatus::NoExportDirectory, {}},
    {"ExportDirectoryRunsPastItsSection", false,
     [](PeImage& i) { Put32(i.bytes, i.at.exportEntryVirtualAddress, i.rva.exportDataEnd - 20); },
     ExportReadStatus::NoExportDirectory, {}},
    {"OtherSectionRawDataPastEndOfFile", false,
     [](PeImage& i) { Put32(i.bytes, i.at.codeSection.PointerToRawData, 0xFFFFFE00); }, ExportReadStatus::Ok,
     kGoodNames},
    {"ExportSectionRawDataPastEndOfFile", false,
     [](PeImage& i) { Put32(i.bytes, i.at.exportSection.PointerToRawData, 0x100000); },
     ExportReadStatus::NoExportDirectory, {}},
    {"ExportSizeZeroIsIgnored", false, [](PeImage& i) { Put32(i.bytes, i.at.exportEntrySize, 0); },
     ExportReadStatus::Ok, kGoodNames},
    {"ExportSizeAllOnesIsIgnored", false, [](PeImage& i) { Put32(i.bytes, i.at.exportEntrySize, 0xFFFFFFFF); },
     ExportReadStatus::Ok, kGoodNames},
    {"NumberOfNamesZero", false, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfNames, 0); },
     ExportReadStatus::NoNamedExports, {}},
    {"NumberOfNamesZeroWithGarbageTableRvas", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.NumberOfNames, 0);
       // With a count of zero these RVAs must not matter: the answer is the same as for
       // NumberOfNamesZero, where the tables are intact.
       Put32(i.bytes, i.at.AddressOfFunctions, 0xDEADBEEF);
       Put32(i.bytes, i.at.AddressOfNames, 0xFFFFFFFC);
       Put32(i.bytes, i.at.AddressOfNameOrdinals, 0x7FFFFFFF);
     },
     ExportReadStatus::NoNamedExports, {}},
    {"ExportDirectoryAllZero", false,
     [](PeImage& i) {
       // Clears the directory itself, ten 32-bit fields in 40 bytes, and not the entry that points
       // to it. The directory is therefore still found and merely lists no names.
       for (std::uint64_t b = 0; b < 40; b += 4) Put32(i.bytes, i.at.exportDirectory + b, 0);
     },
     ExportReadStatus::NoNamedExports, {}},
    {"NumberOfNamesAllOnes", true, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfNames, 0xFFFFFFFF); },
     ExportReadStatus::Ok, kGoodNames},
    // 0xC7000001 * 4 wraps to a small number in 32 bits.
    {"NumberOfNamesWrapsTimesFour", true, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfNames, 0xC7000001); },
     ExportReadStatus::Ok, kGoodNames},
    // 0x40000000 * 4 is 0 in 32 bits: a table that seems to take no room.
    {"NumberOfNamesTimesFourWrapsToZero", true, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfNames, 0x40000000); },
     ExportReadStatus::Ok, kGoodNames},
    // The function count plays no part in finding the names.
    {"NumberOfFunctionsHuge", false, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfFunctions, 0xC7000001); },
     ExportReadStatus::Ok, kGoodNames},
    {"BothCountsAllOnes", true,
     [](PeImage& i) {
       // Three entries, 12 bytes, lie between the table's start and the section's end, and that
       // room limits the result whatever the counts claim.
       Put32(i.bytes, i.at.NumberOfFunctions, 0xFFFFFFFF);
       Put32(i.bytes, i.at.NumberOfNames, 0xFFFFFFFF);
     },
     ExportReadStatus::Ok, kGoodNames},
    {"TableRvaNoSectionHolds", false, [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNames, 0x90000); },
     ExportReadStatus::NoNamedExports, {}},
    {"TableRvaInHeaders", false, [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNames, 0x80); },
     ExportReadStatus::NoNamedExports, {}},
    {"TablePastEndOfFile", true, [](PeImage& i) { Cut(i, i.at.namePointerTable); },
     ExportReadStatus::NoNamedExports, {}},
    // The section claims more raw data than the file has; the table's RVA lies
    // in the part the file lacks.
    {"TableRvaMapsPastEndOfFile", false,
     [](PeImage& i) {
       // Both sizes have to grow, since the smaller one limits what can be read: 0x8000 is then
       // inside the section by its header, and the end of the file is all that stops the read.
       Put32(i.bytes, i.at.exportSection.VirtualSize, 0x10000);
       Put32(i.bytes, i.at.exportSection.SizeOfRawData, 0x10000);
       Put32(i.bytes, i.at.AddressOfNames, i.rva.exportSection + 0x8000);
     },
     ExportReadStatus::NoNamedExports, {}},
    {"TableStartsInsideSectionAndRunsPastItsEnd", true,
     [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNames, i.rva.namePointerTable + 4); }, ExportReadStatus::Ok,
     {"Bravo", "Charlie"}},
    {"TableLastEntryCutBySectionEnd", true,
     [](PeImage& i) {
       // Takes 2 of the table's 12 bytes away. The 10 left hold two whole entries, and the half
       // entry is dropped, not listed as an empty name.
       Put32(i.bytes, i.at.exportSection.VirtualSize, i.rva.exportDataEnd - 2 - i.rva.exportSection);
     },
     ExportReadStatus::Ok, {"Alpha", "Bravo"}},
    {"TableLastEntryCutByEndOfFile", true, [](PeImage& i) { Cut(i, i.at.namePointerTable + 4 * 2 + 2); },
     ExportReadStatus::Ok, {"Alpha", "Bravo"}},
    {"NameRvaZero", false, [](PeImage& i) { Put32(i.bytes, i.at.namePointerTable + 4, 0); }, ExportReadStatus::Ok,
     {"Alpha", "", "Charlie"}},
    {"NameRvaNoSectionHolds", false, [](PeImage& i) { Put32(i.bytes, i.at.namePointerTable + 4, 0x7FFF0000); },
     ExportReadStatus::Ok, {"Alpha", "", "Charlie"}},
    {"AllNameRvasUnreadable", false,
     [](PeImage& i) {
       // The table can be read even though none of its names can, so the status stays Ok with one
       // empty string per entry.
       for (std::uint64_t k = 0; k < 3; ++k) Put32(i.bytes, i.at.namePointerTable + 4 * k, 0);
     },
     ExportReadStatus::Ok, {"", "", ""}},
    // The loader would zero-fill the tail past the raw data; the file has no bytes there.
    {"NameRvaInZeroFilledTail", false,
     [](PeImage& i) {
       // Without the larger VirtualSize the RVA below would lie in no section at all, which
       // NameRvaNoSectionHolds already covers.
       Put32(i.bytes, i.at.exportSection.VirtualSize, 0x1000);
       Put32(i.bytes, i.at.namePointerTable + 4, i.rva.exportSection + 0x200 + 0x10);
     },
     ExportReadStatus::Ok, {"Alpha", "", "Charlie"}},
    {"NameWithoutNulBeforeVirtualSizeEnds", false,
     [](PeImage& i) {
       // All seven letters of "Charlie" are still there, but without the NUL they could be the
       // start of a longer name, so the entry is left empty.
       Put32(i.bytes, i.at.exportSection.VirtualSize, i.rva.exportDataEnd - 1 - i.rva.exportSection);
     },
     ExportReadStatus::Ok, {"Alpha", "Bravo", ""}},
    {"NameWithoutNulBeforeRawDataEnds", false,
     [](PeImage& i) {
       // The same cut made through the other size field: whichever of the two is smaller ends the
       // section's data.
       Put32(i.bytes, i.at.exportSection.SizeOfRawData, i.rva.exportDataEnd - 1 - i.rva.exportSection);
     },
     ExportReadStatus::Ok, {"Alpha", "Bravo", ""}},
    // The cut name is the first one read, before any other name is at hand.
    {"NameWithoutNulIsTheFirstRead", false,
     [](PeImage& i) {
       // Entries 0 and 2 now share the cut name and both come back empty, while Bravo between them
       // is still read whole.
       Put32(i.bytes, i.at.namePointerTable, i.rva.names[2]);
       Put32(i.bytes, i.at.exportSection.VirtualSize, i.rva.exportDataEnd - 1 - i.rva.exportSection);
     },
     ExportReadStatus::Ok, {"", "Bravo", ""}},
    {"NameWithoutNulBeforeEndOfFile", false, [](PeImage& i) { Cut(i, i.at.exportDataEnd - 1); },
     ExportReadStatus::Ok, {"Alpha", "Bravo", ""}},
    {"VirtualSizeZeroMeansRawSize", false, [](PeImage& i) { Put32(i.bytes, i.at.exportSection.VirtualSize, 0); },
     ExportReadStatus::Ok, kGoodNames},
    // Where sections overlap, the first one in the table owns the RVAs.
    {"OverlappingSectionFirstInTableWins", false,
     [](PeImage& i) {
       // From Bravo's RVA on, addresses now map into the code section's raw data. Bravo's entry
       // finds "Shadow" there; Charlie's lies 6 bytes further ("Bravo" and its NUL), exactly on
       // the NUL of "Shadow", and so reads as empty.
       Put32(i.bytes, i.at.codeSection.VirtualAddress, i.rva.names[1]);
       const std::string shadow = "Shadow";
       // Runs to size() inclusive so that the terminating NUL is copied too.
       for (std::size_t b = 0; b <= shadow.size(); ++b) i.bytes[i.at.codeSection.rawData + b] = shadow.c_str()[b];
     },
     ExportReadStatus::Ok, {"Alpha", "Shadow", ""}},
};

// GoogleTest finds this through the argument's namespace and prints the row's name in messages,
// where it would otherwise dump the struct's raw bytes.
void PrintTo(const DamagedCase& row, std::ostream* out) { *out << row.name; }

class DamagedImage : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedImage, ReadsOnlyWhatIsThere) {
  const DamagedCase& row = GetParam();
  PeImageDescription description;
  for (const std::string& name : kGoodNames) description.exports.push_back({name, ""});
  // The layout has to be chosen before the image is built, the damage done after, because it needs
  // the offsets of that layout.
  description.namePointerTableLast = row.namePointerTableLast;
  PeImage image = BuildPeImage(description);
  row.damage(image);
  ExpectRead(image.bytes, row.status, row.names);
}

// The row's name replaces the index GoogleTest would use, so one row can be run by a filter ending
// in, say, "/NoMz".
INSTANTIATE_TEST_SUITE_P(ExportReader, DamagedImage, testing::ValuesIn(kDamagedCases),
                         [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// A file cut at any length: the headers' fields are found or not, and a name
// is read whole or not at all; a cut name would be a function the library does
// not export.
TEST(ExportReader, FileCutAtAnyLengthYieldsOnlyWholeNames) {
  const PeImage image = BuildPeImageWithNames(kGoodNames);
  // Includes the full length, so the uncut image is checked by the same loop.
  for (std::uint64_t length = 0; length <= image.bytes.size(); ++length) {
    SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
    // A separate vector of exactly this length, so the bytes cut off are not sitting right behind
    // the ones the reader is given.
    const Bytes cut(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(length));
    const ExportReadResult result = ReadThroughMemory(cut);
    // Magic takes 2 bytes, and without both the image cannot be known as PE32. From here up to the
    // end of the export data the status is left open and just the names are checked.
    if (length < image.at.Magic + 2) {
      EXPECT_EQ(result.status, ExportReadStatus::NotPe32);
    }
    // Bytes behind the export data may be missing without any effect on the result.
    if (length >= image.at.exportDataEnd) {
      EXPECT_EQ(result.status, ExportReadStatus::Ok);
      EXPECT_EQ(result.names, kGoodNames);
    }
    // ASSERT, because the loop below indexes kGoodNames by the result's positions.
    ASSERT_LE(result.names.size(), kGoodNames.size());
    for (std::size_t k = 0; k < result.names.size(); ++k) {
      if (!result.names[k].empty()) {
        EXPECT_EQ(result.names[k], kGoodNames[k]) << "entry " << k;
      }
    }
    // The file reader agrees with the memory reader at every length.
    const ExportReadResult fromFile = ReadThroughFile(cut);
    EXPECT_EQ(fromFile.status, result.status);
    EXPECT_EQ(fromFile.names, result.names);
  }
}

// The export section lies across the 4 GiB mark of a sparse file, so that
// every name is read at an offset that does not fit in 32 bits.
TEST(ExportReader, ReadsAFileBeyondFourGibibytes) {
  const Names names = VariedNames(400);
  PeImage image = BuildPeImageWithNames(names);
  // 512 bytes below 4 GiB, and the highest multiple of 512 that the 32-bit PointerToRawData can
  // hold. The first 512 bytes of the section lie below the mark, the rest above it.
  constexpr std::uint32_t kFarRawData = 0xFFFFFE00;
  ASSERT_GT(image.bytes.size() - image.at.exportSection.rawData, 0x200u);  // the data crosses 4 GiB
  // Has to come before the split, because the section header being changed is part of `head`.
  Put32(image.bytes, image.at.exportSection.PointerToRawData, kFarRawData);
  const Bytes head(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(image.at.exportSection.rawData));
  const Bytes exportData(image.bytes.begin() + static_cast<std::ptrdiff_t>(image.at.exportSection.rawData),
                         image.bytes.end());

  ScratchDirectory scratch;
  const std::string path = scratch.Write("far.dll", head);
  std::error_code error;
  // Growing the file leaves a hole that takes up no disk space where the file system supports
  // sparse files.
  std::filesystem::resize_file(path, kFarRawData, error);
  // A file system that cannot hold such a file says nothing about the reader, so the test is
  // skipped, not failed.
  if (error) GTEST_SKIP() << "no sparse file of 4 GiB here: " << error.message();
  {
    // Opening with in as well as out keeps the existing content; out alone would truncate the file
    // and lose the headers.
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(kFarRawData));
    out.write(reinterpret_cast<const char*>(exportData.data()), static_cast<std::streamsize>(exportData.size()));
    // Closing flushes the buffer, so a write that fails late sets the stream's error state before
    // the check below.
    out.close();
    ASSERT_TRUE(out) << "cannot write past 4 GiB";
  }
  // Confirms that the data landed at the far offset and not at one wrapped to 32 bits. The 64-bit
  // operand keeps the sum itself from wrapping.
  ASSERT_EQ(std::filesystem::file_size(path), std::uint64_t{kFarRawData} + exportData.size());

  // Reads through the file alone, since the memory reader would need more than 4 GiB in one
  // buffer.
  const ExportReadResult result = ReadExportNameList(path);
  EXPECT_EQ(result.status, ExportReadStatus::Ok);
  EXPECT_EQ(result.names, names);
}

#ifdef QUARV_SAMPLE_LIBRARY
// A library made by a real linker from a .def file with one ordinal-only export.
TEST(ExportReader, ReadsTheSampleLibrary) {
  const ExportReadResult result = ReadExportNameList(QUARV_SAMPLE_LIBRARY);
  EXPECT_EQ(result.status, ExportReadStatus::Ok);
  // The parentheses keep the preprocessor from splitting the braced list into several macro
  // arguments at its commas.
  EXPECT_EQ(result.names, (Names{"AddNumbers", "GetVersion", "Scale"}));
}
#endif

}  // namespace
