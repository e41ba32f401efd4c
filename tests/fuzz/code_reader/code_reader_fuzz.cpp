// Feeds arbitrary bytes to the in-memory code reader and checks what it
// gives back against properties that hold for any input, so that a wrong
// answer stops the run as surely as a bad read does:
// - the same bytes give the same verdicts twice;
// - the exports are those the export reader reads with their addresses, and
//   there is one verdict per name;
// - each verdict is well formed: stdcall pops a positive multiple of 4, reads
//   names a slot from 1, an unknown names its reason's kind and says it in
//   words, and only an unknown has a reason;
// - the text is the verdict's form ("stdcall N", "none", "reads K", "data",
//   "unknown: " and the reason);
// - an export whose address lies in the export directory is a forwarder,
//   which leads to another file: unknown in memory.
// A broken property prints which one and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "code_reader_fuzz.h"
#include "code_verdict.h"
#include "export_reader.h"

namespace {

[[noreturn]] void Fail(const char* property) {
  std::fprintf(stderr, "code reader property broken: %s\n", property);
  std::abort();
}

std::uint32_t LittleEndianAt(const std::uint8_t* data, std::uint64_t offset) {
  return static_cast<std::uint32_t>(data[offset]) | static_cast<std::uint32_t>(data[offset + 1]) << 8 |
         static_cast<std::uint32_t>(data[offset + 2]) << 16 | static_cast<std::uint32_t>(data[offset + 3]) << 24;
}

// DataDirectory[0] of a PE32 image, read afresh; false when the headers do
// not hold it.
bool ExportDirectoryRange(const std::uint8_t* data, std::uint64_t size, std::uint32_t& rva, std::uint32_t& bytes) {
  if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return false;
  const std::uint64_t ntHeaders = LittleEndianAt(data, 0x3C);
  const std::uint64_t optionalHeader = ntHeaders + 24;
  if (optionalHeader + 104 > size || std::memcmp(data + ntHeaders, "PE\0\0", 4) != 0) return false;
  if (data[optionalHeader] != 0x0B || data[optionalHeader + 1] != 0x01) return false;
  if (LittleEndianAt(data, optionalHeader + 92) == 0) return false;  // NumberOfRvaAndSizes
  rva = LittleEndianAt(data, optionalHeader + 96);
  bytes = LittleEndianAt(data, optionalHeader + 100);
  return true;
}

bool SameVerdict(const CodeVerdict& a, const CodeVerdict& b) {
  return a.kind == b.kind && a.stackBytes == b.stackBytes && a.argumentsRead == b.argumentsRead &&
         a.unknown == b.unknown && a.detail == b.detail;
}

void CheckForm(const CodeVerdict& verdict) {
  const std::string text = CodeVerdictText(verdict);
  switch (verdict.kind) {
    case CodeVerdictKind::Stdcall:
      if (verdict.stackBytes == 0 || verdict.stackBytes % 4 != 0) Fail("stdcall pops a positive multiple of 4");
      if (text != "stdcall " + std::to_string(verdict.stackBytes)) Fail("the text of stdcall N");
      break;
    case CodeVerdictKind::NoParameters:
      if (text != "none") Fail("the text of none");
      break;
    case CodeVerdictKind::Reads:
      if (verdict.argumentsRead == 0) Fail("reads names a slot from 1");
      if (text != "reads " + std::to_string(verdict.argumentsRead)) Fail("the text of reads K");
      break;
    case CodeVerdictKind::Data:
      if (text != "data") Fail("the text of data");
      break;
    case CodeVerdictKind::Unknown:
      if (verdict.unknown == CodeUnknown::None) Fail("an unknown names its reason's kind");
      if (verdict.detail.empty() || text != "unknown: " + verdict.detail) Fail("an unknown says its reason in words");
      if (std::strlen(CodeUnknownText(verdict.unknown)) == 0) Fail("each reason's kind has a name");
      return;
  }
  if (verdict.unknown != CodeUnknown::None) Fail("only an unknown has a reason");
}

}  // namespace

void CheckCodeReaderOn(const std::uint8_t* data, std::uint64_t size) {
  const LibraryCode code = ReadLibraryCodeFromMemory(data, size);
  const LibraryCode again = ReadLibraryCodeFromMemory(data, size);
  if (again.exports.names != code.exports.names || again.verdicts.size() != code.verdicts.size())
    Fail("same bytes, same verdicts");
  for (std::size_t i = 0; i < code.verdicts.size(); ++i)
    if (!SameVerdict(code.verdicts[i], again.verdicts[i])) Fail("same bytes, same verdicts");

  const ExportReadResult exports = ReadExportNameListWithAddressesFromMemory(data, size);
  if (exports.status != code.exports.status || exports.names != code.exports.names ||
      exports.addresses != code.exports.addresses)
    Fail("the exports are the export reader's, with their addresses");
  if (code.verdicts.size() != code.exports.names.size()) Fail("one verdict per name");

  std::uint32_t directory = 0;
  std::uint32_t directoryBytes = 0;
  const bool hasDirectory = ExportDirectoryRange(data, size, directory, directoryBytes);
  for (std::size_t i = 0; i < code.verdicts.size(); ++i) {
    CheckForm(code.verdicts[i]);
    if (!hasDirectory || i >= code.exports.addresses.size()) continue;
    const std::uint64_t address = code.exports.addresses[i];
    if (address != 0 && address >= directory && address < static_cast<std::uint64_t>(directory) + directoryBytes &&
        code.verdicts[i].kind != CodeVerdictKind::Unknown)
      Fail("a forwarder is unknown in memory");
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckCodeReaderOn(data, size);
  return 0;
}
