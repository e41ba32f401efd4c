#include "export_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "image_file.h"
#include "pe_image_builder.h"
#include "scratch_directory.h"
#include "wine.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using Names = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

ExportReadResult ReadThroughFile(const Bytes& bytes) {
  ScratchDirectory scratch;
  return ReadExportNameList(scratch.Write("image.dll", bytes));
}

ExportReadResult ReadThroughMemory(const Bytes& bytes) {
  return ReadExportNameListFromMemory(bytes.data(), bytes.size());
}

// The file and the memory reader must agree on every image; `reason`, when
// given, is the sentence the reader gives for the result.
void ExpectRead(const Bytes& bytes, ExportReadStatus status, const Names& names, const std::string& reason = "") {
  for (bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "read from a file" : "read from memory");
    const ExportReadResult result = fromFile ? ReadThroughFile(bytes) : ReadThroughMemory(bytes);
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.names, names);
    if (!reason.empty()) {
      EXPECT_EQ(ExportReadReason(result), reason);
    }
  }
}

// Names of many lengths, as a generated library might have; deterministic.
Names VariedNames(std::size_t count) {
  std::mt19937 random(12345);
  Names names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = "Fn" + std::to_string(i) + "_";
    name.append(random() % 40, static_cast<char>('a' + i % 26));
    names.push_back(name);
  }
  return names;
}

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

#ifndef _WIN32
// Writes `bytes` into the FIFO at `path`, from a thread of its own, for a
// reader in this process. Every wait is bounded, so that a reader that never
// comes, or stops reading, fails the test instead of hanging it.
void FeedFifo(const std::string& path, const Bytes& bytes) {
  // A reader that closes early is a write that fails (EPIPE), not a signal
  // that ends the test program.
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  const auto millisecondsLeft = [&] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    return static_cast<int>(std::max<long long>(0, left.count()));
  };
  // Without a reader yet, a non-blocking open fails (ENXIO) and is tried again.
  int descriptor = -1;
  while ((descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
         millisecondsLeft() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (descriptor < 0) {
    // A reader that comes later still must not wait for a writer for ever:
    // one that opens for reading and writing waits for no one, and leaves.
    close(open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    return;
  }
  std::size_t written = 0;
  while (written < bytes.size()) {
    pollfd ready{descriptor, POLLOUT, 0};
    if (poll(&ready, 1, millisecondsLeft()) <= 0) break;
    const ssize_t got = write(descriptor, bytes.data() + written, bytes.size() - written);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) break;
    written += static_cast<std::size_t>(got);
  }
  close(descriptor);
}

// A library given as a pipe (a FIFO, or `<(cat x.dll)`) is read whole and then
// walked as the same bytes in a file are; what it gives that is no image
// says that it came from a pipe.
TEST(ExportReader, ReadsALibraryGivenAsAPipeWhole) {
  // More than a pipe holds at once, so that it comes in many reads.
  const Names manyNames = VariedNames(5000);
  const Bytes library = BuildPeImageWithNames(manyNames).bytes;
  PeImage cut = BuildPeImageWithNames({"Alpha"});
  cut.bytes.resize(cut.at.codeSection.rawData);
  const struct {
    const char* name;
    Bytes bytes;
    ExportReadStatus status;
    Names names;
    std::string reason;
  } rows[] = {
      {"Library", library, ExportReadStatus::Ok, manyNames, "export names read"},
      {"Nothing",
       {},
       ExportReadStatus::NotWindowsExecutable,
       {},
       "not a Windows executable file: it is a pipe or device that gave no bytes"},
      {"OneByte",
       {'M'},
       ExportReadStatus::NotWindowsExecutable,
       {},
       "not a Windows executable file: it is a pipe or device whose 1 byte does not start with MZ"},
      {"Text",
       {'h', 'e', 'l', 'l', 'o'},
       ExportReadStatus::NotWindowsExecutable,
       {},
       "not a Windows executable file: it is a pipe or device whose 5 bytes do not start with MZ"},
      // Past its MZ a pipe's bytes are walked as a file's, offsets and all.
      {"LibraryCutAfterItsHeaders",
       cut.bytes,
       ExportReadStatus::Damaged,
       {},
       "damaged: export directory at RVA 0x2000 is in no section of the file"},
  };
  ScratchDirectory scratch;
  const std::string fifo = scratch.PathFor("library.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << "mkfifo " << fifo << ": " << std::strerror(errno);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::thread writer(FeedFifo, fifo, row.bytes);
    const ExportReadResult result = ReadExportNameList(fifo);
    writer.join();
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.names, row.names);
    EXPECT_EQ(ExportReadReason(result), row.reason);
  }
}
#endif

