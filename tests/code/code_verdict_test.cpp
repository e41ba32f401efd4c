// The code reader over libraries of known code: the fixture libraries
// (fixtures/code_cases.c and code_cases_asm.s, linked beside
// fixtures/sibling.c), each export one shape of code with the verdict it must
// get, and small images made by hand and then damaged, which must give
// unknown or data and never a crash.
#include "code_verdict.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "pe_image_builder.h"
#include "scratch_directory.h"
#include "windows_path.h"

namespace fs = std::filesystem;

namespace {

// What an export must get: its text byte for byte, and for an unknown row
// the kind of its reason too. A row whose text is "unknown" alone (a damaged
// image's, or one whose reason the case changes) asks for the kind and for
// a reason in words.
struct VerdictCase {
  const char* name;
  const char* text;
  CodeUnknown unknown = CodeUnknown::None;
};

const std::vector<VerdictCase>& CodeCases() {
  static const std::vector<VerdictCase> cases = {
      {"Std4", "stdcall 4"},
      {"Std12", "stdcall 12"},
      {"Std28", "stdcall 28"},
      {"StdNone", "none"},
      {"CdeclNone", "none"},
      {"CdeclOne", "reads 1"},
      {"CdeclThree", "reads 3"},
      {"CdeclLastUnread", "reads 2"},
      {"Variadic", "unknown: it takes an argument's address", CodeUnknown::ArgumentAddressTaken},
      // Reads argument slots chosen at run time: no highest slot can be told.
      {"VariadicIndexed", "unknown: it reads the stack where its offset from the entry is lost",
       CodeUnknown::StackOffsetLost},
      {"RealignedByGcc", "stdcall 8"},
      {"RealignedFrame", "stdcall 8"},
      // Reads below the realigned esp are its own locals.
      {"RealignedCdecl", "reads 2"},
      // Saving the copy of the entry's esp is no argument's address taken.
      {"RealignedThroughEcx", "reads 1"},
      // The probe keeps the registers it is called with.
      {"ProbeThroughEcx", "reads 3"},
      {"Probe", "stdcall 4"},
      {"Loop", "stdcall 8"},
      {"JumpTable", "stdcall 8"},
      {"NoReturnCall", "stdcall 4"},
      {"NeverReturns", "unknown: no path of it returns", CodeUnknown::NoReturn},
      {"ThunkCdecl", "reads 2"},
      {"ThunkStd", "stdcall 12"},
      {"TwoReturns", "stdcall 8"},
      {"ReturnsDiffer", "unknown: its returns pop 4 and 8 bytes", CodeUnknown::ReturnsDiffer},
      {"TailJump", "stdcall 12"},
      {"IndirectJump", "unknown: an indirect jump (jmp eax) at RVA 0x1837", CodeUnknown::IndirectJump},
      {"EbpFrameReadsTwo", "reads 2"},
      {"PushedThenReads", "reads 2"},
      {"RepRet", "reads 1"},
      {"BndRet", "stdcall 8"},
      {"Undecodable", "unknown: bytes at RVA 0x186B that are no instruction", CodeUnknown::UndecodedCode},
      {"RunsOff", "unknown: code at RVA 0x3008 is in no executable section of the file", CodeUnknown::OutsideTheFile},
      {"DataExport", "data"},
      // The file is Sibling.dll: the forwarder's spelling differs in case.
      {"Forwarded", "stdcall 12"},
      {"ForwardedMissing", "unknown: nowhere.dll is not beside it", CodeUnknown::LibraryNotFound},
      {"ForwardedNoSuchName", "unknown: Sibling.dll exports no NoSuchExport", CodeUnknown::NotAnExport},
      // Forwarded to the sibling, which forwards back here.
      {"Cycle", "unknown: the forwarders of Cycle loop", CodeUnknown::TooDeep},
  };
  return cases;
}

const std::vector<VerdictCase>& SiblingCases() {
  static const std::vector<VerdictCase> cases = {
      {"RealStd", "stdcall 12"},
      {"SiblingReadsTwo", "reads 2"},
      {"CycleBack", "unknown: the forwarders of CycleBack loop", CodeUnknown::TooDeep},
  };
  return cases;
}

// The verdict of each name, by name.
std::map<std::string, CodeVerdict> VerdictsByName(const LibraryCode& code) {
  std::map<std::string, CodeVerdict> byName;
  for (std::size_t i = 0; i < code.exports.names.size() && i < code.verdicts.size(); ++i)
    byName[code.exports.names[i]] = code.verdicts[i];
  return byName;
}

// Empty when the verdict is the row's; else what is wrong, naming the case,
// the expected and the got.
std::string Mismatch(const VerdictCase& row, const CodeVerdict& verdict) {
  const std::string got = CodeVerdictText(verdict);
  const bool kindRight = row.unknown == CodeUnknown::None ? verdict.kind != CodeVerdictKind::Unknown
                                                          : verdict.unknown == row.unknown;
  const bool anyReason = std::string(row.text) == "unknown";
  const bool textRight = anyReason ? got.rfind("unknown: ", 0) == 0 && got.size() > 9 : got == row.text;
  if (textRight && kindRight) return "";
  return std::string(row.name) + ": expected " + row.text + " (" + CodeUnknownText(row.unknown) + "), got " + got +
         " (" + CodeUnknownText(verdict.unknown) + ")\n";
}

std::string CheckTable(const std::vector<VerdictCase>& cases, const LibraryCode& code) {
  const std::map<std::string, CodeVerdict> byName = VerdictsByName(code);
  std::string failures;
  for (const VerdictCase& row : cases) {
    const auto found = byName.find(row.name);
    if (found == byName.end()) {
      failures += std::string(row.name) + ": not among the exports read\n";
      continue;
    }
    failures += Mismatch(row, found->second);
  }
  return failures;
}

TEST(CodeVerdictOfFixtures, EachExportGetsTheVerdictOfItsCode) {
  const LibraryCode code = ReadLibraryCode(OpenablePath(QUARV_CODE_CASES_LIBRARY));
  ASSERT_EQ(code.exports.status, ExportReadStatus::Ok) << ExportReadReason(code.exports);
  ASSERT_EQ(code.verdicts.size(), code.exports.names.size());
  EXPECT_EQ(CheckTable(CodeCases(), code), "");
}

TEST(CodeVerdictOfFixtures, TheSiblingLibraryToo) {
  const LibraryCode code = ReadLibraryCode(OpenablePath(QUARV_SIBLING_LIBRARY));
  ASSERT_EQ(code.exports.status, ExportReadStatus::Ok) << ExportReadReason(code.exports);
  ASSERT_EQ(code.verdicts.size(), code.exports.names.size());
  EXPECT_EQ(CheckTable(SiblingCases(), code), "");
}

// A fixture export that no row names would go untested.
TEST(CodeVerdictOfFixtures, EveryExportHasARow) {
  const LibraryCode code = ReadLibraryCode(OpenablePath(QUARV_CODE_CASES_LIBRARY));
  std::map<std::string, bool> rows;
  for (const VerdictCase& row : CodeCases()) rows[row.name] = true;
  for (const std::string& name : code.exports.names) EXPECT_TRUE(rows.count(name)) << name << " has no row";
  EXPECT_EQ(code.exports.names.size(), CodeCases().size());
}

// Alone in a folder, the library's forwarders and thunks into the sibling
// lead nowhere; what its own code says stays as it was.
TEST(CodeVerdictOfFixtures, WithoutItsSiblingForwardersAndThunksLeadNowhere) {
  ScratchDirectory scratch;
  const std::string alone = scratch.Write("codecases.dll", ReadFileBytes(QUARV_CODE_CASES_LIBRARY));
  const std::map<std::string, CodeVerdict> byName = VerdictsByName(ReadLibraryCode(OpenablePath(alone)));
  std::vector<VerdictCase> cases;
  for (const VerdictCase& row : CodeCases()) {
    const std::string name = row.name;
    if (name == "Forwarded" || name == "ForwardedNoSuchName" || name == "Cycle" || name == "ThunkStd" ||
        name == "ThunkCdecl") {
      cases.push_back({row.name, "unknown", CodeUnknown::LibraryNotFound});
    } else {
      cases.push_back(row);
    }
  }
  std::string failures;
  for (const VerdictCase& row : cases) {
    const auto found = byName.find(row.name);
    failures += found == byName.end() ? std::string(row.name) + ": not read\n" : Mismatch(row, found->second);
  }
  EXPECT_EQ(failures, "");
}

// In memory there is no folder: what leads to another file is unknown, and
// the rest is what the file gave.
TEST(CodeVerdictOfFixtures, InMemoryTheSameSaveWhatLeadsToAnotherFile) {
  const std::string bytes = ReadFileBytes(QUARV_CODE_CASES_LIBRARY);
  ASSERT_FALSE(bytes.empty());
  const LibraryCode fromFile = ReadLibraryCode(OpenablePath(QUARV_CODE_CASES_LIBRARY));
  const LibraryCode inMemory = ReadLibraryCodeFromMemory(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                         bytes.size());
  ASSERT_EQ(inMemory.exports.names, fromFile.exports.names);
  ASSERT_EQ(inMemory.verdicts.size(), fromFile.verdicts.size());
  const std::map<std::string, bool> elsewhere = {
      {"Forwarded", true}, {"ForwardedMissing", true}, {"ForwardedNoSuchName", true},
      {"Cycle", true},     {"ThunkStd", true},         {"ThunkCdecl", true}};
  for (std::size_t i = 0; i < inMemory.verdicts.size(); ++i) {
    const std::string& name = inMemory.exports.names[i];
    const std::string got = CodeVerdictText(inMemory.verdicts[i]);
    if (elsewhere.count(name)) {
      EXPECT_EQ(inMemory.verdicts[i].kind, CodeVerdictKind::Unknown) << name << ": got " << got;
    } else {
      EXPECT_EQ(got, CodeVerdictText(fromFile.verdicts[i])) << name;
    }
  }
}

TEST(CodeVerdictOfFixtures, AFileThatIsNotThereGivesNoVerdicts) {
  ScratchDirectory scratch;
  const LibraryCode code = ReadLibraryCode(OpenablePath(scratch.PathFor("absent.dll")));
  EXPECT_EQ(code.exports.status, ExportReadStatus::CannotOpen);
  EXPECT_TRUE(code.verdicts.empty());
}

// Texts of verdicts made by hand: the forms the rest of the program parses.
TEST(CodeVerdictText, EachKindHasItsForm) {
  struct Row {
    const char* name;
    CodeVerdict verdict;
    const char* text;
  };
  CodeVerdict stdcall;
  stdcall.kind = CodeVerdictKind::Stdcall;
  stdcall.stackBytes = 20;
  CodeVerdict none;
  none.kind = CodeVerdictKind::NoParameters;
  CodeVerdict reads;
  reads.kind = CodeVerdictKind::Reads;
  reads.argumentsRead = 5;
  CodeVerdict data;
  data.kind = CodeVerdictKind::Data;
  CodeVerdict unknown;
  unknown.kind = CodeVerdictKind::Unknown;
  unknown.unknown = CodeUnknown::ReturnsDiffer;
  unknown.detail = "returns pop 8 and 12 bytes";
  const std::vector<Row> rows = {{"stdcall", stdcall, "stdcall 20"},
                                 {"none", none, "none"},
                                 {"reads", reads, "reads 5"},
                                 {"data", data, "data"},
                                 {"unknown", unknown, "unknown: returns pop 8 and 12 bytes"}};
  for (const Row& row : rows) EXPECT_EQ(CodeVerdictText(row.verdict), row.text) << row.name;
}

// --- Images made by hand ---------------------------------------------------

constexpr std::uint32_t kSectionCharacteristics = 36;  // within a section header
constexpr std::uint32_t kExecuteAndRead = 0x60000000;
constexpr std::uint32_t kReadOnlyData = 0x40000040;  // initialized data, read

// An image whose exports A, B, C start at the given bytes, one after the
// other from the start of .text; the rest of .text stays ret.
PeImage ImageWithCode(const std::vector<std::vector<std::uint8_t>>& code) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < code.size(); ++i) names.push_back(std::string(1, static_cast<char>('A' + i)));
  PeImage image = BuildPeImageWithNames(names);
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    Put32(image.bytes, image.at.functions[i], image.rva.codeSection + offset);
    for (std::uint8_t byte : code[i]) image.bytes[image.at.codeSection.rawData + offset++] = byte;
  }
  return image;
}

