// The export reader's texts: the status words, the sentence on why a read
// gave no names, or not all of them, and the pieces its problems are made of.
//
// No names always comes with its reason: not a Windows executable, a 64-bit
// image, no export table, no named exports (with the function count), or
// damage, whose problem names the header or table and the RVA or file
// offset that could not be read. A damaged table that still yields names is
// Ok, damaged part way.
#include <string>

#include "export_walk.h"
#include "system_error_text.h"

std::string Entries(std::uint64_t count) { return std::to_string(count) + (count == 1 ? " entry" : " entries"); }

const char* ExportReadStatusText(ExportReadStatus status) {
  switch (status) {
    case ExportReadStatus::Ok:
      return "export names read";
    case ExportReadStatus::CannotOpen:
      return "cannot open the file";
    case ExportReadStatus::NotWindowsExecutable:
      return "not a Windows executable file";
    case ExportReadStatus::SixtyFourBit:
      return "a 64-bit library";
    case ExportReadStatus::NoExportTable:
      return "no export table";
    case ExportReadStatus::NoNamedExports:
      return "no named exports";
    case ExportReadStatus::Damaged:
      return "damaged";
  }
  return "unknown status";
}

std::string ExportReadReason(const ExportReadResult& result) {
  if (DamagedPartWay(result)) {
    const std::string counts = std::to_string(result.readableNameCount) + " of " +
                               std::to_string(result.NumberOfNames) + " export names";
    const bool handedOver = result.nameCount == result.readableNameCount;
    return "damaged: " + (handedOver ? "read " + counts : counts + " can be read") + "; " + result.problem;
  }
  switch (result.status) {
    case ExportReadStatus::NotWindowsExecutable:
    case ExportReadStatus::Damaged:
      return std::string(ExportReadStatusText(result.status)) + ": " + result.problem;
    case ExportReadStatus::SixtyFourBit:
      return "a 64-bit library (PE32+): Quarv programs are 32-bit and can call only 32-bit libraries";
    case ExportReadStatus::NoExportTable:
      return "no export table: the library exports no functions";
    case ExportReadStatus::NoNamedExports:
      if (result.functionCount == 0) return "its export table lists no functions";
      return "exports " + std::to_string(result.functionCount) +
             (result.functionCount == 1 ? " function" : " functions") + " by ordinal only; none has a name";
    default:
      return ExportReadStatusText(result.status);
  }
}

std::string WhyNoNamesToDeclare(const ExportReadResult& result) {
  switch (result.status) {
    case ExportReadStatus::Ok:
      return DamagedPartWay(result) ? ExportReadReason(result) : std::string();
    case ExportReadStatus::CannotOpen:
      if (result.systemError == 0) return ExportReadStatusText(result.status);
      return std::string(ExportReadStatusText(result.status)) + ": " + SystemErrorText(result.systemError);
    case ExportReadStatus::NoExportTable:
    case ExportReadStatus::NoNamedExports:
      return "nothing to declare: " + ExportReadReason(result);
    default:
      return ExportReadReason(result);
  }
}