// A device is read as a pipe is: one that gives nothing says so, and one
// that never ends is read up to the reader's limit and no further.
TEST(ExportReader, ReadsADeviceWithinTheLimit) {
#ifdef _WIN32
  const std::string empty = "NUL", endless = "Z:\\dev\\zero";
#else
  const std::string empty = "/dev/null", endless = "/dev/zero";
#endif
  const struct {
    std::string path;
    std::string reason;
  } rows[] = {
      {empty, "not a Windows executable file: it is a pipe or device that gave no bytes"},
      {endless,
       "not a Windows executable file: it is a pipe or device that gave more than 256 MiB, the most read "
       "whole from one"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
#ifdef _WIN32
    if (row.path == endless && SkipRowUnlessWine(row.path, "a Unix device on drive Z:")) continue;
#endif
    const ExportReadResult result = ReadExportNameList(row.path);
    EXPECT_EQ(result.status, ExportReadStatus::NotWindowsExecutable);
    EXPECT_TRUE(result.names.empty());
    EXPECT_EQ(ExportReadReason(result), row.reason);
  }
}

// Far more names than one read block or one table read holds, of varied
// lengths, so that names cross block ends at many different points.
TEST(ExportReader, ReadsManyContiguousNames) {
  const Names names = VariedNames(70000);
  ExpectRead(BuildPeImageWithNames(names).bytes, ExportReadStatus::Ok, names);
}

// A table whose entries jump back and forth through the names, including
// names longer than a read block.
TEST(ExportReader, ReadsNamesScatteredThroughTheSection) {
  Names names = VariedNames(3000);
  names[10] = std::string(150000, 'L') + "ong";
  names[2000] = std::string(70000, 'M');
  PeImage image = BuildPeImageWithNames(names);

  std::vector<std::size_t> order(names.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  Names expected;
  for (std::size_t k = 0; k < order.size(); ++k) {
    Put32(image.bytes, image.at.namePointerTable + 4 * k, image.rva.names[order[k]]);
    expected.push_back(names[order[k]]);
  }
  ExpectRead(image.bytes, ExportReadStatus::Ok, expected);
}

TEST(ExportReader, LongNameWithoutNulBeforeSectionEndIsEmpty) {
  const Names names = {"Short", std::string(200000, 'N')};
  PeImage image = BuildPeImageWithNames(names);
  // The section now ends on the long name's last byte, before its NUL.
  Put32(image.bytes, image.at.exportSection.VirtualSize, image.rva.exportDataEnd - 1 - image.rva.exportSection);
  ExpectRead(image.bytes, ExportReadStatus::Ok, {"Short", ""});
}

TEST(ExportReader, EntriesRepeatingOneLongNameCopyItNoMoreThanTheFileHolds) {
  // Without a bound, 2,000 entries on one 100,000-byte name would copy and
  // scan 200 MB out of a file of about 120 KB.
  Names names = VariedNames(2000);
  names[0] = std::string(100000, 'R');
  PeImage image = BuildPeImageWithNames(names);
  for (std::size_t k = 1; k < names.size(); ++k) {
    Put32(image.bytes, image.at.namePointerTable + 4 * k, image.rva.names[0]);
  }
  Names expected(names.size());
  expected[0] = names[0];
  ExpectRead(image.bytes, ExportReadStatus::Ok, expected);
}

// Four entries on one name of 384 bytes examine 4 * 385 = 1540 name bytes,
// NULs included: a file of 1540 bytes (the image, padded at its end) holds
// them all, one of 1539 leaves the fourth name empty.
TEST(ExportReader, NameBytesExaminedEndExactlyAtTheFilesSize) {
  const std::string name(384, 'R');
  PeImage image = BuildPeImageWithNames({name, "B", "C", "D"});
  for (std::size_t k = 1; k < 4; ++k) Put32(image.bytes, image.at.namePointerTable + 4 * k, image.rva.names[0]);
  ASSERT_LE(image.bytes.size(), 1539u) << "the image leaves no room to pad";
  const struct {
    const char* name;
    std::size_t fileSize;
    Names names;
  } rows[] = {
      {"FileAsLongAsTheNameBytes", 1540, {name, name, name, name}},
      {"FileOneByteShorterThanTheNameBytes", 1539, {name, name, name, ""}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes bytes = image.bytes;
    bytes.resize(row.fileSize, 0);
    ExpectRead(bytes, ExportReadStatus::Ok, row.names);
  }
}

// One row per damaged image: what is broken, what the reader makes of it, and
// the reason it gives for a read without names, as a user reads it.
using Reason = std::function<std::string(const PeImage&)>;

struct DamagedCase {
  const char* name;
  bool namePointerTableLast;  // lay the image out with the table at the end of .edata
  std::function<void(PeImage&)> damage;
  ExportReadStatus status;
  Names names;
  Reason reason;
};

const Names kGoodNames = {"Alpha", "Bravo", "Charlie"};

void Cut(PeImage& image, std::uint64_t size) { image.bytes.resize(size); }

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

Reason Says(const std::string& text) {
  return [text](const PeImage&) { return text; };
}
const Reason kNamesRead = Says("export names read");
const Reason kNoExportTable = Says("no export table: the library exports no functions");
const Reason kOrdinalOnly = Says("exports 3 functions by ordinal only; none has a name");
// Damage to a table at an RVA that the image's layout gives.
Reason DamagedAt(const char* table, std::function<std::uint64_t(const PeImage&)> rva, const char* why) {
  return
      [=](const PeImage& image) { return std::string("damaged: ") + table + " at RVA " + Hex(rva(image)) + " " + why; };
}
Reason NotWindows(const std::string& problem) { return Says("not a Windows executable file: " + problem); }
const char* const kInNoSection = "is in no section of the file";
const char* const kRunsPast = "runs past the end of its section";
// A name pointer table that ends at `end` ("its section", "the file") after
// `read` of its `count` entries.
Reason CutShort(std::uint64_t read, std::uint64_t count, std::function<std::uint64_t(const PeImage&)> rva,
                const char* end) {
  return [=](const PeImage& image) {
    return "damaged: read " + std::to_string(read) + " of " + std::to_string(count) +
           " export names; the export name pointer table at RVA " + Hex(rva(image)) + " ends at the end of " + end +
           " after " + std::to_string(read) + (read == 1 ? " entry" : " entries");
  };
}
const auto kExportDirectoryRva = [](const PeImage& i) -> std::uint64_t { return i.rva.exportDirectory; };
const auto kNamePointerTableRva = [](const PeImage& i) -> std::uint64_t { return i.rva.namePointerTable; };
// .edata's bytes seen a second time, through a third section.
constexpr std::uint32_t kSecondViewRva = 0x3000;
const auto kTableThroughSecondViewRva = [](const PeImage& i) -> std::uint64_t {
  return kSecondViewRva + (i.rva.namePointerTable - i.rva.exportSection);
};

// Makes .text show .edata's bytes again, from .edata's start up to RVA
// `end` of .edata, and points the last table entry at its name through .text.
void SecondViewEndingAt(PeImage& i, std::uint32_t end) {
  Put32(i.bytes, i.at.codeSection.PointerToRawData, static_cast<std::uint32_t>(i.at.exportSection.rawData));
  Put32(i.bytes, i.at.codeSection.VirtualSize, end - i.rva.exportSection);
  Put32(i.bytes, i.at.namePointerTable + 4 * 2, i.rva.codeSection + (i.rva.names[2] - i.rva.exportSection));
}

// Moves the section table to the end of the file, where SizeOfOptionalHeader
// now finds it, and adds a third header after the two: .edata's bytes again at
// kSecondViewRva, through which AddressOfNames now finds the table. The last
// header of the file is then one that the names need.
void SectionTableLastWithSecondView(PeImage& i) {
  const std::uint64_t tableAt = i.bytes.size();
  const auto header = [&](const PeSectionOffsets& section) {
    return Bytes(i.bytes.begin() + static_cast<std::ptrdiff_t>(section.header),
                 i.bytes.begin() + static_cast<std::ptrdiff_t>(section.header + 40));
  };
  const Bytes code = header(i.at.codeSection), exports = header(i.at.exportSection);
  for (const Bytes* h : {&code, &exports, &exports}) i.bytes.insert(i.bytes.end(), h->begin(), h->end());
  Put32(i.bytes, tableAt + 2 * 40 + 12, kSecondViewRva);  // the third header's VirtualAddress
  Put16(i.bytes, i.at.NumberOfSections, 3);
  Put16(i.bytes, i.at.SizeOfOptionalHeader, static_cast<std::uint16_t>(tableAt - i.at.optionalHeader));
  Put32(i.bytes, i.at.AddressOfNames, static_cast<std::uint32_t>(kTableThroughSecondViewRva(i)));
}

// clang-format off
const DamagedCase kDamagedCases[] = {
    {"ZeroByteFile", false, [](PeImage& i) { Cut(i, 0); }, ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("no MZ signature at file offset 0")},
    // Each header field at the end of the file: read when the file ends on
    // its last byte, refused when the file is one byte shorter.
    {"CutInsideMz", false, [](PeImage& i) { Cut(i, 1); }, ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("no MZ signature at file offset 0")},
    {"CutRightAfterMz", false, [](PeImage& i) { Cut(i, 2); }, ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("e_lfanew at file offset 0x3C lies past the end of the file")},
    {"CutOneByteBeforeLfanewEnds", false, [](PeImage& i) { Cut(i, i.at.e_lfanew + 3); },
     ExportReadStatus::NotWindowsExecutable, {}, NotWindows("e_lfanew at file offset 0x3C lies past the end of the file")},
    {"CutRightAfterLfanew", false, [](PeImage& i) { Cut(i, i.at.e_lfanew + 4); },
     ExportReadStatus::NotWindowsExecutable, {}, NotWindows("no PE signature at file offset 0x80")},
    {"CutOneByteBeforePeSignatureEnds", false, [](PeImage& i) { Cut(i, i.at.peSignature + 3); },
     ExportReadStatus::NotWindowsExecutable, {}, NotWindows("no PE signature at file offset 0x80")},
    {"CutRightAfterPeSignature", false, [](PeImage& i) { Cut(i, i.at.peSignature + 4); },
     ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("file header at file offset 0x84 lies past the end of the file")},
    {"CutOneByteBeforeSizeOfOptionalHeaderEnds", false, [](PeImage& i) { Cut(i, i.at.SizeOfOptionalHeader + 1); },
     ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("file header at file offset 0x84 lies past the end of the file")},
    {"CutRightAfterSizeOfOptionalHeader", false, [](PeImage& i) { Cut(i, i.at.SizeOfOptionalHeader + 2); },
     ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("optional header magic at file offset 0x98 lies past the end of the file")},
    {"CutRightAfterMagic", false, [](PeImage& i) { Cut(i, i.at.Magic + 2); }, ExportReadStatus::Damaged, {},
     Says("damaged: NumberOfRvaAndSizes at file offset 0xF4 lies past the end of the file")},
    {"CutOneByteBeforeNumberOfRvaAndSizesEnds", false, [](PeImage& i) { Cut(i, i.at.NumberOfRvaAndSizes + 3); },
     ExportReadStatus::Damaged, {},
     Says("damaged: NumberOfRvaAndSizes at file offset 0xF4 lies past the end of the file")},
    {"CutOneByteBeforeExportEntryEnds", false, [](PeImage& i) { Cut(i, i.at.exportEntryVirtualAddress + 3); },
     ExportReadStatus::Damaged, {},
     Says("damaged: export data directory entry at file offset 0xF8 lies past the end of the file")},
    {"CutRightAfterExportEntry", false, [](PeImage& i) { Cut(i, i.at.exportEntryVirtualAddress + 4); },
     ExportReadStatus::Damaged, {}, DamagedAt("export directory", kExportDirectoryRva, kInNoSection)},
    {"NoMz", false, [](PeImage& i) { Put16(i.bytes, 0, 0x4D5A); }, ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("no MZ signature at file offset 0")},
    {"NoPeSignature", false, [](PeImage& i) { Put32(i.bytes, i.at.peSignature, 0x00014550); },
     ExportReadStatus::NotWindowsExecutable, {}, NotWindows("no PE signature at file offset 0x80")},
    {"Pe32PlusMagic", false, [](PeImage& i) { Put16(i.bytes, i.at.Magic, 0x20B); }, ExportReadStatus::SixtyFourBit,
     {}, Says("a 64-bit library (PE32+): Quarv programs are 32-bit and can call only 32-bit libraries")},
    {"RomImageMagic", false, [](PeImage& i) { Put16(i.bytes, i.at.Magic, 0x107); },
     ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("optional header magic 0x107 at file offset 0x98 is neither PE32 (0x10B) nor PE32+ (0x20B)")},
    {"LfanewPastEndOfFile", false, [](PeImage& i) { Put32(i.bytes, i.at.e_lfanew, 0xFFFFFFF0); },
     ExportReadStatus::NotWindowsExecutable, {}, NotWindows("no PE signature at file offset 0xFFFFFFF0")},
    {"CutInsideLfanew", false, [](PeImage& i) { Cut(i, i.at.e_lfanew + 2); }, ExportReadStatus::NotWindowsExecutable,
     {}, NotWindows("e_lfanew at file offset 0x3C lies past the end of the file")},
    {"CutBeforePeSignature", false, [](PeImage& i) { Cut(i, i.at.peSignature); },
     ExportReadStatus::NotWindowsExecutable, {}, NotWindows("no PE signature at file offset 0x80")},
    {"CutInsideFileHeader", false, [](PeImage& i) { Cut(i, i.at.fileHeader + 10); },
     ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("file header at file offset 0x84 lies past the end of the file")},
    {"CutInsideMagic", false, [](PeImage& i) { Cut(i, i.at.Magic + 1); }, ExportReadStatus::NotWindowsExecutable, {},
     NotWindows("optional header magic at file offset 0x98 lies past the end of the file")},
    {"CutInsideNumberOfRvaAndSizes", false, [](PeImage& i) { Cut(i, i.at.NumberOfRvaAndSizes + 2); },
     ExportReadStatus::Damaged, {},
     Says("damaged: NumberOfRvaAndSizes at file offset 0xF4 lies past the end of the file")},
    {"CutBeforeDataDirectory", false, [](PeImage& i) { Cut(i, i.at.exportEntryVirtualAddress); },
     ExportReadStatus::Damaged, {},
     Says("damaged: export data directory entry at file offset 0xF8 lies past the end of the file")},
    {"CutInsideSectionTable", false, [](PeImage& i) { Cut(i, i.at.exportSection.header + 20); },
     ExportReadStatus::Damaged, {}, DamagedAt("export directory", kExportDirectoryRva, kInNoSection)},
    // A section table at the end of the file keeps every complete header: the
    // names are read through its last one, and through no other.
    {"SectionTableEndsTheFile", false, SectionTableLastWithSecondView, ExportReadStatus::Ok, kGoodNames, kNamesRead},
    {"SectionTableOneByteShortOfItsLastHeader", false,
     [](PeImage& i) {
       SectionTableLastWithSecondView(i);
       Cut(i, i.bytes.size() - 1);
     },
     ExportReadStatus::Damaged, {}, DamagedAt("export name pointer table", kTableThroughSecondViewRva, kInNoSection)},
    {"CutAfterTheHeaders", false, [](PeImage& i) { Cut(i, i.at.codeSection.rawData); }, ExportReadStatus::Damaged,
     {}, DamagedAt("export directory", kExportDirectoryRva, kInNoSection)},
    {"ExportEntryZero", false, [](PeImage& i) { Put32(i.bytes, i.at.exportEntryVirtualAddress, 0); },
     ExportReadStatus::NoExportTable, {}, kNoExportTable},
    {"NumberOfRvaAndSizesZero", false, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfRvaAndSizes, 0); },
     ExportReadStatus::NoExportTable, {}, kNoExportTable},
    {"ExportDirectoryInHeaders", false, [](PeImage& i) { Put32(i.bytes, i.at.exportEntryVirtualAddress, 0x100); },
     ExportReadStatus::Damaged, {}, Says("damaged: export directory at RVA 0x100 is in no section of the file")},
    {"ExportDirectoryRunsPastItsSection", false,
     [](PeImage& i) { Put32(i.bytes, i.at.exportEntryVirtualAddress, i.rva.exportDataEnd - 20); },
     ExportReadStatus::Damaged, {},
     DamagedAt("export directory", [](const PeImage& i) -> std::uint64_t { return i.rva.exportDataEnd - 20; },
               "runs past the end of its section")},
    // The export directory's 40 bytes at the end of its section and at the
    // end of the file: read when they end there, refused one byte short.
    {"ExportDirectoryEndsItsSection", false, [](PeImage& i) { Put32(i.bytes, i.at.exportSection.VirtualSize, 40); },
     ExportReadStatus::Damaged, {}, DamagedAt("export name pointer table", kNamePointerTableRva, kInNoSection)},
    {"ExportDirectoryOneByteLongerThanItsSection", false,
     [](PeImage& i) { Put32(i.bytes, i.at.exportSection.VirtualSize, 39); }, ExportReadStatus::Damaged, {},
     DamagedAt("export directory", kExportDirectoryRva, kRunsPast)},
    {"ExportDirectoryEndsTheFile", false, [](PeImage& i) { Cut(i, i.at.exportDirectory + 40); },
     ExportReadStatus::Damaged, {}, DamagedAt("export name pointer table", kNamePointerTableRva, kInNoSection)},
    {"ExportDirectoryOneByteLongerThanTheFile", false, [](PeImage& i) { Cut(i, i.at.exportDirectory + 39); },
     ExportReadStatus::Damaged, {}, DamagedAt("export directory", kExportDirectoryRva, kRunsPast)},
    // An RVA on the last byte of a section is in it; the next one is in none.
    {"ExportDirectoryRvaOnItsSectionsLastByte", false,
     [](PeImage& i) { Put32(i.bytes, i.at.exportEntryVirtualAddress, i.rva.exportDataEnd - 1); },
     ExportReadStatus::Damaged, {},
     DamagedAt("export directory", [](const PeImage& i) -> std::uint64_t { return i.rva.exportDataEnd - 1; },
               kRunsPast)},
    {"ExportDirectoryRvaJustPastItsSection", false,
     [](PeImage& i) { Put32(i.bytes, i.at.exportEntryVirtualAddress, i.rva.exportDataEnd); },
     ExportReadStatus::Damaged, {},
     DamagedAt("export directory", [](const PeImage& i) -> std::uint64_t { return i.rva.exportDataEnd; },
               kInNoSection)},
    {"OtherSectionRawDataPastEndOfFile", false,
     [](PeImage& i) { Put32(i.bytes, i.at.codeSection.PointerToRawData, 0xFFFFFE00); }, ExportReadStatus::Ok,
     kGoodNames, kNamesRead},
    {"ExportSectionRawDataPastEndOfFile", false,
     [](PeImage& i) { Put32(i.bytes, i.at.exportSection.PointerToRawData, 0x100000); }, ExportReadStatus::Damaged,
     {}, DamagedAt("export directory", kExportDirectoryRva, kInNoSection)},
    {"ExportSizeZeroIsIgnored", false, [](PeImage& i) { Put32(i.bytes, i.at.exportEntrySize, 0); },
     ExportReadStatus::Ok, kGoodNames, kNamesRead},
    {"ExportSizeAllOnesIsIgnored", false, [](PeImage& i) { Put32(i.bytes, i.at.exportEntrySize, 0xFFFFFFFF); },
     ExportReadStatus::Ok, kGoodNames, kNamesRead},
    {"NumberOfNamesZero", false, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfNames, 0); },
     ExportReadStatus::NoNamedExports, {}, kOrdinalOnly},
    {"NumberOfNamesZeroWithGarbageTableRvas", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.NumberOfNames, 0);
       Put32(i.bytes, i.at.AddressOfFunctions, 0xDEADBEEF);
       Put32(i.bytes, i.at.AddressOfNames, 0xFFFFFFFC);
       Put32(i.bytes, i.at.AddressOfNameOrdinals, 0x7FFFFFFF);
     },
     ExportReadStatus::NoNamedExports, {}, kOrdinalOnly},
    {"OneFunctionByOrdinalOnly", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.NumberOfNames, 0);
       Put32(i.bytes, i.at.NumberOfFunctions, 1);
     },
     ExportReadStatus::NoNamedExports, {}, Says("exports 1 function by ordinal only; none has a name")},
    {"ExportDirectoryAllZero", false,
     [](PeImage& i) {
       for (std::uint64_t b = 0; b < 40; b += 4) Put32(i.bytes, i.at.exportDirectory + b, 0);
     },
     ExportReadStatus::NoNamedExports, {}, Says("its export table lists no functions")},
    {"NumberOfNamesAllOnes", true, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfNames, 0xFFFFFFFF); },
     ExportReadStatus::Ok, kGoodNames, CutShort(3, 0xFFFFFFFF, kNamePointerTableRva, "its section")},
    {"NumberOfNamesBelowTheTable", true, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfNames, 2); },
     ExportReadStatus::Ok, {"Alpha", "Bravo"}, kNamesRead},
    // 0xC7000001 * 4 wraps to a small number in 32 bits.
    {"NumberOfNamesWrapsTimesFour", true, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfNames, 0xC7000001); },
     ExportReadStatus::Ok, kGoodNames, CutShort(3, 0xC7000001, kNamePointerTableRva, "its section")},
    // 0x40000000 * 4 is 0 in 32 bits: a table that seems to take no room.
    {"NumberOfNamesTimesFourWrapsToZero", true, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfNames, 0x40000000); },
     ExportReadStatus::Ok, kGoodNames, CutShort(3, 0x40000000, kNamePointerTableRva, "its section")},
    // The function count plays no part in finding the names.
    {"NumberOfFunctionsHuge", false, [](PeImage& i) { Put32(i.bytes, i.at.NumberOfFunctions, 0xC7000001); },
     ExportReadStatus::Ok, kGoodNames, kNamesRead},
    {"BothCountsAllOnes", true,
     [](PeImage& i) {
       Put32(i.bytes, i.at.NumberOfFunctions, 0xFFFFFFFF);
       Put32(i.bytes, i.at.NumberOfNames, 0xFFFFFFFF);
     },
     ExportReadStatus::Ok, kGoodNames, CutShort(3, 0xFFFFFFFF, kNamePointerTableRva, "its section")},
    {"TableRvaNoSectionHolds", false, [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNames, 0x90000); },
     ExportReadStatus::Damaged, {},
     Says("damaged: export name pointer table at RVA 0x90000 is in no section of the file")},
    {"TableRvaInHeaders", false, [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNames, 0x80); },
     ExportReadStatus::Damaged, {},
     Says("damaged: export name pointer table at RVA 0x80 is in no section of the file")},
    {"TablePastEndOfFile", true, [](PeImage& i) { Cut(i, i.at.namePointerTable); }, ExportReadStatus::Damaged, {},
     DamagedAt("export name pointer table", [](const PeImage& i) -> std::uint64_t { return i.rva.namePointerTable; },
               kInNoSection)},
    // The section claims more raw data than the file has; the table's RVA lies
    // in the part the file lacks.
    {"TableRvaMapsPastEndOfFile", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.exportSection.VirtualSize, 0x10000);
       Put32(i.bytes, i.at.exportSection.SizeOfRawData, 0x10000);
       Put32(i.bytes, i.at.AddressOfNames, i.rva.exportSection + 0x8000);
     },
     ExportReadStatus::Damaged, {},
     DamagedAt("export name pointer table",
               [](const PeImage& i) -> std::uint64_t { return i.rva.exportSection + 0x8000; }, kInNoSection)},
    {"TableRvaRunsPastItsSection", false,
     [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNames, i.rva.exportDataEnd - 2); }, ExportReadStatus::Damaged, {},
     DamagedAt("export name pointer table", [](const PeImage& i) -> std::uint64_t { return i.rva.exportDataEnd - 2; },
               "runs past the end of its section")},
    {"TableRvaOneEntryBeforeItsSectionEnds", true,
     [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNames, i.rva.exportDataEnd - 4); }, ExportReadStatus::Ok,
     {"Charlie"},
     CutShort(1, 3, [](const PeImage& i) -> std::uint64_t { return i.rva.exportDataEnd - 4; }, "its section")},
    {"TableRvaOneByteShortOfAnEntryBeforeItsSectionEnds", true,
     [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNames, i.rva.exportDataEnd - 3); }, ExportReadStatus::Damaged, {},
     DamagedAt("export name pointer table", [](const PeImage& i) -> std::uint64_t { return i.rva.exportDataEnd - 3; },
               kRunsPast)},
    {"TableStartsInsideSectionAndRunsPastItsEnd", true,
     [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNames, i.rva.namePointerTable + 4); }, ExportReadStatus::Ok,
     {"Bravo", "Charlie"},
     CutShort(2, 3, [](const PeImage& i) -> std::uint64_t { return i.rva.namePointerTable + 4; }, "its section")},
    {"TableLastEntryCutBySectionEnd", true,
     [](PeImage& i) {
       Put32(i.bytes, i.at.exportSection.VirtualSize, i.rva.exportDataEnd - 2 - i.rva.exportSection);
     },
     ExportReadStatus::Ok, {"Alpha", "Bravo"}, CutShort(2, 3, kNamePointerTableRva, "its section")},
    {"TableLastEntryOneByteLongerThanItsSection", true,
     [](PeImage& i) {
       Put32(i.bytes, i.at.exportSection.VirtualSize, i.rva.exportDataEnd - 1 - i.rva.exportSection);
     },
     ExportReadStatus::Ok, {"Alpha", "Bravo"}, CutShort(2, 3, kNamePointerTableRva, "its section")},
    {"TableLastEntryCutByEndOfFile", true, [](PeImage& i) { Cut(i, i.at.namePointerTable + 4 * 2 + 2); },
     ExportReadStatus::Ok, {"Alpha", "Bravo"}, CutShort(2, 3, kNamePointerTableRva, "the file")},
    {"TableEndsTheFile", true, [](PeImage& i) { Cut(i, i.at.namePointerTable + 4 * 3); }, ExportReadStatus::Ok,
     kGoodNames, kNamesRead},
    {"TableLastEntryOneByteLongerThanTheFile", true, [](PeImage& i) { Cut(i, i.at.namePointerTable + 4 * 3 - 1); },
     ExportReadStatus::Ok, {"Alpha", "Bravo"}, CutShort(2, 3, kNamePointerTableRva, "the file")},
    {"NameRvaZero", false, [](PeImage& i) { Put32(i.bytes, i.at.namePointerTable + 4, 0); }, ExportReadStatus::Ok,
     {"Alpha", "", "Charlie"}, kNamesRead},
    {"NameRvaNoSectionHolds", false, [](PeImage& i) { Put32(i.bytes, i.at.namePointerTable + 4, 0x7FFF0000); },
     ExportReadStatus::Ok, {"Alpha", "", "Charlie"}, kNamesRead},
    {"AllNameRvasUnreadable", false,
     [](PeImage& i) {
       for (std::uint64_t k = 0; k < 3; ++k) Put32(i.bytes, i.at.namePointerTable + 4 * k, 0);
     },
     ExportReadStatus::Ok, {"", "", ""}, kNamesRead},
    // The loader would zero-fill the tail past the raw data; the file has no bytes there.
    {"NameRvaInZeroFilledTail", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.exportSection.VirtualSize, 0x1000);
       Put32(i.bytes, i.at.namePointerTable + 4, i.rva.exportSection + 0x200 + 0x10);
     },
     ExportReadStatus::Ok, {"Alpha", "", "Charlie"}, kNamesRead},
    {"NameWithoutNulBeforeVirtualSizeEnds", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.exportSection.VirtualSize, i.rva.exportDataEnd - 1 - i.rva.exportSection);
     },
     ExportReadStatus::Ok, {"Alpha", "Bravo", ""}, kNamesRead},
    {"NameWithoutNulBeforeRawDataEnds", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.exportSection.SizeOfRawData, i.rva.exportDataEnd - 1 - i.rva.exportSection);
     },
     ExportReadStatus::Ok, {"Alpha", "Bravo", ""}, kNamesRead},
    // The cut name is the first one read, before any other name is at hand.
    {"NameWithoutNulIsTheFirstRead", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.namePointerTable, i.rva.names[2]);
       Put32(i.bytes, i.at.exportSection.VirtualSize, i.rva.exportDataEnd - 1 - i.rva.exportSection);
     },
     ExportReadStatus::Ok, {"", "Bravo", ""}, kNamesRead},
    {"NameWithoutNulBeforeEndOfFile", false, [](PeImage& i) { Cut(i, i.at.exportDataEnd - 1); },
     ExportReadStatus::Ok, {"Alpha", "Bravo", ""}, kNamesRead},
    // .text made a second view of .edata's bytes that ends on Charlie's NUL,
    // or one byte before it, and the last entry pointed at Charlie through
    // it: the bytes past .text's end are at hand, read for the other names.
    {"NameNulEndsASectionWhoseBytesWereReadAlready", false,
     [](PeImage& i) { SecondViewEndingAt(i, i.rva.exportDataEnd); }, ExportReadStatus::Ok, kGoodNames, kNamesRead},
    {"NameNulOneBytePastASectionWhoseBytesWereReadAlready", false,
     [](PeImage& i) { SecondViewEndingAt(i, i.rva.exportDataEnd - 1); }, ExportReadStatus::Ok, {"Alpha", "Bravo", ""},
     kNamesRead},
    {"NameNulEndsTheFile", false, [](PeImage& i) { Cut(i, i.at.exportDataEnd); }, ExportReadStatus::Ok, kGoodNames,
     kNamesRead},
    {"NameNulEndsRawData", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.exportSection.SizeOfRawData, i.rva.exportDataEnd - i.rva.exportSection);
     },
     ExportReadStatus::Ok, kGoodNames, kNamesRead},
    {"VirtualSizeZeroMeansRawSize", false, [](PeImage& i) { Put32(i.bytes, i.at.exportSection.VirtualSize, 0); },
     ExportReadStatus::Ok, kGoodNames, kNamesRead},
    // Where sections overlap, the first one in the table owns the RVAs.
    {"OverlappingSectionFirstInTableWins", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.codeSection.VirtualAddress, i.rva.names[1]);
       const std::string shadow = "Shadow";
       for (std::size_t b = 0; b <= shadow.size(); ++b) i.bytes[i.at.codeSection.rawData + b] = shadow.c_str()[b];
     },
     ExportReadStatus::Ok, {"Alpha", "Shadow", ""}, kNamesRead},
    // .text now covers exactly Alpha's six bytes, and the next name starts
    // where it ends: that name is .edata's, though .text's was read last.
    {"NameRvaRightWhereTheLastNamesSectionEnds", false,
     [](PeImage& i) {
       Put32(i.bytes, i.at.codeSection.VirtualAddress, i.rva.names[0]);
       Put32(i.bytes, i.at.codeSection.VirtualSize, i.rva.names[1] - i.rva.names[0]);
       const std::string inner = "Inner";
       for (std::size_t b = 0; b <= inner.size(); ++b) i.bytes[i.at.codeSection.rawData + b] = inner.c_str()[b];
     },
     ExportReadStatus::Ok, {"Inner", "Bravo", "Charlie"}, kNamesRead},
};
// clang-format on

