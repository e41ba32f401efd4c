// Reads the names of a PE32 library's named exports straight from the file.
// No code of the library runs: the headers are read at their file offsets and
// every RVA is turned into a file offset through the section table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Why a read gave no names; kept for callers that want to tell the user.
enum class ExportReadStatus {
  Ok,                  // at least one entry of the export name pointer table was read
  CannotOpen,          // the file could not be opened or its size taken
  NotPe32,             // no MZ/PE signature, or optional-header magic is not 0x10B
  NoExportDirectory,   // export data directory absent, or its 40 bytes unreadable
  NoNamedExports,      // the directory is there, NumberOfNames is 0 or the table is unreadable
};

struct ExportReadResult {
  std::vector<std::string> names;  // in name-pointer-table order, bytes unchanged
  ExportReadStatus status = ExportReadStatus::CannotOpen;
  int systemError = 0;             // errno / GetLastError() when status is CannotOpen
};

// Opens exactly `path` (no extension is appended) and reads its export names.
ExportReadResult ReadExportNameList(const std::string& path);

// Same walk over an image held in memory (fuzzing, tests).
ExportReadResult ReadExportNameListFromMemory(const std::uint8_t* data, std::uint64_t size);

// The list alone; empty when nothing could be read.
std::vector<std::string> ReadExportNames(const std::string& path);

// A short English text for a status, for messages.
const char* ExportReadStatusText(ExportReadStatus status);
