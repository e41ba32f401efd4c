// The export reader on a name pointer table cut short part way: read as a
// list, streamed, and streamed by a caller that takes all or nothing.
#include "export_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "export_read_checks.h"
#include "pe_image_builder.h"
#include "scratch_directory.h"

namespace {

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
