// The export reader's addresses of the names: the entry each name's ordinal
// picks, what cannot be read, and the addresses of many names and of a
// table damaged part way.
#include "export_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "export_read_checks.h"
#include "pe_image_builder.h"
#include "scratch_directory.h"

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
