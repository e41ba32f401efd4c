/*
 * Tests a reader of import libraries on fixture libraries, on archives built in memory and on
 * archives with one deliberate fault. Short imports and COFF objects are built as members and
 * joined into an archive, whose bytes reach the reader from memory or through an open file.
 * Describe and Summary turn the result into text, so that whole reads compare in one step. The
 * damage tests patch bytes at the offsets the builders return and form the expected message from
 * those same offsets. The tests share only constants, so their order does not matter.
 */
#include "import_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "image_file.h"
#include "pe_image_builder.h"
#include "scratch_directory.h"
#include "windows_path.h"

// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of the
// enum, outside the unnamed one below. Without it a failed comparison would not show the status by
// name.
void PrintTo(ImportLibraryStatus status, std::ostream* out) {
  // Indexed by the status's numeric value: the order has to follow the enum, and a status added
  // there needs its name here.
  static const char* const names[] = {"Ok", "NoImports", "OrdinalsOnly", "NotI386", "Damaged"};
  *out << names[static_cast<int>(status)];
}

namespace {

using Bytes = std::vector<std::uint8_t>;
using Imports = std::vector<LibraryImport>;
using Names = std::vector<std::string>;

constexpr ImportKind kCode = ImportKind::Code;
constexpr ImportKind kData = ImportKind::Data;

// Writes lower-case hex without leading zeros, as the reader's messages do: 20 gives "0x14", 0
// gives "0x0". The longest result, "0x", 16 digits and the NUL, takes 19 of the 24 bytes.
std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// The imports as one line each, so that a failure shows expected and got side by side.
std::string Describe(const Imports& imports) {
  // The lines keep the order of the imports, so comparing two texts also checks the sorting; an
  // empty list gives an empty text.
  std::string text;
  for (const LibraryImport& import : imports)
    text += import.name + " (" + import.symbol + ", " + (import.kind == kCode ? "code" : "data") + ")\n";
  return text;
}

// All of a read, for comparing two reads of the same bytes.
std::string Summary(const ImportLibraryRead& read) {
  // The machine and the problem are included so that two refused reads are compared as closely as
  // two good ones.
  std::string text = "status " + std::to_string(static_cast<int>(read.status)) + ", " +
                     std::to_string(read.memberCount) + " members, " + std::to_string(read.ordinalOnlyCount) +
                     " by ordinal, machine " + Hex(read.machine) + ", problem: " + read.problem + "\nDLLs:";
  for (const std::string& dll : read.dllNames) text += " " + dll;
  return text + "\n" + Describe(read.imports);
}

ImportLibraryRead ReadFromMemory(const Bytes& bytes) { return ReadImportLibraryFromMemory(bytes.data(), bytes.size()); }

// The file is closed before the caller sees the result, so the result may not depend on later
// reads. A file that does not open fails the test but does not stop it: the caller gets a
// default-built read and goes on to its own checks.
ImportLibraryRead ReadThroughFile(const std::string& path) {
  ImageFile file;
  int systemError = 0;
  if (!OpenImageFile(path, file, systemError)) {
    ADD_FAILURE() << "cannot open " << path << " (system error " << systemError << ")";
    return {};
  }
  // The source works on the open file, so the read has to finish before the close below.
  const ImportLibraryRead read = ReadImportLibrary(FileImageSource(file));
  CloseImageFile(file);
  return read;
}

// With the default NoPrefix, "_Good@4" is imported as "Good@4": the first underscore goes, the
// "@4" stays.
Bytes Short(const std::string& symbol, ShortImportNameType nameType = ShortImportNameType::NoPrefix,
            ShortImportType type = ShortImportType::Code, const std::string& dll = "Imports.dll") {
  ShortImport import;
  import.symbol = symbol;
  import.nameType = nameType;
  import.type = type;
  import.dll = dll;
  return ShortImportMember(import);
}

Bytes Coff(const CoffObjectContents& contents) { return BuildCoffObject(contents).bytes; }

// Takes the member by value and patches that copy. The offset depends on the kind of member:
// kShortImportMachineOffset for a short import, 0 for a COFF object, whose header starts with the
// machine.
Bytes WithMachine(Bytes member, std::uint64_t offset, std::uint16_t machine) {
  Put16(member, offset, machine);
  return member;
}

// The import library imports.def makes, in each of the four forms the build
// writes it: the names as the .def gives them, or without "@N" (-k); the
// symbols always with it.
TEST(ImportLibrary, ReadsEachFixtureLibrary) {
#ifndef QUARV_SHORT_IMPORT_LIBRARY
  // Only this one macro is tested, so the build has to define the other three fixture paths
  // together with it.
  GTEST_SKIP() << "the build made no fixture import libraries";
#else
  // In byte order, as the reader lists them: capitals, then '_', then small letters. Only the
  // names with "@N" differ from the second table; the symbols are the same in both.
  const Imports decorated = {{"Counter", "_Counter", kData}, {"Scale@8", "_Scale@8", kCode},
                             {"Sum", "_Sum", kCode},         {"Tick@0", "_Tick@0", kCode},
                             {"_Under", "__Under", kCode},   {"lower@4", "_lower@4", kCode}};
  const Imports undecorated = {{"Counter", "_Counter", kData}, {"Scale", "_Scale@8", kCode},
                               {"Sum", "_Sum", kCode},         {"Tick", "_Tick@0", kCode},
                               {"_Under", "__Under", kCode},   {"lower", "_lower@4", kCode}};
  const struct {
    const char* name;
    const char* path;
    const Imports& imports;
    // Six named imports and one by ordinal make seven members; three more give 10, two more give
    // 9.
    std::uint64_t memberCount;  // llvm-dlltool adds three COFF members, dlltool a head and a tail
  } rows[] = {
      {"llvm-dlltool", QUARV_SHORT_IMPORT_LIBRARY, decorated, 10},
      {"llvm-dlltool -k", QUARV_SHORT_IMPORT_LIBRARY_K, undecorated, 10},
      {"dlltool", QUARV_COFF_IMPORT_LIBRARY, decorated, 9},
      {"dlltool -k", QUARV_COFF_IMPORT_LIBRARY_K, undecorated, 9},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ": " + row.path);
    const ImportLibraryRead read = ReadThroughFile(OpenablePath(row.path));
    EXPECT_EQ(read.status, ImportLibraryStatus::Ok) << ImportLibraryReason(read);
    EXPECT_EQ(Describe(read.imports), Describe(row.imports));
    EXPECT_EQ(read.dllNames, Names{"Imports.dll"});
    EXPECT_EQ(read.ordinalOnlyCount, 1u) << "Hidden is imported by ordinal only";
    EXPECT_EQ(read.memberCount, row.memberCount);
    EXPECT_EQ(ImportLibraryReason(read), "");
  }
#endif
}

