// The import library reader on damaged archives: one fault a row, which
// refuses the archive whole.
#include "import_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "import_library_checks.h"
#include "pe_image_builder.h"

namespace {

// One fault per row, in an archive whose other members are good: the status,
// and the problem naming the member, or its header, with its file offset.
struct Fault {
  Bytes bytes;
  std::string problem;
};

struct DamageCase {
  const char* name;
  std::function<Fault()> fault;
  ImportLibraryStatus status;
  std::string reason;  // empty: "damaged import library: " and the problem
};

std::string HeaderAt(std::uint64_t offset) { return "member header at offset " + Hex(offset) + ": "; }

// A good short import, then `member` as "bad.o".
Archive AfterAGoodMember(const Bytes& member, const std::string& name = "bad.o", ArchiveForm form = ArchiveForm::Gnu) {
  return BuildArchive({{"good.o", Short("_Good@4")}, {name, member}}, form);
}

// A dlltool import of "_Bravo" whose fields a row breaks, as the second member.
struct BrokenCoff {
  CoffObject object = BuildCoffObject(DlltoolImport("_Bravo", "Bravo"));
  std::uint64_t header = 0;  // of the member, once in an archive
  Archive Into(const std::function<void(CoffObject&)>& damage) {
    damage(object);
    Archive archive = AfterAGoodMember(object.bytes);
    header = archive.headers[1];
    return archive;
  }
  std::string At() const { return MemberAt("bad.o", header); }
  std::uint64_t Size() const { return object.bytes.size(); }
};

const std::string kRunsPastMember = " runs past the member's ";

TEST(ImportLibrary, RefusesADamagedArchiveWhole) {
  const std::string prose = "just some text, not an object\n";
  const Bytes text(prose.begin(), prose.end());
  const DamageCase rows[] = {
      {"NotAnArchive",
       [] {
         return Fault{{'M', 'Z', 0x90, 0, 3, 0, 0, 0, 4, 0},
                      "archive signature at offset 0x0: the file does not start with \"!<arch>\\x0a\""};
       },
       ImportLibraryStatus::Damaged, ""},
      {"TruncatedHeader",
       [] {
         Archive archive = AfterAGoodMember(Short("_Bad"));
         archive.bytes.resize(archive.headers[1] + 30);
         return Fault{archive.bytes, HeaderAt(archive.headers[1]) + "only 30 bytes of its 60 are in the file"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"FewBytesAfterTheLastMember",
       [] {
         Archive archive = AfterAGoodMember(Short("_Bad@4"));
         const std::uint64_t end = archive.bytes.size();
         PutText(archive.bytes, end, "junk\n");
         return Fault{archive.bytes, HeaderAt(end) + "only 5 bytes of its 60 are in the file"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"HeaderWithoutItsEnd",
       [] {
         Archive archive = AfterAGoodMember(Short("_Bad"));
         PutText(archive.bytes, archive.headers[1] + kMemberEndOffset, "x\n");
         return Fault{archive.bytes, HeaderAt(archive.headers[1]) + "it ends in \"x\\x0a\", not \"`\\x0a\""};
       },
       ImportLibraryStatus::Damaged, ""},
      {"SizeNotANumber",
       [] {
         Archive archive = AfterAGoodMember(Short("_Bad"));
         PutText(archive.bytes, archive.headers[1] + kMemberSizeOffset, "12x4      ");
         return Fault{archive.bytes,
                      MemberAt("bad.o", archive.headers[1]) + "its size \"12x4\" is not a decimal number"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"SizeOfSpacesOnly",
       [] {
         Archive archive = AfterAGoodMember(Short("_Bad"));
         PutText(archive.bytes, archive.headers[1] + kMemberSizeOffset, "          ");
         return Fault{archive.bytes, MemberAt("bad.o", archive.headers[1]) + "its size \"\" is not a decimal number"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"MemberPastTheEnd",
       [] {
         const Bytes member = Short("_Bad@12");
         Archive archive = AfterAGoodMember(member);
         archive.bytes.resize(archive.data[1] + 10);
         return Fault{archive.bytes, MemberAt("bad.o", archive.headers[1]) + "its " + std::to_string(member.size()) +
                                         " bytes run past the end of the file, 10 bytes after its header"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"LongNameOutsideTheTable",
       [] {
         const std::string longName = "a-long-member-name.o";  // in the table as "a-long-member-name.o/\n"
         Archive archive = BuildArchive({{longName, Short("_Good")}, {"bad.o", Short("_Bad")}});
         PutText(archive.bytes, archive.headers[1] + kMemberNameOffset, "/22             ");
         return Fault{archive.bytes, HeaderAt(archive.headers[1]) +
                                         "its name \"/22\" points past the end of the long names table (22 bytes)"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"LongNameWithoutATable",
       [] {
         Archive archive = AfterAGoodMember(Short("_Bad"));
         PutText(archive.bytes, archive.headers[1] + kMemberNameOffset, "/0              ");
         return Fault{archive.bytes,
                      HeaderAt(archive.headers[1]) +
                          "its name \"/0\" points into a long names table (\"//\") that no member before it holds"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"ShortImportStringsPastSizeOfData",
       [] {
         Archive archive = AfterAGoodMember(Short("_Bad"));
         Put32(archive.bytes, archive.data[1] + kShortImportSizeOfDataOffset, 8);  // "_Bad\0" and 3 bytes of the DLL
         return Fault{archive.bytes,
                      MemberAt("bad.o", archive.headers[1]) + "its DLL name runs past SizeOfData (8 bytes)"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"ShortImportStringsPastTheMember",
       [] {
         const Bytes member = Short("_Bad");
         Archive archive = AfterAGoodMember(member);
         Put32(archive.bytes, archive.data[1] + kShortImportSizeOfDataOffset, 1000);
         return Fault{archive.bytes, MemberAt("bad.o", archive.headers[1]) + "its strings (SizeOfData 1000)" +
                                         kRunsPastMember + std::to_string(member.size()) + " bytes"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"ShortImportHeaderCutShort",
       [] {
         Bytes member = Short("_Bad");
         member.resize(12);
         Archive archive = AfterAGoodMember(member);
         return Fault{archive.bytes, MemberAt("bad.o", archive.headers[1]) +
                                         "its short import header of 20 bytes runs past the member's 12 bytes"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"ShortImportOfAnEmptyName",
       [] {
         Archive archive = AfterAGoodMember(Short("_"));
         return Fault{archive.bytes,
                      MemberAt("bad.o", archive.headers[1]) + "its import of symbol \"_\" has an empty name"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"ShortImportOfAnUnknownNameType",
       [] {
         Archive archive = AfterAGoodMember(Short("_Bad"));
         Put16(archive.bytes, archive.data[1] + kShortImportTypeInfoOffset, 5 << 2);
         return Fault{archive.bytes, MemberAt("bad.o", archive.headers[1]) + "its import name type 5 is unknown"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"ShortImportForAmd64",
       [] {
         Archive archive = AfterAGoodMember(WithMachine(Short("Bad"), kShortImportMachineOffset, 0x8664));
         return Fault{archive.bytes,
                      MemberAt("bad.o", archive.headers[1]) + "a short import for machine 0x8664, not i386"};
       },
       ImportLibraryStatus::NotI386,
       "a 64-bit import library (machine 0x8664): Quarv programs are 32-bit and can call only 32-bit libraries"},
      {"CoffObjectForAmd64",
       [] {
         Archive archive = AfterAGoodMember(WithMachine(Coff(DlltoolImport("Bad", "Bad")), 0, 0x8664));
         return Fault{archive.bytes,
                      MemberAt("bad.o", archive.headers[1]) + "a COFF object for machine 0x8664, not i386"};
       },
       ImportLibraryStatus::NotI386,
       "a 64-bit import library (machine 0x8664): Quarv programs are 32-bit and can call only 32-bit libraries"},
      {"CoffObjectForArm",
       [] {
         Archive archive = AfterAGoodMember(WithMachine(Coff(PlainObject()), 0, 0x1C4));
         return Fault{archive.bytes,
                      MemberAt("bad.o", archive.headers[1]) + "a COFF object for machine 0x1c4, not i386"};
       },
       ImportLibraryStatus::NotI386,
       "an import library for machine 0x1c4, not i386: Quarv programs are 32-bit x86 and can call only x86 libraries"},
      {"TextMember",
       [&] {
         Archive archive = AfterAGoodMember(text);
         return Fault{archive.bytes,
                      MemberAt("bad.o", archive.headers[1]) + "neither a COFF i386 object nor a short import"};
       },
       ImportLibraryStatus::Damaged, ""},
      // A bigobj file starts as a short import does, with version 2.
      {"BigObjectMember",
       [] {
         Bytes member = Short("_Big");
         Put16(member, kShortImportVersionOffset, 2);
         Archive archive = AfterAGoodMember(member);
         return Fault{archive.bytes,
                      MemberAt("bad.o", archive.headers[1]) + "neither a COFF i386 object nor a short import"};
       },
       ImportLibraryStatus::Damaged, ""},
      // The member's long name is read back from the table, in either form.
      {"TextMemberOfALongNameGnu",
       [&] {
         Archive archive = AfterAGoodMember(text, "a-text-file-of-a-long-name.txt");
         return Fault{archive.bytes, MemberAt("a-text-file-of-a-long-name.txt", archive.headers[1]) +
                                         "neither a COFF i386 object nor a short import"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"TextMemberOfALongNameMicrosoft",
       [&] {
         Archive archive = AfterAGoodMember(text, "a-text-file-of-a-long-name.txt", ArchiveForm::Microsoft);
         return Fault{archive.bytes, MemberAt("a-text-file-of-a-long-name.txt", archive.headers[1]) +
                                         "neither a COFF i386 object nor a short import"};
       },
       ImportLibraryStatus::Damaged, ""},
      // A long name that the table's end cuts off is shown up to there.
      {"LongNameWithoutItsEnd",
       [&] {
         const std::string longName = "a-text-file-of-a-long-name.txt";
         Archive archive = AfterAGoodMember(text, longName);
         const auto inTable = std::search(archive.bytes.begin(), archive.bytes.end(), longName.begin(), longName.end());
         PutText(archive.bytes, static_cast<std::uint64_t>(inTable - archive.bytes.begin()) + longName.size(), "xy");
         return Fault{archive.bytes,
                      MemberAt(longName + "xy", archive.headers[1]) + "neither a COFF i386 object nor a short import"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"CoffSectionTableOutsideTheMember",
       [] {
         BrokenCoff coff;
         const Archive archive = coff.Into([](CoffObject& o) { Put16(o.bytes, o.at.NumberOfSections, 1000); });
         return Fault{archive.bytes, coff.At() + "its section table (1000 sections at offset 0x14 of the member)" +
                                         kRunsPastMember + std::to_string(coff.Size()) + " bytes"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"CoffSectionDataOutsideTheMember",
       [] {
         BrokenCoff coff;
         const Archive archive = coff.Into([](CoffObject& o) {
           Put32(o.bytes, o.at.sectionHeaders[6] + kSectionPointerToRawDataOffset,
                 static_cast<std::uint32_t>(o.bytes.size() - 4));
         });
         return Fault{archive.bytes, coff.At() + "the data of its section 7 \".idata$6\" (8 bytes at offset " +
                                         Hex(coff.Size() - 4) + " of the member)" + kRunsPastMember +
                                         std::to_string(coff.Size()) + " bytes"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"CoffSymbolTableOutsideTheMember",
       [] {
         BrokenCoff coff;
         const Archive archive = coff.Into([](CoffObject& o) {
           Put32(o.bytes, o.at.PointerToSymbolTable, static_cast<std::uint32_t>(o.bytes.size() - 20));
         });
         return Fault{archive.bytes, coff.At() + "its symbol table (7 symbols at offset " + Hex(coff.Size() - 20) +
                                         " of the member)" + kRunsPastMember + std::to_string(coff.Size()) + " bytes"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"CoffStringTableOutsideTheMember",
       [] {
         BrokenCoff coff;
         std::uint64_t stringTable = 0;
         const Archive archive = coff.Into([&](CoffObject& o) {
           stringTable = o.at.stringTable;
           Put32(o.bytes, o.at.stringTable, 100000);
         });
         return Fault{archive.bytes, coff.At() + "its string table (at offset " + Hex(stringTable) +
                                         " of the member, 100000 bytes)" + kRunsPastMember +
                                         std::to_string(coff.Size()) + " bytes"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"CoffSymbolNameOutsideTheStringTable",
       [] {
         BrokenCoff coff;
         std::uint64_t stringTableSize = 0;
         const Archive archive = coff.Into([&](CoffObject& o) {
           stringTableSize = o.bytes.size() - o.at.stringTable;
           Put32(o.bytes, o.at.symbols[5] + 4, 5000);  // __imp__Bravo's name
         });
         return Fault{archive.bytes, coff.At() + "the name of its symbol 5 (at offset 0x1388 of the string table of " +
                                         std::to_string(stringTableSize) + " bytes) lies outside the string table"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"CoffHintNameWithoutNul",
       [] {
         BrokenCoff coff;
         const Archive archive = coff.Into([](CoffObject& o) {
           PutText(o.bytes, o.at.sectionData[6] + 2, "BravoXYZ");
         });
         return Fault{archive.bytes, coff.At() +
                                         "the hint/name entry of its import \"__imp__Bravo\" in its section 7 "
                                         "\".idata$6\" (8 bytes) has no NUL"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"CoffImportWithoutNameOrOrdinal",
       [] {
         BrokenCoff coff;
         coff.object = BuildCoffObject(DlltoolImport("_Bravo", "", true, 5));
         const Archive archive = coff.Into([](CoffObject& o) { Put32(o.bytes, o.at.sectionData[4], 5); });
         return Fault{archive.bytes, coff.At() +
                                         "its import \"__imp__Bravo\" has neither a hint/name entry in "
                                         ".idata$6 nor an ordinal in its section 5 \".idata$5\""};
       },
       ImportLibraryStatus::Damaged, ""},
  };
  for (const DamageCase& row : rows) {
    SCOPED_TRACE(row.name);
    const Fault fault = row.fault();
    const ImportLibraryRead read = ReadFromMemory(fault.bytes);
    EXPECT_EQ(read.status, row.status);
    EXPECT_EQ(read.problem, fault.problem);
    EXPECT_EQ(ImportLibraryReason(read), row.reason.empty() ? "damaged import library: " + fault.problem : row.reason);
    EXPECT_EQ(Describe(read.imports), "") << "the good member before the fault is not listed";
    EXPECT_TRUE(read.dllNames.empty());
  }
}

}  // namespace
