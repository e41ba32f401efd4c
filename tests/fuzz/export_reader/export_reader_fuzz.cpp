// Feeds arbitrary bytes to the in-memory export reader and checks what it
// gives back against properties that hold for any input, so that a wrong
// answer stops the run as surely as a bad read does:
// - the same bytes give the same result twice;
// - the status and the names agree: names only with Ok, and Ok only with names,
//   and the name count is their number;
// - the status says "not a Windows executable" or "64-bit" exactly when the
//   signatures and the PE32 magic are not where the headers put them, and
//   "64-bit" exactly when the magic there is PE32+'s;
// - a problem is named exactly for "not a Windows executable", "damaged" and
//   a table damaged part way, which is Ok with fewer entries read than
//   NumberOfNames, and then the names are those entries;
// - no name holds a NUL, and every name is found in the bytes followed by its
//   NUL (names are read, never made up or cut);
// - there are no more names than 4-byte table entries fit in the bytes, and
//   the names with their NULs are never longer than the bytes (the reader's
//   name budget);
// - reading the addresses as well changes nothing of the names, their status
//   or their problem, and gives one address per name; without being asked
//   for, none is given.
// A broken property prints which one and aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "export_reader.h"
#include "export_reader_fuzz.h"

namespace {

[[noreturn]] void Fail(const char* property) {
  std::fprintf(stderr, "export reader property broken: %s\n", property);
  std::abort();
}

std::uint32_t LittleEndianAt(const std::uint8_t* data, std::uint64_t offset, int bytes) {
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | data[offset + i];
  return value;
}

// The header checks, done afresh: "MZ" at 0, e_lfanew at 0x3C, "PE\0\0" there,
// and after the 20-byte file header the optional header's magic, which this
// gives (0 when the headers are not there).
std::uint32_t OptionalHeaderMagic(const std::uint8_t* data, std::uint64_t size) {
  if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return 0;
  const std::uint64_t ntHeaders = LittleEndianAt(data, 0x3C, 4);
  const std::uint64_t magicAt = ntHeaders + 4 + 20;
  if (magicAt + 2 > size || std::memcmp(data + ntHeaders, "PE\0\0", 4) != 0) return 0;
  return LittleEndianAt(data, magicAt, 2);
}

bool HeldWithNul(const std::uint8_t* data, std::uint64_t size, const std::string& name) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  return bytes.find(std::string_view(name.c_str(), name.size() + 1)) != std::string_view::npos;
}

}  // namespace

void CheckExportReaderOn(const std::uint8_t* data, std::uint64_t size) {
  const ExportReadResult result = ReadExportNameListFromMemory(data, size);
  const ExportReadResult again = ReadExportNameListFromMemory(data, size);
  if (again.status != result.status || again.names != result.names || again.problem != result.problem ||
      again.functionCount != result.functionCount || again.NumberOfNames != result.NumberOfNames ||
      again.readableNameCount != result.readableNameCount)
    Fail("same bytes, same result");

  if (result.status == ExportReadStatus::CannotOpen) Fail("bytes in memory are never 'cannot open'");
  if ((result.status == ExportReadStatus::Ok) != !result.names.empty()) Fail("status Ok exactly when there are names");
  if (result.nameCount != result.names.size()) Fail("the name count is the names given");
  const std::uint32_t magic = OptionalHeaderMagic(data, size);
  const bool refusedAsImage = result.status == ExportReadStatus::NotWindowsExecutable ||
                              result.status == ExportReadStatus::SixtyFourBit;
  if (refusedAsImage != (magic != 0x10B))
    Fail("refused as an image exactly when the signatures or the magic are wrong");
  if ((result.status == ExportReadStatus::SixtyFourBit) != (magic == 0x20B)) Fail("'64-bit' exactly for PE32+'s magic");
  const bool namesAProblem = result.status == ExportReadStatus::NotWindowsExecutable ||
                             result.status == ExportReadStatus::Damaged || DamagedPartWay(result);
  if (namesAProblem == result.problem.empty()) Fail("a problem is named exactly when not an executable or damaged");
  if (result.status == ExportReadStatus::Ok &&
      (result.readableNameCount > result.NumberOfNames || result.readableNameCount != result.names.size()))
    Fail("an Ok read gives the names of the entries it could read, at most NumberOfNames");
  if (result.names.size() > size / 4) Fail("no more names than table entries fit in the bytes");

  std::uint64_t nameBytes = 0;
  for (const std::string& name : result.names) {
    if (name.find('\0') != std::string::npos) Fail("no name holds a NUL");
    if (name.empty()) continue;
    nameBytes += name.size() + 1;
    if (!HeldWithNul(data, size, name)) Fail("every name is in the bytes, followed by a NUL");
  }
  if (nameBytes > size) Fail("the names with their NULs fit in the bytes");

  const ExportReadResult withAddresses = ReadExportNameListWithAddressesFromMemory(data, size);
  if (withAddresses.status != result.status || withAddresses.names != result.names ||
      withAddresses.problem != result.problem || withAddresses.readableNameCount != result.readableNameCount)
    Fail("reading the addresses changes nothing of the names");
  if (withAddresses.addresses.size() != withAddresses.names.size()) Fail("one address per name");
  if (!result.addresses.empty() || !result.addressProblem.empty()) Fail("no addresses unless asked for");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckExportReaderOn(data, size);
  return 0;
}