TEST(ImportLibrary, ReadsAFixtureThroughItsOpenFileAsFromItsBytes) {
#ifndef QUARV_SHORT_IMPORT_LIBRARY
  GTEST_SKIP() << "the build made no fixture import libraries";
#else
  for (const char* fixture : {QUARV_SHORT_IMPORT_LIBRARY, QUARV_COFF_IMPORT_LIBRARY}) {
    SCOPED_TRACE(fixture);
    const std::string path = OpenablePath(fixture);
    const std::string text = ReadFileBytes(path);
    // Stops the test here: with an empty buffer the comparison below would say nothing about the
    // fixture.
    ASSERT_FALSE(text.empty()) << "cannot read " << path;
    const Bytes bytes(text.begin(), text.end());
    const ImportLibraryRead fromFile = ReadThroughFile(path);
    EXPECT_EQ(fromFile.status, ImportLibraryStatus::Ok) << ImportLibraryReason(fromFile);
    EXPECT_EQ(Summary(fromFile), Summary(ReadFromMemory(bytes)));
  }
#endif
}

// The signature is eight bytes with its newline, so the seven of "!<arch>" are too few. What
// follows it plays no part, and the thin form "!<thin>" is refused.
TEST(ImportLibrary, StartsAsArchiveOnlyWithTheWholeSignature) {
  const struct {
    const char* name;
    std::string bytes;
    bool archive;
  } rows[] = {
      {"Signature", "!<arch>\n", true},   {"SignatureAndMore", "!<arch>\n/               ", true},
      {"CutSignature", "!<arch>", false}, {"ThinArchive", "!<thin>\n", false},
      {"Image", "MZ\x90\x00", false},     {"Nothing", "", false},
  };
  for (const auto& row : rows) {
    const Bytes bytes(row.bytes.begin(), row.bytes.end());
    EXPECT_EQ(StartsAsArchive(MemoryImageSource(bytes.data(), bytes.size())), row.archive) << row.name;
  }
}