void PrintTo(const DamagedCase& row, std::ostream* out) { *out << row.name; }

class DamagedImage : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedImage, ReadsOnlyWhatIsThere) {
  const DamagedCase& row = GetParam();
  PeImageDescription description;
  for (const std::string& name : kGoodNames) description.exports.push_back({name, ""});
  description.namePointerTableLast = row.namePointerTableLast;
  PeImage image = BuildPeImage(description);
  const PeImage layout = image;
  row.damage(image);
  ExpectRead(image.bytes, row.status, row.names, row.reason(layout));
}

INSTANTIATE_TEST_SUITE_P(ExportReader, DamagedImage, testing::ValuesIn(kDamagedCases),
                         [](const testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// A file cut at any length: the headers' fields are found or not, and a name
// is read whole or not at all; a cut name would be a function the library does
// not export.
TEST(ExportReader, FileCutAtAnyLengthYieldsOnlyWholeNames) {
  const PeImage image = BuildPeImageWithNames(kGoodNames);
  for (std::uint64_t length = 0; length <= image.bytes.size(); ++length) {
    SCOPED_TRACE("cut to " + std::to_string(length) + " bytes");
    const Bytes cut(image.bytes.begin(), image.bytes.begin() + static_cast<std::ptrdiff_t>(length));
    const ExportReadResult result = ReadThroughMemory(cut);
    if (length < image.at.Magic + 2) {
      EXPECT_EQ(result.status, ExportReadStatus::NotWindowsExecutable);
    }
    if (length >= image.at.exportDataEnd) {
      EXPECT_EQ(result.status, ExportReadStatus::Ok);
      EXPECT_EQ(result.names, kGoodNames);
    }
    ASSERT_LE(result.names.size(), kGoodNames.size());
    for (std::size_t k = 0; k < result.names.size(); ++k) {
      if (!result.names[k].empty()) {
        EXPECT_EQ(result.names[k], kGoodNames[k]) << "entry " << k;
      }
    }
    // The file reader agrees with the memory reader at every length.
    const ExportReadResult fromFile = ReadThroughFile(cut);
    EXPECT_EQ(fromFile.status, result.status);
    EXPECT_EQ(fromFile.problem, result.problem);
    EXPECT_EQ(fromFile.names, result.names);
  }
}

// A read that ends on the image's last byte is made, one a byte longer is
// not: in memory, and in a file, which keeps to the size it took at open even
// once the file has grown.
TEST(ImageFile, ReadsUpToTheLastByteAndNotOnePast) {
  Bytes bytes(16);
  for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<std::uint8_t>(0xA0 + b);
  ScratchDirectory scratch;
  const std::string path = scratch.Write("image.bin", bytes);
  ImageFile file;
  int systemError = 0;
  ASSERT_TRUE(OpenImageFile(path, file, systemError)) << "error " << systemError;
  {
    std::ofstream grow(path, std::ios::binary | std::ios::app);
    grow << "grown by 16 bytes";
    grow.close();
    ASSERT_TRUE(grow) << "cannot append to " << path;
  }
  const struct {
    const char* name;
    std::uint64_t offset;
    std::size_t count;
    bool read;
  } rows[] = {
      {"WholeImage", 0, 16, true},      {"OneByteMoreThanTheImage", 0, 17, false},
      {"LastFourBytes", 12, 4, true},   {"FourBytesOneOverTheEnd", 13, 4, false},
      {"NothingAtTheEnd", 16, 0, true}, {"NothingOneBytePastTheEnd", 17, 0, false},
      {"LastByte", 15, 1, true},        {"FirstByteOfTheGrowth", 16, 1, false},
  };
  const ImageSource sources[] = {MemoryImageSource(bytes.data(), bytes.size()), FileImageSource(file)};
  for (const auto& row : rows) {
    for (int way = 0; way < 3; ++way) {
      const char* const how[] = {"from memory", "from the file", "from the file directly"};
      std::uint8_t got[17] = {};
      const bool read = way < 2 ? ReadImageAt(sources[way], row.offset, got, row.count)
                                : ReadImageFileAt(file, row.offset, got, row.count);
      EXPECT_EQ(read, row.read) << row.name << " " << how[way];
      if (read && row.read) {
        EXPECT_TRUE(std::equal(got, got + row.count, bytes.begin() + static_cast<std::ptrdiff_t>(row.offset)))
            << row.name << " " << how[way] << ": other bytes than the image's";
      }
    }
  }
  CloseImageFile(file);
}

// The export section lies across the 4 GiB mark of a sparse file, so that
// every name is read at an offset that does not fit in 32 bits.
TEST(ExportReader, ReadsAFileBeyondFourGibibytes) {
  const Names names = VariedNames(400);
  PeImage image = BuildPeImageWithNames(names);
  constexpr std::uint32_t kFarRawData = 0xFFFFFE00;
  ASSERT_GT(image.bytes.size() - image.at.exportSection.rawData, 0x200u);  // the data crosses 4 GiB
  Put32(image.bytes, image.at.exportSection.PointerToRawData, kFarRawData);
  const Bytes head(image.bytes.begin(),
                   image.bytes.begin() + static_cast<std::ptrdiff_t>(image.at.exportSection.rawData));
  const Bytes exportData(image.bytes.begin() + static_cast<std::ptrdiff_t>(image.at.exportSection.rawData),
                         image.bytes.end());

  ScratchDirectory scratch;
  const std::string path = scratch.Write("far.dll", head);
  std::error_code error;
  std::filesystem::resize_file(path, kFarRawData, error);
  if (error) GTEST_SKIP() << "no sparse file of 4 GiB here: " << error.message();
  {
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(kFarRawData));
    out.write(reinterpret_cast<const char*>(exportData.data()), static_cast<std::streamsize>(exportData.size()));
    out.close();
    ASSERT_TRUE(out) << "cannot write past 4 GiB";
  }
  ASSERT_EQ(std::filesystem::file_size(path), std::uint64_t{kFarRawData} + exportData.size());

  const ExportReadResult result = ReadExportNameList(path);
  EXPECT_EQ(result.status, ExportReadStatus::Ok);
  EXPECT_EQ(result.names, names);
}

#ifdef QUARV_SAMPLE_LIBRARY
// A library made by a real linker from a .def file with one ordinal-only export.
TEST(ExportReader, ReadsTheSampleLibrary) {
  const ExportReadResult result = ReadExportNameList(QUARV_SAMPLE_LIBRARY);
  EXPECT_EQ(result.status, ExportReadStatus::Ok);
  EXPECT_EQ(result.names, (Names{"AddNumbers", "GetVersion", "Scale"}));
}
#endif

// A name pointer table cut short part way: what the result says of it, read
// as a list, streamed, and streamed by a caller that takes all or nothing.
TEST(ExportReader, TableDamagedPartWaySaysWhereItStops) {
  struct Case {
    const char* name;
    std::function<void(PeImage&)> damage;
    std::uint32_t NumberOfNames;
    Names names;        // the entries that can be read
    std::string where;  // "RVA 0x... ends at ..." after "the export name pointer table at "; empty: whole
  };
  PeImageDescription description;
  for (const std::string& name : kGoodNames) description.exports.push_back({name, ""});
  description.namePointerTableLast = true;
  const PeImage layout = BuildPeImage(description);
  const std::string table = Hex(layout.rva.namePointerTable);
  const Case cases[] = {
      {"ExactlyFits", [](PeImage&) {}, 3, kGoodNames, ""},
      {"OneMoreThanFits", [](PeImage& i) { Put32(i.bytes, i.at.NumberOfNames, 4); }, 4, kGoodNames,
       "RVA " + table + " ends at the end of its section after 3 entries"},
      {"OneEntryFits",
       [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNames, i.rva.namePointerTable + 8); },
       3,
       {"Charlie"},
       "RVA " + Hex(layout.rva.namePointerTable + 8) + " ends at the end of its section after 1 entry"},
      {"CutByEndOfFile",
       [](PeImage& i) { Cut(i, i.at.namePointerTable + 4 * 2); },
       3,
       {"Alpha", "Bravo"},
       "RVA " + table + " ends at the end of the file after 2 entries"},
  };
  const auto collect = [](void* context, std::string_view name) { static_cast<Names*>(context)->emplace_back(name); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PeImage image = layout;
    c.damage(image);
    const bool cut = !c.where.empty();
    const std::string problem = cut ? "the export name pointer table at " + c.where : "";
    const std::string counts = std::to_string(c.names.size()) + " of " + std::to_string(c.NumberOfNames);
    ScratchDirectory scratch;
    const std::string path = scratch.Write("cut.dll", image.bytes);

    Names listed, streamed, whole;
    const ExportReadResult list = ReadExportNameList(path);
    const ExportReadResult stream = StreamExportNames(path, collect, &streamed, CutTable::HandOverWhatIsThere);
    const ExportReadResult wholeOnly = StreamExportNames(path, collect, &whole, CutTable::HandOverNothing);
    for (const ExportReadResult* result : {&list, &stream, &wholeOnly}) {
      EXPECT_EQ(result->status, ExportReadStatus::Ok);
      EXPECT_EQ(result->NumberOfNames, c.NumberOfNames);
      EXPECT_EQ(result->readableNameCount, c.names.size());
      EXPECT_EQ(DamagedPartWay(*result), cut);
      EXPECT_EQ(result->problem, problem);
    }
    EXPECT_EQ(list.names, c.names);
    EXPECT_EQ(ReadThroughMemory(image.bytes).problem, problem);
    EXPECT_EQ(streamed, c.names);
    EXPECT_EQ(stream.nameCount, c.names.size());
    EXPECT_EQ(whole, cut ? Names{} : c.names);
    EXPECT_EQ(wholeOnly.nameCount, cut ? 0u : c.names.size());
    EXPECT_EQ(ExportReadReason(list),
              cut ? "damaged: read " + counts + " export names; " + problem : "export names read");
    EXPECT_EQ(ExportReadReason(wholeOnly),
              cut ? "damaged: " + counts + " export names can be read; " + problem : "export names read");
  }
}

}  // namespace

