// Replays inputs through the fuzz entry point: each file named on the command
// line, and each file of each folder named there. Besides the entry point's
// own checks, reading the same input as a file must give what reading it from
// memory gave. Exits non-zero when an input breaks a check or no input was
// found (a missing corpus must not pass as an empty one).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corpus_inputs.h"
#include "export_reader.h"
#include "export_reader_fuzz.h"

namespace fs = std::filesystem;

namespace {

// A streamed name, kept in the list `context` points to.
void KeepName(void* context, std::string_view name) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(name);
}

// Reading the input as a file, whole or streamed, gives what reading it
// from memory gave.
int CheckInput(const fs::path& input, const std::uint8_t* data, std::size_t size) {
  int failures = 0;
  const ExportReadResult fromMemory = ReadExportNameListFromMemory(data, size);
  const ExportReadResult fromFile = ReadExportNameList(input.string());
  if (fromFile.status != fromMemory.status || fromFile.names != fromMemory.names ||
      ExportReadReason(fromFile) != ExportReadReason(fromMemory)) {
    std::fprintf(stderr, "%s: read as a file (%s, %zu names) differs from read in memory (%s, %zu names)\n",
                 input.string().c_str(), ExportReadReason(fromFile).c_str(), fromFile.names.size(),
                 ExportReadReason(fromMemory).c_str(), fromMemory.names.size());
    ++failures;
  }
  // The addresses read through the file are those read in memory.
  const ExportReadResult addressesFromMemory = ReadExportNameListWithAddressesFromMemory(data, size);
  const ExportReadResult addressesFromFile = ReadExportNameListWithAddresses(input.string());
  if (addressesFromFile.addresses != addressesFromMemory.addresses ||
      addressesFromFile.addressProblem != addressesFromMemory.addressProblem) {
    std::fprintf(stderr, "%s: addresses read as a file (%s) differ from those read in memory (%s)\n",
                 input.string().c_str(), addressesFromFile.addressProblem.c_str(),
                 addressesFromMemory.addressProblem.c_str());
    ++failures;
  }
  // Streamed, the names come one by one, the same as in the list.
  std::vector<std::string> streamed;
  const ExportReadResult stream = StreamExportNames(input.string(), KeepName, &streamed, CutTable::HandOverWhatIsThere);
  if (streamed != fromFile.names || stream.nameCount != fromFile.names.size() ||
      ExportReadReason(stream) != ExportReadReason(fromFile)) {
    std::fprintf(stderr, "%s: streamed (%s, %zu names) differs from the list (%s, %zu names)\n", input.string().c_str(),
                 ExportReadReason(stream).c_str(), streamed.size(), ExportReadReason(fromFile).c_str(),
                 fromFile.names.size());
    ++failures;
  }
  // Told to hand over nothing of a table cut short, the stream gives all
  // the list's names or, for such a table, none and the same reason.
  std::vector<std::string> whole;
  const ExportReadResult wholeOnly = StreamExportNames(input.string(), KeepName, &whole, CutTable::HandOverNothing);
  const bool cutShort = DamagedPartWay(fromFile);
  if (whole != (cutShort ? std::vector<std::string>{} : fromFile.names) || DamagedPartWay(wholeOnly) != cutShort ||
      wholeOnly.problem != fromFile.problem) {
    std::fprintf(stderr, "%s: streamed whole or not at all (%s, %zu names) differs from the list (%s, %zu names)\n",
                 input.string().c_str(), ExportReadReason(wholeOnly).c_str(), whole.size(),
                 ExportReadReason(fromFile).c_str(), fromFile.names.size());
    ++failures;
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) { return ReplayInputs(argc, argv, LLVMFuzzerTestOneInput, CheckInput); }
