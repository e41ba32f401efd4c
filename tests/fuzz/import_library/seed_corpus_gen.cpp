// Writes the fuzzer's starting inputs into a folder: small import libraries,
// each showing the fuzzer one way an archive and its members can be laid
// out, and a few with one fault, so that the runs start on both sides of
// each check. Run it again only to remake them: they are kept with the
// sources. The seed-fixture-* inputs beside them are the test fixtures that
// llvm-dlltool and dlltool make of tests/fixtures/imports.def.
//
//   import_library_seed_gen OUTPUT_FOLDER
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "pe_image_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Short(const std::string& symbol, ShortImportNameType nameType, ShortImportType type = ShortImportType::Code) {
  ShortImport import;
  import.symbol = symbol;
  import.nameType = nameType;
  import.type = type;
  return ShortImportMember(import);
}

Bytes Coff(const CoffObjectContents& contents) { return BuildCoffObject(contents).bytes; }

std::vector<ArchiveMember> ShortMembers() {
  ShortImport exportAs;
  exportAs.symbol = "_Internal@4";
  exportAs.nameType = ShortImportNameType::ExportAs;
  exportAs.exportAs = "Exported";
  return {{"Imports.dll", Short("_Plain", ShortImportNameType::Name)},
          {"Imports.dll", Short("_Stripped@8", ShortImportNameType::NoPrefix)},
          {"Imports.dll", Short("_Undecorated@12", ShortImportNameType::Undecorate)},
          {"Imports.dll", Short("_Value", ShortImportNameType::NoPrefix, ShortImportType::Data)},
          {"Imports.dll", Short("_Hidden@4", ShortImportNameType::Ordinal)},
          {"a-member-name-longer-than-15.obj", ShortImportMember(exportAs)}};
}

std::vector<ArchiveMember> DlltoolMembers() {
  return {{"libimports_a_t.o", Coff(DlltoolTail("Imports.dll"))},
          {"libimports_a_h.o", Coff(PlainObject())},
          {"libimports_a_s00000.o", Coff(DlltoolImport("_A", "A"))},
          {"libimports_a_s00001.o", Coff(DlltoolImport("_MessageBoxA@16", "MessageBoxA"))},
          {"libimports_a_s00002.o", Coff(DlltoolImport("_Flag", "Flag", false))},
          {"libimports_a_s00003.o", Coff(DlltoolImport("_Hidden@4", "", true, 5))}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  std::vector<ArchiveMember> mixed = ShortMembers();
  for (const ArchiveMember& member : DlltoolMembers()) mixed.push_back(member);
  mixed.push_back({"/<ECSYMBOLS>", {'t', 'a', 'b', 'l', 'e'}});

  Archive cut = BuildArchive(DlltoolMembers());
  cut.bytes.resize(cut.data[3] + 30);
  Archive badSize = BuildArchive(ShortMembers());
  PutText(badSize.bytes, badSize.headers[2] + kMemberSizeOffset, "4x        ");
  Archive amd64 = BuildArchive(ShortMembers());
  Put16(amd64.bytes, amd64.data[1] + kShortImportMachineOffset, 0x8664);
  Archive badSection = BuildArchive(DlltoolMembers());
  Put16(badSection.bytes, badSection.data[3] + 2, 300);  // NumberOfSections

  const struct {
    const char* fileName;
    Bytes bytes;
  } seeds[] = {
      {"seed-short-gnu", BuildArchive(ShortMembers()).bytes},
      {"seed-short-microsoft", BuildArchive(ShortMembers(), ArchiveForm::Microsoft).bytes},
      {"seed-dlltool", BuildArchive(DlltoolMembers()).bytes},
      {"seed-mixed", BuildArchive(mixed).bytes},
      {"seed-no-imports", BuildArchive({{"plain.o", Coff(PlainObject())}}).bytes},
      {"seed-empty", {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'}},
      {"seed-cut-member", cut.bytes},
      {"seed-size-not-a-number", badSize.bytes},
      {"seed-amd64", amd64.bytes},
      {"seed-section-table-past-member", badSection.bytes},
  };
  for (const auto& seed : seeds) {
    const std::string path = std::string(argv[1]) + "/" + seed.fileName;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()), static_cast<std::streamsize>(seed.bytes.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