// Each name's address is the export address table entry its ordinal picks,
// not the entry at its own index; what cannot be read is 0 and leaves the
// names as they are. Every row changes one field of this image: Alpha,
// an export by ordinal only, Beta (forwarded) and Gamma, with the name
// pointer table last in .edata so that its final bytes are known.
namespace {

using Addresses = std::vector<std::uint32_t>;

struct AddressCase {
  const char* name;
  std::function<void(PeImage&)> damage;
  std::function<Addresses(const PeImage&)> addresses;
  std::function<std::string(const PeImage&)> problem;
};

std::function<std::string(const PeImage&)> NoProblem() {
  return [](const PeImage&) { return std::string(); };
}

}  // namespace

TEST(ExportReader, GivesEachNameTheAddressItsOrdinalPicks) {
  PeImageDescription description;
  description.exports = {{"Alpha", ""}, {"", ""}, {"Beta", "OTHER.Beta"}, {"Gamma", ""}};
  description.namePointerTableLast = true;
  const PeImage layout = BuildPeImage(description);
  const Names names = {"Alpha", "Beta", "Gamma"};
  const std::uint32_t dataEnd = layout.rva.exportDataEnd;
  // clang-format off
  const AddressCase cases[] = {
      {"ordinals skip the export by ordinal only", [](PeImage&) {},
       [](const PeImage& i) { return Addresses{i.rva.functions[0], i.rva.functions[2], i.rva.functions[3]}; },
       NoProblem()},
      {"an ordinal picks another name's entry", [](PeImage& i) { Put16(i.bytes, i.at.ordinals[2], 0); },
       [](const PeImage& i) { return Addresses{i.rva.functions[0], i.rva.functions[2], i.rva.functions[0]}; },
       NoProblem()},
      {"an ordinal picks the export by ordinal only", [](PeImage& i) { Put16(i.bytes, i.at.ordinals[0], 1); },
       [](const PeImage& i) { return Addresses{i.rva.functions[1], i.rva.functions[2], i.rva.functions[3]}; },
       NoProblem()},
      {"an ordinal past the address table", [](PeImage& i) { Put16(i.bytes, i.at.ordinals[1], 4); },
       [](const PeImage& i) { return Addresses{i.rva.functions[0], 0, i.rva.functions[3]}; },
       [](const PeImage&) { return std::string("ordinal 4 of export name 1 is not below NumberOfFunctions (4)"); }},
      {"NumberOfFunctions below an ordinal", [](PeImage& i) { Put32(i.bytes, i.at.NumberOfFunctions, 3); },
       [](const PeImage& i) { return Addresses{i.rva.functions[0], i.rva.functions[2], 0}; },
       [](const PeImage&) { return std::string("ordinal 3 of export name 2 is not below NumberOfFunctions (3)"); }},
      {"NumberOfFunctions 0", [](PeImage& i) { Put32(i.bytes, i.at.NumberOfFunctions, 0); },
       [](const PeImage&) { return Addresses{0, 0, 0}; },
       [](const PeImage&) { return std::string("ordinal 0 of export name 0 is not below NumberOfFunctions (0)"); }},
      {"an address entry of 0", [](PeImage& i) { Put32(i.bytes, i.at.functions[3], 0); },
       [](const PeImage& i) { return Addresses{i.rva.functions[0], i.rva.functions[2], 0}; },
       NoProblem()},
      {"the ordinal table in no section", [](PeImage& i) { Put32(i.bytes, i.at.AddressOfNameOrdinals, 0x9000); },
       [](const PeImage&) { return Addresses{0, 0, 0}; },
       [](const PeImage&) { return std::string("export ordinal table at RVA 0x9000 is in no section of the file"); }},
      {"the address table in no section", [](PeImage& i) { Put32(i.bytes, i.at.AddressOfFunctions, 0x9000); },
       [](const PeImage&) { return Addresses{0, 0, 0}; },
       [](const PeImage&) { return std::string("export address table at RVA 0x9000 is in no section of the file"); }},
      // The last two bytes of .edata are the high half of Gamma's name RVA: ordinal 0.
      {"the ordinal table cut by its section after one entry",
       [=](PeImage& i) { Put32(i.bytes, i.at.AddressOfNameOrdinals, dataEnd - 2); },
       [](const PeImage& i) { return Addresses{i.rva.functions[0], 0, 0}; },
       [=](const PeImage&) {
         return "the export ordinal table at RVA " + Hex(dataEnd - 2) + " ends at the end of its section after 1 entry";
       }},
      // The last two entries of .edata are the name pointers of Beta and Gamma.
      {"the address table cut by its section after two entries",
       [=](PeImage& i) { Put32(i.bytes, i.at.AddressOfFunctions, dataEnd - 8); },
       [](const PeImage& i) { return Addresses{i.rva.names[1], 0, 0}; },
       [=](const PeImage&) {
         return "the export address table at RVA " + Hex(dataEnd - 8) +
                " ends at the end of its section after 2 entries, before ordinal 2 of export name 1";
       }},
  };
  // clang-format on
  for (const AddressCase& c : cases) {
    PeImage image = layout;
    c.damage(image);
    const ExportReadResult plain = ReadThroughMemory(image.bytes);
    ScratchDirectory scratch;
    const ExportReadResult fromFile = ReadExportNameListWithAddresses(scratch.Write("image.dll", image.bytes));
    const ExportReadResult fromMemory = ReadExportNameListWithAddressesFromMemory(image.bytes.data(),
                                                                                  image.bytes.size());
    for (const ExportReadResult* result : {&fromFile, &fromMemory}) {
      const std::string what = std::string(c.name) + (result == &fromFile ? ", from a file" : ", from memory");
      EXPECT_EQ(result->status, ExportReadStatus::Ok) << what;
      EXPECT_EQ(result->names, names) << what;
      EXPECT_EQ(result->problem, "") << what;
      EXPECT_EQ(result->addresses, c.addresses(layout)) << what;
      EXPECT_EQ(result->addressProblem, c.problem(layout)) << what;
    }
    EXPECT_EQ(plain.names, names) << c.name;
    EXPECT_TRUE(plain.addresses.empty()) << c.name << ": addresses read unasked";
  }
}

