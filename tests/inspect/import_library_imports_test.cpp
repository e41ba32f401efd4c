// The import library reader on archives that read whole: what they import,
// from which DLLs, and the reason a caller gives when they import nothing by
// name.
#include "import_library.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "import_library_checks.h"

namespace {

// Archives that read whole: what they import, from which DLLs, and the
// reason a caller gives when they import nothing by name.
struct ReadCase {
  const char* name;
  // A function, so that each archive is built in the loop, under its row's trace. Rows that
  // capture by reference use the objects set up at the top of the test, which outlive the table.
  std::function<Bytes()> bytes;
  ImportLibraryStatus status;
  Imports imports;
  Names dllNames;
  // Imports without a name are only counted: they add nothing to `imports`, yet still bring their
  // DLL into `dllNames`.
  std::uint64_t ordinalOnlyCount;
  // Objects that import nothing count here too, and so do repeats of a name; an archive's own
  // tables do not.
  std::uint64_t memberCount;
  std::string reason;
};

// Drops the header and data offsets that come with the bytes, as no row here looks up a position
// in its archive.
Bytes Built(const std::vector<ArchiveMember>& members, ArchiveForm form = ArchiveForm::Gnu) {
  return BuildArchive(members, form).bytes;
}

const std::string kNoImports = "an archive with no import member: not an import library";

TEST(ImportLibrary, ReadsWhatEachArchiveImports) {
  using NameType = ShortImportNameType;
  ShortImport exportedAs;
  exportedAs.symbol = "_Internal@4";
  exportedAs.nameType = NameType::ExportAs;
  // The imported name is this string, not the symbol: no rule for stripping prefixes could make
  // "Exported" of "_Internal@4".
  exportedAs.exportAs = "Exported";
  ShortImport constant;
  constant.symbol = "_Table";
  constant.type = ShortImportType::Const;
  ShortImport byOrdinal;
  byOrdinal.symbol = "_Hidden@4";
  byOrdinal.nameType = NameType::Ordinal;
  byOrdinal.ordinalOrHint = 5;
  // llvm-dlltool's import descriptor: the DLL's name in .idata$6, no __imp_
  // symbol. dlltool's import members: a relocated .idata$7, which is no tail.
  CoffObjectContents descriptor;
  descriptor.sections = {{".idata$2", Bytes(20, 0), 3}, {".idata$6", {'O', 't', 'h', 'e', 'r', '.', 'd', 'l', 'l', 0}}};
  descriptor.symbols = {{"__IMPORT_DESCRIPTOR_Other", 1}, {".idata$6", 2, 3}};
  CoffObjectContents relocatedName = DlltoolTail("Relocated.dll");
  // One relocation is the whole difference from a tail member that would give the DLL name
  // "Relocated.dll"; the row expects no DLL name.
  relocatedName.sections[3].relocations = 1;
  // The plain object's .bss is larger than the member: it has no bytes in the file.
  CoffObjectContents largeBss = PlainObject();
  // 0x10000 is 65536 bytes of declared size only, so a check of section data against the member's
  // end has to leave such a section out.
  largeBss.sections[2].data.resize(0x10000);

  const ReadCase rows[] = {
      {"EmptyArchive",
       [] { return Bytes{'!', '<', 'a', 'r', 'c', 'h', '>', '\n'}; },
       ImportLibraryStatus::NoImports,
       {},
       {},
       0,
       0,
       kNoImports},
      {"OnlyPlainObjects",
       [&] {
         return Built({{"one.o", Coff(PlainObject())}, {"two.o", Coff(largeBss)}});
       },
       ImportLibraryStatus::NoImports,
       {},
       {},
       0,
       2,
       kNoImports},
      {"DescriptorsAndRelocatedNamesAreNoImports",
       [&] {
         return Built({{"desc.o", Coff(descriptor)}, {"reloc.o", Coff(relocatedName)}});
       },
       ImportLibraryStatus::NoImports,
       {},
       {},
       0,
       2,
       kNoImports},
      {"OnlyOrdinalImports",
       [&] {
         // Both ordinal imports have the same symbol and the same ordinal 5 and still count as
         // two: unnamed imports are not merged as named ones are. The DLL that the tail and the
         // short import share is listed once.
         return Built({{"t.o", Coff(DlltoolTail("Imports.dll"))},
                       {"s1.o", Coff(DlltoolImport("_Hidden@4", "", true, 5))},
                       {"s2.o", ShortImportMember(byOrdinal)}});
       },
       ImportLibraryStatus::OrdinalsOnly,
       {},
       {"Imports.dll"},
       2,
       3,
       "imports 2 functions by ordinal only; none has a name"},
      {"OneOrdinalImport",
       [&] {
         return Built({{"s.o", ShortImportMember(byOrdinal)}});
       },
       ImportLibraryStatus::OrdinalsOnly,
       {},
       {"Imports.dll"},
       1,
       1,
       "imports 1 function by ordinal only; none has a name"},
      {"EachNameType",
       [&] {
         // NoPrefix drops one leading '?', '@' or '_' and no more: "__Twice" becomes "_Twice",
         // "@Fast@8" keeps its "@8" and "bare" stays whole. Undecorate also cuts at the '@' that
         // follows, so "_Stdcall@12" becomes "Stdcall".
         return Built({{"name.o", Short("_Keep@4", NameType::Name)},
                       {"question.o", Short("?Query", NameType::NoPrefix)},
                       {"at.o", Short("@Fast@8", NameType::NoPrefix)},
                       {"twice.o", Short("__Twice", NameType::NoPrefix)},
                       {"bare.o", Short("bare", NameType::NoPrefix)},
                       {"stdcall.o", Short("_Stdcall@12", NameType::Undecorate)},
                       {"fastcall.o", Short("@Fastcall@8", NameType::Undecorate)},
                       {"exportas.o", ShortImportMember(exportedAs)},
                       {"const.o", ShortImportMember(constant)},
                       {"data.o", Short("_Value", NameType::NoPrefix, ShortImportType::Data)}});
       },
       ImportLibraryStatus::Ok,
       {{"Exported", "_Internal@4", kCode},
        {"Fast@8", "@Fast@8", kCode},
        {"Fastcall", "@Fastcall@8", kCode},
        {"Query", "?Query", kCode},
        {"Stdcall", "_Stdcall@12", kCode},
        {"Value", "_Value", kData},
        {"_Keep@4", "_Keep@4", kCode},
        {"_Table", "_Table", kData},
        {"_Twice", "__Twice", kCode},
        {"bare", "bare", kCode}},
       {"Imports.dll"},
       0,
       10,
       ""},
      {"NamesInByteOrder",
       [] {
         // Names sort as unsigned bytes: 'B' is 0x42, '_' 0x5F, 'a' 0x61, 'b' 0x62, and 0xC4 comes
         // last. Compared as signed chars it would come first. The members stand in another order,
         // so a reader that did not sort would fail.
         return Built({{"1.o", Short("_b")},
                       {"2.o", Short("_\xC4x")},
                       {"3.o", Short("_B")},
                       {"4.o", Short("__a")},
                       {"5.o", Short("_a")}});
       },
       ImportLibraryStatus::Ok,
       {{"B", "_B", kCode}, {"_a", "__a", kCode}, {"a", "_a", kCode}, {"b", "_b", kCode}, {"\xC4x", "_\xC4x", kCode}},
       {"Imports.dll"},
       0,
       5,
       ""},
      // A name two members import is listed once: the first one's symbol,
      // data when either says data.
      {"RepeatsOnceAsData",
       [] {
         // The second member turns "Twice" into data but leaves the symbol "_Twice"; the third,
         // code again, does not turn it back. All four members count.
         return Built({{"code.o", Short("_Twice")},
                       {"data.o", Coff(DlltoolImport("Twice_data", "Twice", false))},
                       {"again.o", Short("_Twice")},
                       {"other.o", Short("_Once")}});
       },
       ImportLibraryStatus::Ok,
       {{"Once", "_Once", kCode}, {"Twice", "_Twice", kData}},
       {"Imports.dll"},
       0,
       4,
       ""},
      {"RepeatsDataFirst",
       [] {
         return Built({{"data.o", Short("_Twice", NameType::NoPrefix, ShortImportType::Data)},
                       {"code.o", Short("_Twice@0", NameType::Undecorate)}});
       },
       ImportLibraryStatus::Ok,
       {{"Twice", "_Twice", kData}},
       {"Imports.dll"},
       0,
       2,
       ""},
      {"DllNamesInArchiveOrderOnce",
       [] {
         // Short imports carry their DLL's name themselves, and tail members carry one too. Both
         // feed one list in order of first appearance: B, A, C.
         return Built({{"b1.o", Short("_One", NameType::NoPrefix, ShortImportType::Code, "B.dll")},
                       {"tail.o", Coff(DlltoolTail("A.dll"))},
                       {"b2.o", Short("_Two", NameType::NoPrefix, ShortImportType::Code, "B.dll")},
                       {"tail2.o", Coff(DlltoolTail("A.dll"))},
                       {"c.o", Short("_Three", NameType::NoPrefix, ShortImportType::Code, "C.dll")}});
       },
       ImportLibraryStatus::Ok,
       {{"One", "_One", kCode}, {"Three", "_Three", kCode}, {"Two", "_Two", kCode}},
       {"B.dll", "A.dll", "C.dll"},
       0,
       5,
       ""},
      // dlltool's members, with a symbol of exactly 8 bytes ("__imp__A", no
      // NUL in its record) and longer ones from the string table.
      {"DlltoolMembers",
       [] {
         // The DLL name comes from t.o; h.o imports nothing and only counts. "MessageBoxA" is the
         // name given in the member, not one made by taking the prefix off "_MessageBoxA@16",
         // which would leave the "@16".
         return Built({{"t.o", Coff(DlltoolTail("USER32.dll"))},
                       {"h.o", Coff(PlainObject())},
                       {"s0.o", Coff(DlltoolImport("_A", "A"))},
                       {"s1.o", Coff(DlltoolImport("_MessageBoxA@16", "MessageBoxA"))},
                       {"s2.o", Coff(DlltoolImport("_Flag", "Flag", false))}});
       },
       ImportLibraryStatus::Ok,
       {{"A", "_A", kCode}, {"Flag", "_Flag", kData}, {"MessageBoxA", "_MessageBoxA@16", kCode}},
       {"USER32.dll"},
       0,
       5,
       ""},
      {"LongMemberNamesInTheMicrosoftForm",
       [] {
         return Built({{"a-member-name-of-more-than-15-bytes.obj", Short("_First@4")},
                       {"another-long-member-name.obj", Short("_Second")}},
                      ArchiveForm::Microsoft);
       },
       ImportLibraryStatus::Ok,
       {{"First@4", "_First@4", kCode}, {"Second", "_Second", kCode}},
       {"Imports.dll"},
       0,
       2,
       ""},
      // Tables an archive may hold besides its symbol tables are skipped
      // unread.
      {"ArchiveTablesSkipped",
       [] {
         // These bytes are neither an object nor a short import, so reading a table as a member
         // would make the archive damaged. The count of 1 shows that tables are not members.
         const Bytes junk = {'n', 'o', 't', ' ', 'r', 'e', 'a', 'd'};
         return Built({{"/<ECSYMBOLS>", junk}, {"/<HYBRIDMAP>", junk}, {"/SYM64", junk}, {"a.o", Short("_Only")}});
       },
       ImportLibraryStatus::Ok,
       {{"Only", "_Only", kCode}},
       {"Imports.dll"},
       0,
       1,
       ""},
      {"OnePaddingByteAtTheEnd",
       [] {
         Bytes bytes = Built({{"a.o", Short("_Even")}});
         if (bytes.size() % 2 != 0) bytes.pop_back();  // keep the member's own padding out of it
         // A single byte left over must pass as padding and not be taken for a member header, of
         // which it would be 1 byte of 60.
         bytes.push_back('\n');
         return bytes;
       },
       ImportLibraryStatus::Ok,
       {{"Even", "_Even", kCode}},
       {"Imports.dll"},
       0,
       1,
       ""},
      {"OddLastMemberWithoutItsPadding",
       [] {
         const Bytes member = Short("_Odd1");
         Bytes bytes = Built({{"a.o", member}});
         if (member.size() % 2 != 0) bytes.pop_back();
         return bytes;
       },
       ImportLibraryStatus::Ok,
       {{"Odd1", "_Odd1", kCode}},
       {"Imports.dll"},
       0,
       1,
       ""},
  };
  for (const ReadCase& row : rows) {
    SCOPED_TRACE(row.name);
    // The archive is a temporary that is gone after this line, so the result has to own the names
    // it holds.
    const ImportLibraryRead read = ReadFromMemory(row.bytes());
    EXPECT_EQ(read.status, row.status) << ImportLibraryReason(read);
    EXPECT_EQ(Describe(read.imports), Describe(row.imports));
    EXPECT_EQ(read.dllNames, row.dllNames);
    EXPECT_EQ(read.ordinalOnlyCount, row.ordinalOnlyCount);
    EXPECT_EQ(read.memberCount, row.memberCount);
    // Empty in each row, also for NoImports and OrdinalsOnly: these are outcomes of a whole
    // archive, not faults.
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(ImportLibraryReason(read), row.reason);
  }
}

}  // namespace
