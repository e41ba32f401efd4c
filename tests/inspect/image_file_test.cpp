// The reads of a library's bytes at 64-bit offsets: up to the image's last
// byte and not one past, and past 4 GiB of a file.
#include "image_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "export_read_checks.h"
#include "export_reader.h"
#include "pe_image_builder.h"
#include "scratch_directory.h"

namespace {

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

}  // namespace
