// What quarv-decls says on standard error, and how.
//
// Every line goes through Tell (Fail is Tell, then the failure exit status). There a byte
// below 0x20, or 0x7F, whether from a path, an export name or a line of a
// file, is shown as \xNN with two upper-case hex digits, so that no message
// carries a control byte to the terminal; the line end is added after that.
// Other bytes, UTF-8 among them, go out as they are. A line or a name that a
// message quotes from a file or a library is cut to QuotedTextLimit bytes
// first (Excerpt).
#include "messages.h"

#include "exit_status.h"
#include "path_rules.h"
#include "system_path.h"
#include "utf8_cut.h"

namespace {

// `text` with each control byte as \xNN.
std::string Visible(const std::string& text) {
  static const char kHexDigits[] = "0123456789ABCDEF";
  std::string visible;
  visible.reserve(text.size());
  for (const char byte : text) {
    if (!IsControlByte(byte)) {
      visible += byte;
      continue;
    }
    const unsigned char value = static_cast<unsigned char>(byte);
    visible += "\\x";
    visible += kHexDigits[value >> 4];
    visible += kHexDigits[value & 0xF];
  }
  return visible;
}

}  // namespace

std::string Excerpt(std::string_view text) {
  if (text.size() <= QuotedTextLimit) return std::string(text);
  return std::string(text.substr(0, CutBeforeCharacter(text, QuotedTextLimit))) + "\xE2\x80\xA6";  // …
}

std::string Quoted(std::string_view name) {
  std::string quoted = "\"";
  quoted += Excerpt(name);
  quoted += '"';
  return quoted;
}

void Tell(std::FILE* err, const std::string& message) {
  const std::string line = "quarv-decls: " + Visible(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), err);
}

int Fail(std::FILE* err, const std::string& message) {
  Tell(err, message);
  return ExitFailure;
}

int FailUsage(std::FILE* err, const std::string& problem) {
  Tell(err, problem);
  std::fputs("Try 'quarv-decls --help'\n", err);
  return ExitUsage;
}

bool TellWhyNothing(const std::string& library, const ExportReadResult& result, bool needNames, std::FILE* err) {
  const bool exportsNothingByName = result.status == ExportReadStatus::NoExportTable ||
                                    result.status == ExportReadStatus::NoNamedExports;
  if (exportsNothingByName && !needNames) return false;
  const std::string reason = WhyNoNamesToDeclare(result);
  if (reason.empty()) return false;
  Fail(err, library + ": " + reason);
  return true;
}

std::string WhyNotDeclarable(const std::string& library) {
  // The path rules end a file name at a quote, as that of a quoted path from
  // the open dialog: the header would name another file.
  const std::string rulesPath = LibraryPathForRules(library);
  const std::size_t separator = rulesPath.rfind('\\');
  const std::size_t fileStart = separator == std::string::npos ? 0 : separator + 1;
  if (rulesPath.find('"', fileStart) != std::string::npos)
    return "a header line cannot name a file whose name holds '\"'";
  // The header names the file in the ANSI code page, as the window writes
  // it; a character that code page lacks would make it another name. Only
  // the file part goes into the header: any folder will do.
  const std::size_t folderEnd = library.find_last_of("\\/");
  const std::string filePart = folderEnd == std::string::npos ? library : library.substr(folderEnd + 1);
  if (AnsiFormOfPath(filePart).exact) return std::string();
  return "a header line names a file in the ANSI code page, which cannot hold \"" + filePart + "\"";
}

bool TellWhyNotDeclarable(const std::string& library, std::FILE* err) {
  const std::string why = WhyNotDeclarable(library);
  if (why.empty()) return false;
  Fail(err, library + ": not written: " + why);
  return true;
}

std::string DataExportNote(const std::string& library, std::string_view exportName, bool leftOut,
                           const std::string& whyData) {
  return library + ": " + Quoted(exportName) + (leftOut ? " gets no line: " : " keeps its line, though ") + whyData +
         ": " + CallIntoData;
}

std::string LineOf(const std::string& file, std::size_t index) { return file + ":" + std::to_string(index + 1); }

int FailWrite(std::FILE* err, const std::string& path, const FileWriteResult& result) {
  switch (result.refusal) {
    case WriteRefusal::IsRunInput:
      return Fail(err, "not written: " + path + " is " + result.detail);
    case WriteRefusal::NotReplaceable:
      return Fail(err, "not written: " + path + " is not a declarations file (" + result.detail + ")");
    case WriteRefusal::Changed:
      return Fail(err, path + ": changed while being updated; nothing written");
    case WriteRefusal::None:
      break;
  }
  return Fail(err, "cannot write " + path + ": " + result.reason);
}
