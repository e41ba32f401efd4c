#include "messages.h"

#include "cli.h"
#include "system_error_text.h"

int Fail(std::FILE* err, const std::string& message) {
  std::fprintf(err, "quarv-decls: %s\n", message.c_str());
  return ExitFailure;
}

void Tell(std::FILE* err, const std::string& message) { Fail(err, message); }

bool TellWhyNothing(const std::string& library, const ExportReadResult& result, bool needNames, std::FILE* err) {
  std::string reason;
  switch (result.status) {
    case ExportReadStatus::Ok:
      return false;
    case ExportReadStatus::CannotOpen:
      reason = ExportReadStatusText(result.status);
      if (result.systemError != 0) reason += ": " + SystemErrorText(result.systemError);
      break;
    case ExportReadStatus::NoExportTable:
    case ExportReadStatus::NoNamedExports:
      if (!needNames) return false;
      reason = "nothing to declare: " + ExportReadReason(result);
      break;
    default:
      reason = ExportReadReason(result);
  }
  Fail(err, library + ": " + reason);
  return true;
}

std::string LineOf(const std::string& file, std::size_t index) { return file + ":" + std::to_string(index + 1); }

int FailWrite(std::FILE* err, const std::string& path, const FileWriteResult& result) {
  switch (result.refusal) {
    case WriteRefusal::IsLibrary:
      return Fail(err, "not written: " + path + " is the library being read");
    case WriteRefusal::NotDeclarationsFile:
      return Fail(err, "not written: " + path + " is not a declarations file (" + result.detail + ")");
    case WriteRefusal::Changed:
      return Fail(err, "not written: " + path + " changed since it was read");
    case WriteRefusal::None:
      break;
  }
  return Fail(err, "cannot write " + path + ": " + result.reason);
}