// The ordinal table read in pieces: every name of more than one piece gets
// its own export's address, which repeat every 512 exports.
TEST(ExportReader, GivesTheAddressesOfManyNames) {
  const Names names = VariedNames(20000);
  const PeImage image = BuildPeImageWithNames(names);
  const ExportReadResult result = ReadExportNameListWithAddressesFromMemory(image.bytes.data(), image.bytes.size());
  EXPECT_EQ(result.names, names);
  EXPECT_EQ(result.addresses, image.rva.functions);
  EXPECT_EQ(result.addressProblem, "");
}

// A table damaged part way: the names before the damage get their addresses.
TEST(ExportReader, NamesOfATableDamagedPartWayGetTheirAddresses) {
  PeImageDescription description;
  for (const std::string& name : kGoodNames) description.exports.push_back({name, ""});
  description.namePointerTableLast = true;
  PeImage image = BuildPeImage(description);
  Put32(image.bytes, image.at.NumberOfNames, 4);
  const ExportReadResult result = ReadExportNameListWithAddressesFromMemory(image.bytes.data(), image.bytes.size());
  EXPECT_TRUE(DamagedPartWay(result));
  EXPECT_EQ(result.names, kGoodNames);
  EXPECT_EQ(result.addresses, image.rva.functions);
  EXPECT_EQ(result.addressProblem, "");
}