LibraryCode ReadImage(const std::vector<std::uint8_t>& bytes) {
  // Exactly the image's bytes, so that a read past them is a read past the block.
  std::vector<std::uint8_t> exact(bytes);
  exact.shrink_to_fit();
  return ReadLibraryCodeFromMemory(exact.data(), exact.size());
}

struct ImageCase {
  const char* name;
  PeImage image;
  std::vector<VerdictCase> expected;
};

std::vector<ImageCase> ImageCases() {
  std::vector<ImageCase> cases;
  const std::vector<std::uint8_t> ret8 = {0xC2, 0x08, 0x00};
  const std::vector<std::uint8_t> readsOne = {0x8B, 0x44, 0x24, 0x04, 0xC3};  // mov eax,[esp+4]; ret
  const std::vector<std::uint8_t> selfLoop = {0xEB, 0xFE};                    // jmp $

  cases.push_back({"well formed",
                   ImageWithCode({ret8, readsOne, {0xC3}}),
                   {{"A", "stdcall 8"}, {"B", "reads 1"}, {"C", "none"}}});
  cases.push_back({"a loop that never leaves", ImageWithCode({selfLoop}), {{"A", "unknown", CodeUnknown::NoReturn}}});

  // The entry is in no section at all.
  PeImage outside = ImageWithCode({ret8, readsOne});
  Put32(outside.bytes, outside.at.functions[0], 0x00090000);
  cases.push_back({"an entry RVA outside every section", outside, {{"A", "data"}, {"B", "reads 1"}}});

  // Executable without saying it holds code: still code.
  PeImage executeOnly = ImageWithCode({ret8});
  Put32(executeOnly.bytes, executeOnly.at.codeSection.header + kSectionCharacteristics, kExecuteAndRead);
  cases.push_back({"a section that is executable, not marked as code", executeOnly, {{"A", "stdcall 8"}}});

  // The code section no longer says it is code.
  PeImage notCode = ImageWithCode({ret8});
  Put32(notCode.bytes, notCode.at.codeSection.header + kSectionCharacteristics, kReadOnlyData);
  cases.push_back({"a code section marked as data", notCode, {{"A", "data"}}});

  // The last bytes of .text are the start of an instruction whose rest is
  // past the section: ret 8 cut after its first byte.
  PeImage cutInstruction = ImageWithCode({ret8});
  Put32(cutInstruction.bytes, cutInstruction.at.functions[0], cutInstruction.rva.codeSection + 0x1FF);
  cutInstruction.bytes[cutInstruction.at.codeSection.rawData + 0x1FF] = 0xC2;
  cases.push_back({"an instruction cut by the section's end",
                   cutInstruction,
                   {{"A", "unknown", CodeUnknown::OutsideTheFile}}});

  // Code that runs to the end of .text without a return: nops to the end.
  PeImage runsOff = ImageWithCode({ret8});
  for (std::uint32_t i = 0x100; i < 0x200; ++i) runsOff.bytes[runsOff.at.codeSection.rawData + i] = 0x90;
  Put32(runsOff.bytes, runsOff.at.functions[0], runsOff.rva.codeSection + 0x100);
  cases.push_back({"code that runs off the end of .text", runsOff, {{"A", "unknown", CodeUnknown::OutsideTheFile}}});

  // The code section's data is said to start 16 bytes before the end of the
  // file: its code runs off the file.
  PeImage offTheFile = ImageWithCode({{0x90}});
  const std::uint32_t fileSize = static_cast<std::uint32_t>(offTheFile.bytes.size());
  Put32(offTheFile.bytes, offTheFile.at.codeSection.PointerToRawData, fileSize - 16);
  for (std::uint32_t i = fileSize - 16; i < fileSize; ++i) offTheFile.bytes[i] = 0x90;
  cases.push_back({"code that runs off the file", offTheFile, {{"A", "unknown", CodeUnknown::OutsideTheFile}}});

  // The code section's raw data is cut to 4 bytes of its 0x200: the rest of
  // the walk is in bytes the file does not hold.
  PeImage cutSection = ImageWithCode({{0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xC3}});
  Put32(cutSection.bytes, cutSection.at.codeSection.SizeOfRawData, 4);
  cases.push_back({"a code section cut short", cutSection, {{"A", "unknown", CodeUnknown::OutsideTheFile}}});

  // A forwarder leads to another file, which memory does not have.
  PeImageDescription forwarding;
  forwarding.exports = {{"Local", ""}, {"Away", "OTHER.Function"}};
  PeImage forwarder = BuildPeImage(forwarding);
  cases.push_back({"a forwarder read in memory", forwarder, {{"Local", "none"}}});
  return cases;
}

