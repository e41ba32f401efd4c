// The export reader's reads of the names: many of them across read blocks,
// names that jump about or are longer than a block, and the bound on the
// name bytes a damaged table makes it examine.
#include "export_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "export_read_checks.h"
#include "pe_image_builder.h"

namespace {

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

}  // namespace