// Archives that read whole: what they import, from which DLLs, and the
// reason a caller gives when they import nothing by name.
struct ReadCase {
  const char* name;
  std::function<Bytes()> bytes;
  ImportLibraryStatus status;
  Imports imports;
  Names dllNames;
  // An import by ordinal has no name to list, so it is counted here and left out of `imports`.
  std::uint64_t ordinalOnlyCount;
  std::uint64_t memberCount;
  std::string reason;
};

Bytes Built(const std::vector<ArchiveMember>& members, ArchiveForm form = ArchiveForm::Gnu) {
  return BuildArchive(members, form).bytes;
}

const std::string kNoImports = "an archive with no import member: not an import library";

TEST(ImportLibrary, ReadsWhatEachArchiveImports) {
  using NameType = ShortImportNameType;
  ShortImport exportedAs;
  exportedAs.symbol = "_Internal@4";
  exportedAs.nameType = NameType::ExportAs;
  exportedAs.exportAs = "Exported";
  ShortImport constant;
  constant.symbol = "_Table";
  // A constant is expected back as data. Its name type stays at the default, which keeps "_Table"
  // whole, underscore included.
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
  // The same member without this relocation would be a tail and give the DLL name "Relocated.dll".
  relocatedName.sections[3].relocations = 1;
  // The plain object's .bss is larger than the member: it has no bytes in the file.
  CoffObjectContents largeBss = PlainObject();
  // The section's size says 65536 bytes while the member is smaller, so the reader must not test
  // this section's data against the member's end.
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
         // s1.o is an ordinal import because its name is empty, s2.o because of its name type.
         // They count as two although symbol and ordinal agree, for only named imports are merged.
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
         // Name keeps the symbol as it is. NoPrefix takes off at most one of '?', '@' and '_', so
         // "__Twice" keeps its second underscore. Undecorate does the same and then cuts from the
         // next '@' on: "@Fastcall@8" first becomes "Fastcall@8", then "Fastcall".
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
         // The expected list goes by unsigned byte value: 0x42, 0x5F, 0x61, 0x62, 0xC4. A signed
         // comparison would put the 0xC4 name first, and no sorting at all would leave "b" there.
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
         // Data wins and sticks: code, then data, then code again ends as data, while the symbol
         // stays the first member's.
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
         // The two symbols differ; the names are equal only once Undecorate has reduced "_Twice@0"
         // to "Twice". Repeats are therefore matched by name, not by symbol.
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
         // DLL names come from short imports and from tail members alike. B and A both appear
         // twice and are listed where they first stood, which is not alphabetical.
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
         // The import members are given no DLL name here; t.o supplies it. The import name is read
         // from the member, not made from the symbol: stripping only the prefix of
         // "_MessageBoxA@16" would leave "MessageBoxA@16".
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
         // Parsed as a member, this text would be refused as neither a COFF object nor a short
         // import.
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
         // One byte is too little for another header and is let pass; the damage tests show that
         // five bytes are not.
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
    const ImportLibraryRead read = ReadFromMemory(row.bytes());
    EXPECT_EQ(read.status, row.status) << ImportLibraryReason(read);
    EXPECT_EQ(Describe(read.imports), Describe(row.imports));
    EXPECT_EQ(read.dllNames, row.dllNames);
    EXPECT_EQ(read.ordinalOnlyCount, row.ordinalOnlyCount);
    EXPECT_EQ(read.memberCount, row.memberCount);
    // No fault means no problem text, even when nothing can be imported by name; only the reason
    // explains that.
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(ImportLibraryReason(read), row.reason);
  }
}