TEST(CodeVerdictOfImages, DamagedImagesGiveUnknownOrData) {
  for (const ImageCase& row : ImageCases()) {
    SCOPED_TRACE(row.name);
    const LibraryCode code = ReadImage(row.image.bytes);
    ASSERT_EQ(code.verdicts.size(), code.exports.names.size());
    EXPECT_EQ(CheckTable(row.expected, code), "") << "in the case " << row.name;
  }
}

TEST(CodeVerdictOfImages, AForwarderInMemoryIsUnknown) {
  PeImageDescription forwarding;
  forwarding.exports = {{"Away", "OTHER.Function"}};
  const LibraryCode code = ReadImage(BuildPeImage(forwarding).bytes);
  ASSERT_EQ(code.verdicts.size(), 1u);
  EXPECT_EQ(code.verdicts[0].kind, CodeVerdictKind::Unknown) << CodeVerdictText(code.verdicts[0]);
  EXPECT_FALSE(code.verdicts[0].detail.empty());
}

// Each name has the verdict of its own address, also where two names are
// spelt alike.
TEST(CodeVerdictOfImages, TwoNamesSpeltAlikeKeepTheirOwnVerdicts) {
  PeImageDescription twins;
  twins.exports = {{"Twin", ""}, {"Twin", "OTHER.Function"}};
  const LibraryCode code = ReadImage(BuildPeImage(twins).bytes);
  ASSERT_EQ(code.verdicts.size(), 2u);
  const std::vector<std::string> expected = {"none", "unknown"};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string got = CodeVerdictText(code.verdicts[i]);
    EXPECT_EQ(got.substr(0, expected[i].size()), expected[i])
        << "name " << i << " (\"" << code.exports.names[i] << "\"): expected " << expected[i] << ", got " << got;
  }
}

// Each image cut at every 64th byte, and to each of its first bytes: a read
// never goes past what it was given, and every name gets a verdict.
TEST(CodeVerdictOfImages, ImagesCutAnywhereGiveOneVerdictPerName) {
  const std::string fixture = ReadFileBytes(QUARV_CODE_CASES_LIBRARY);
  ASSERT_FALSE(fixture.empty());
  std::vector<std::vector<std::uint8_t>> images = {std::vector<std::uint8_t>(fixture.begin(), fixture.end())};
  for (const ImageCase& row : ImageCases()) images.push_back(row.image.bytes);
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::vector<std::uint8_t>& whole = images[i];
    for (std::size_t size = 0; size < whole.size(); size += size < 0x400 ? 1 : 64) {
      const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
      const LibraryCode code = ReadImage(cut);
      ASSERT_EQ(code.verdicts.size(), code.exports.names.size()) << "image " << i << " cut to " << size << " bytes";
    }
  }
}

}  // namespace
