// Reads the names of a PE32 library's named exports straight from the file.
// No code of the library runs: the headers are read at their file offsets and
// every RVA is turned into a file offset through the section table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Why a read gave no names, for callers that tell the user.
enum class ExportReadStatus {
  Ok,          // at least one entry of the export name pointer table can be read
  CannotOpen,  // the file could not be opened or its size taken
  // No MZ or PE signature, or a magic that is neither PE32 nor PE32+; or a
  // pipe or device that gave nothing, or more than it may give (image_file.h).
  NotWindowsExecutable,
  SixtyFourBit,    // a PE32+ image: a 64-bit library
  NoExportTable,   // the export data directory entry is absent or zero
  NoNamedExports,  // NumberOfNames is 0: exports by ordinal only, or none at all
  Damaged,         // a header or table the names need is not in the file's data
};

struct ExportReadResult {
  std::vector<std::string> names;  // in name-pointer-table order, bytes unchanged
  // Only from the readers "WithAddresses", one per name: the RVA that the
  // name's ordinal picks out of the export address table, 0 when it cannot
  // be known. Two names with one address export one function.
  std::vector<std::uint32_t> addresses;
  // Why the first unknown address is unknown, as "ordinal 7 of export name
  // 2 is not below NumberOfFunctions (5)"; empty when every one was read.
  std::string addressProblem;
  ExportReadStatus status = ExportReadStatus::CannotOpen;
  int systemError = 0;              // errno / GetLastError() when status is CannotOpen
  std::uint64_t nameCount = 0;      // names read, also when they were streamed
  std::uint32_t functionCount = 0;  // NumberOfFunctions, once the export directory was read
  std::uint32_t NumberOfNames = 0;  // the export directory's count, once it was read
  // Ok: the entries of the export name pointer table that can be read, which
  // is NumberOfNames unless the table is damaged part way (see
  // DamagedPartWay). The names read are these entries' names, or none when a
  // stream was told to hand over nothing of such a table.
  std::uint64_t readableNameCount = 0;
  // NotWindowsExecutable and Damaged: which read failed and where, as
  // "export name pointer table at RVA 0x5000 is in no section of the file".
  // Ok and damaged part way: where the table stops and why, as "the export
  // name pointer table at RVA 0x2040 ends at the end of its section after 3
  // entries".
  std::string problem;
};

// Whether the name pointer table stops before entry NumberOfNames: the names
// before the damage were read (status Ok), those after it cannot be.
bool DamagedPartWay(const ExportReadResult& result);

// Opens exactly `path` (no extension is appended) and reads its export names.
ExportReadResult ReadExportNameList(const std::string& path);

// The same, with each name's address.
ExportReadResult ReadExportNameListWithAddresses(const std::string& path);

// What a stream does with a name pointer table that, as the headers already
// show before its first entry is read, its section or the file cuts short: a
// list shows the names before the damage, while a declarations file is made
// of the whole table or not at all, so that standard output never gets part
// of one.
enum class CutTable { HandOverWhatIsThere, HandOverNothing };

// Hands each name to `sink` as it is read, in table order, instead of
// collecting them: no list is built, and the bytes are valid only during the
// call. `names` stays empty; `nameCount` says how many were handed over.
using ExportNameSink = void (*)(void* context, std::string_view name);
ExportReadResult StreamExportNames(const std::string& path, ExportNameSink sink, void* context, CutTable cut);

// The same two reads of a file opened already (image_file.h), which stays
// open: a caller that must look at the first bytes before it knows which
// reader to use opens a pipe only once.
struct ImageFile;
ExportReadResult ReadExportNameListOfOpenFile(const ImageFile& file, bool withAddresses);
ExportReadResult StreamExportNamesOfOpenFile(const ImageFile& file, ExportNameSink sink, void* context, CutTable cut);

// The result for a file that could not be opened, with errno /
// GetLastError().
ExportReadResult CannotOpenResult(int systemError);

// Same walk over an image held in memory (fuzzing, tests).
ExportReadResult ReadExportNameListFromMemory(const std::uint8_t* data, std::uint64_t size);
ExportReadResult ReadExportNameListWithAddressesFromMemory(const std::uint8_t* data, std::uint64_t size);

// The list alone; empty when nothing could be read.
std::vector<std::string> ReadExportNames(const std::string& path);

// A short English text for a status, for messages.
const char* ExportReadStatusText(ExportReadStatus status);

// One English sentence on why `result` holds no names, or not all of them,
// with its problem and counts ("exports 3 functions by ordinal only; none has
// a name", "damaged: read 3 of 4 export names; the export name pointer table
// ...").
std::string ExportReadReason(const ExportReadResult& result);

// Why `result` gives nothing to declare, as both programs tell it after the
// library's path: ExportReadReason, with the system's reason for a file that
// cannot be opened, and "nothing to declare: " before the reason of a library
// that exports nothing by name ("nothing to declare: no export table: ...").
// Empty when every name was read.
std::string WhyNoNamesToDeclare(const ExportReadResult& result);