// One fault per row, in an archive whose other members are good: the status,
// and the problem naming the member, or its header, with its file offset.
struct Fault {
  // The damaged archive and the message it must cause come from one build, so the offsets in the
  // text match the bytes.
  Bytes bytes;
  std::string problem;
};

struct DamageCase {
  const char* name;
  std::function<Fault()> fault;
  ImportLibraryStatus status;
  std::string reason;  // empty: "damaged import library: " and the problem
};

// The offset is that of the member's 60-byte header in the file, not of its data, even when the
// fault lies in the data.
std::string MemberAt(const std::string& name, std::uint64_t offset) {
  return "member \"" + name + "\" at offset " + Hex(offset) + ": ";
}
// For faults met before the member has a usable name: a header cut short or without its end mark,
// or a long name that cannot be looked up.
std::string HeaderAt(std::uint64_t offset) { return "member header at offset " + Hex(offset) + ": "; }

// A good short import, then `member` as "bad.o".
Archive AfterAGoodMember(const Bytes& member, const std::string& name = "bad.o", ArchiveForm form = ArchiveForm::Gnu) {
  // The bad member comes second, so its offsets are headers[1] and data[1]. The good one before it
  // shows that a refused archive keeps none of its imports.
  return BuildArchive({{"good.o", Short("_Good@4")}, {name, member}}, form);
}

// A dlltool import of "_Bravo" whose fields a row breaks, as the second member.
struct BrokenCoff {
  // The offsets in `at` count from the start of the object, not of the archive, so a patch made
  // with them has to go into `object`.
  CoffObject object = BuildCoffObject(DlltoolImport("_Bravo", "Bravo"));
  std::uint64_t header = 0;  // of the member, once in an archive
  // Damages the object first and archives it afterwards. At() gives the right offset only after
  // this call, so a row has to build its message in a later statement.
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

// The expected problems are compared as full text, so a change of wording in the reader has to be
// made here too.
TEST(ImportLibrary, RefusesADamagedArchiveWhole) {
  const std::string prose = "just some text, not an object\n";
  const Bytes text(prose.begin(), prose.end());
  const DamageCase rows[] = {
      {"NotAnArchive",
       [] {
         // Ten bytes, enough for the eight of the signature, so the content is at fault and not
         // the length. The message shows the newline as the four characters \x0a.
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
         // Written at the very end, the text makes the archive five bytes longer. Unlike a single
         // padding byte, these are taken for the start of a header.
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
         // The field is ten characters wide and padded with spaces, which the message leaves off.
         // The digits before the 'x' must not pass as the size 12.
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
         // Cut after archiving, so the header still gives the full size while only 10 bytes of the
         // data remain.
         archive.bytes.resize(archive.data[1] + 10);
         return Fault{archive.bytes, MemberAt("bad.o", archive.headers[1]) + "its " + std::to_string(member.size()) +
                                         " bytes run past the end of the file, 10 bytes after its header"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"LongNameOutsideTheTable",
       [] {
         const std::string longName = "a-long-member-name.o";  // in the table as "a-long-member-name.o/\n"
         Archive archive = BuildArchive({{longName, Short("_Good")}, {"bad.o", Short("_Bad")}});
         // The table holds 20 characters of name plus "/\n", 22 bytes, so 22 is the first offset
         // outside it and 21 the last inside.
         PutText(archive.bytes, archive.headers[1] + kMemberNameOffset, "/22             ");
         return Fault{archive.bytes, HeaderAt(archive.headers[1]) +
                                         "its name \"/22\" points past the end of the long names table (22 bytes)"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"LongNameWithoutATable",
       [] {
         Archive archive = AfterAGoodMember(Short("_Bad"));
         // Both names are short, so the archive has no long names table and even offset 0 points
         // nowhere.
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
         // Shortened before archiving, so the archive is sound and the member's size is 12. Those
         // bytes are still enough to know it as a short import, hence this message and not the one
         // for unknown members.
         member.resize(12);
         Archive archive = AfterAGoodMember(member);
         return Fault{archive.bytes, MemberAt("bad.o", archive.headers[1]) +
                                         "its short import header of 20 bytes runs past the member's 12 bytes"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"ShortImportOfAnEmptyName",
       [] {
         // NoPrefix strips the underscore and nothing is left.
         Archive archive = AfterAGoodMember(Short("_"));
         return Fault{archive.bytes,
                      MemberAt("bad.o", archive.headers[1]) + "its import of symbol \"_\" has an empty name"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"ShortImportOfAnUnknownNameType",
       [] {
         Archive archive = AfterAGoodMember(Short("_Bad"));
         // The name type sits above the two bits of the import type: 5 << 2 is 20, which leaves
         // the type bits 0 and sets name type 5, one past ExportAs.
         Put16(archive.bytes, archive.data[1] + kShortImportTypeInfoOffset, 5 << 2);
         return Fault{archive.bytes, MemberAt("bad.o", archive.headers[1]) + "its import name type 5 is unknown"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"ShortImportForAmd64",
       [] {
         // NotI386 has its own reason for the caller, which leaves out the member that the problem
         // names.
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
         // Hex gives 0x1C4 as "0x1c4". Unlike 0x8664, this machine is not called 64-bit, and the
         // reason is the general one.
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
         // The version alone is changed, and it is enough to make the member unknown rather than a
         // short import.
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
         // The header holds only a reference, so the search finds the name in the table. "xy" then
         // overwrites the two bytes that end the name there and becomes part of the name shown.
         const auto inTable = std::search(archive.bytes.begin(), archive.bytes.end(), longName.begin(), longName.end());
         PutText(archive.bytes, static_cast<std::uint64_t>(inTable - archive.bytes.begin()) + longName.size(), "xy");
         return Fault{archive.bytes,
                      MemberAt(longName + "xy", archive.headers[1]) + "neither a COFF i386 object nor a short import"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"CoffSectionTableOutsideTheMember",
       [] {
         BrokenCoff coff;
         // 1000 section headers of 40 bytes need 40000 bytes after the 20 of the COFF header.
         const Archive archive = coff.Into([](CoffObject& o) { Put16(o.bytes, o.at.NumberOfSections, 1000); });
         return Fault{archive.bytes, coff.At() + "its section table (1000 sections at offset 0x14 of the member)" +
                                         kRunsPastMember + std::to_string(coff.Size()) + " bytes"};
       },
       ImportLibraryStatus::Damaged, ""},
      {"CoffSectionDataOutsideTheMember",
       [] {
         BrokenCoff coff;
         const Archive archive = coff.Into([](CoffObject& o) {
           // Index 6 is section 7 in the message, which counts from 1. Its 8 bytes are a two-byte
           // hint, "Bravo" and a NUL; starting 4 bytes before the member's end, they run 4 bytes
           // past it.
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
           // Seven symbols of 18 bytes take 126, and only 20 are left from the new offset to the
           // end of the member.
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
           // The string table starts with its own size, so this one field makes it claim 100000
           // bytes while the object keeps its length.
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
           // The string table is the last part of the object, so its size is what remains from its
           // start.
           stringTableSize = o.bytes.size() - o.at.stringTable;
           // A name over 8 bytes, such as this one of 12, is held as an offset in the second half
           // of the name field, hence the 4. 5000 is 0x1388.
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
           // Past the two-byte hint the section has six bytes left. They become "BravoX", without
           // a NUL, and the search for one must stop at the section's end.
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
         // An ordinal import has the top bit set in .idata$5, 0x80000005 for ordinal 5. A plain 5
         // lacks it, and with no hint/name entry either, the import cannot be resolved.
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
    // The NotI386 rows bring their own reason; for the others it is the problem behind a fixed
    // prefix.
    EXPECT_EQ(ImportLibraryReason(read), row.reason.empty() ? "damaged import library: " + fault.problem : row.reason);
    EXPECT_EQ(Describe(read.imports), "") << "the good member before the fault is not listed";
    EXPECT_TRUE(read.dllNames.empty());
  }
}

// Members of every kind, far more than one read block holds, with long
// names, and a plain object larger than a block in the middle: the reads
// cross block ends at many points. The last member is "libmany_s2999.o".
Archive ManyMembers(Imports& expected) {
  // The tail supplies "Many.dll" for the dlltool members. The short imports name the same DLL
  // themselves, and it must still be listed once.
  std::vector<ArchiveMember> members = {{"libmany_t.o", Coff(DlltoolTail("Many.dll"))}};
  for (int i = 0; i < 3000; ++i) {
    // Up to 22 'x' vary the length of the names, so that members differ in size: 25 gives
    // "Function25xx".
    const std::string name = "Function" + std::to_string(i) + std::string(i % 23, 'x');
    const std::string member = "libmany_s" + std::to_string(i) + ".o";
    if (i % 2 == 0) {
      members.push_back({member,
                         Short("_" + name + "@4", ShortImportNameType::NoPrefix, ShortImportType::Code, "Many.dll")});
      expected.push_back({name + "@4", "_" + name + "@4", kCode});
    } else {
      // Odd multiples of 3, such as 3 and 9, are data; the other odd numbers are code.
      members.push_back({member, Coff(DlltoolImport("_" + name, name, i % 3 != 0))});
      expected.push_back({name, "_" + name, i % 3 != 0 ? kCode : kData});
    }
    if (i == 1500) {
      CoffObjectContents large = PlainObject();
      large.sections[0].data.assign(100000, 0xC3);
      members.push_back({"a_large_plain_object.o", Coff(large)});
    }
  }
  // Text order, not numeric: "Function10" and its 'x' come before "Function2" and its own. The
  // number makes each name unique, so ties do not arise.
  std::sort(expected.begin(), expected.end(),
            [](const LibraryImport& a, const LibraryImport& b) { return a.name < b.name; });
  return BuildArchive(members);
}

TEST(ImportLibrary, ReadsManyMembersAcrossReadBlocks) {
  Imports expected;
  const Bytes bytes = ManyMembers(expected).bytes;
  ScratchDirectory scratch;
  const std::string path = scratch.Write("libmany.a", bytes);
  for (bool fromFile : {true, false}) {
    SCOPED_TRACE(fromFile ? "read through a file" : "read from memory");
    const ImportLibraryRead read = fromFile ? ReadThroughFile(path) : ReadFromMemory(bytes);
    EXPECT_EQ(read.status, ImportLibraryStatus::Ok) << ImportLibraryReason(read);
    EXPECT_EQ(Describe(read.imports), Describe(expected));
    EXPECT_EQ(read.dllNames, Names{"Many.dll"});
    // The tail, 3000 imports and the large plain object.
    EXPECT_EQ(read.memberCount, 3002u);
  }
}

// The file and the memory reader agree, refusals and all.
TEST(ImportLibrary, ReadsAFileAsTheSameBytesInMemory) {
  Imports expected;
  // A fault in the last member of many, which is named from the long names
  // table far behind it.
  Archive deepFault = ManyMembers(expected);
  // Member 2999 is odd and so a COFF object, whose first two bytes are the machine. The patch
  // changes no length, so the offsets stay valid.
  Put16(deepFault.bytes, deepFault.data.back(), 0x8664);
  const struct {
    const char* name;
    Bytes bytes;
    ImportLibraryStatus status;
    std::string problem;
  } rows[] = {
      {"Imports", BuildArchive({{"a.o", Short("_One")}, {"b.o", Coff(DlltoolImport("_Two", "Two"))}}).bytes,
       ImportLibraryStatus::Ok, ""},
      {"FaultInTheLastOfManyMembers", deepFault.bytes, ImportLibraryStatus::NotI386,
       MemberAt("libmany_s2999.o", deepFault.headers.back()) + "a COFF object for machine 0x8664, not i386"},
      {"NoImports", BuildArchive({{"plain.o", Coff(PlainObject())}}).bytes, ImportLibraryStatus::NoImports, ""},
  };
  ScratchDirectory scratch;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const ImportLibraryRead fromFile = ReadThroughFile(scratch.Write(std::string(row.name) + ".a", row.bytes));
    // Checked against fixed values too, since two reads could agree and both be wrong.
    EXPECT_EQ(fromFile.status, row.status);
    EXPECT_EQ(fromFile.problem, row.problem);
    // Adds what the two checks above leave out: the imports, DLLs, counts and machine.
    EXPECT_EQ(Summary(fromFile), Summary(ReadFromMemory(row.bytes)));
  }
}

}  // namespace
