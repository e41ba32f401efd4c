#include "cli.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "decls_writer.h"
#include "export_reader.h"
#include "path_rules.h"
#include "system_error_text.h"
#include "usage_text.h"

#ifndef QUARV_VERSION
#define QUARV_VERSION "0.0.0"
#endif

namespace {

struct CliRequest {
  bool help = false, version = false, list = false;
  bool hasOutput = false, hasPrefix = false;
  std::string library, output, prefix;
  int libraryCount = 0;
};

// Fills `request`; false with a message in `problem` when the line is wrong.
bool ParseArguments(const std::vector<std::string>& args, CliRequest& request, std::string& problem) {
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue = !optionsEnded && (arg == "-o" || arg == "--prefix");
    if (takesValue && i + 1 >= args.size()) {
      problem = "option " + arg + " needs a value";
      return false;
    }
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      request.library = arg;
      ++request.libraryCount;
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      request.help = true;
    } else if (arg == "--version") {
      request.version = true;
    } else if (arg == "--list") {
      request.list = true;
    } else if (arg == "-o") {
      if (request.hasOutput) { problem = "-o given twice"; return false; }
      request.hasOutput = true;
      request.output = args[++i];
    } else if (arg == "--prefix") {
      if (request.hasPrefix) { problem = "--prefix given twice"; return false; }
      request.hasPrefix = true;
      request.prefix = args[++i];
    } else {
      problem = "unknown option " + arg;
      return false;
    }
  }
  if (request.help || request.version) return true;
  if (request.libraryCount != 1) {
    problem = request.libraryCount == 0 ? "no library given" : "more than one library given";
    return false;
  }
  if (request.list && (request.hasOutput || request.hasPrefix)) {
    problem = "--list takes no -o or --prefix";
    return false;
  }
  return true;
}

int Fail(std::FILE* err, const std::string& message) {
  std::fprintf(err, "quarv-decls: %s\n", message.c_str());
  return ExitFailure;
}

bool PutBytes(std::FILE* out, const std::string& bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

// Says why a library gives nothing, and whether that is a failure: a list
// may be empty for a library that exports nothing by name; declarations may
// not.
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

// What the names become while they are read: lines gathered in `text`, which
// goes out to `stream` (when there is one) whenever it holds a block, so that
// standard output takes few large writes and nothing waits for the whole list.
constexpr std::size_t OutputBlockSize = 64 * 1024;

struct NameLines {
  bool declarations = false;  // otherwise the list: one name per line
  std::string libraryPath, prefix;
  std::FILE* stream = nullptr;
  std::string text;
  std::uint64_t row = 0;
  bool failed = false;
};

// The lines go to `stream` in blocks as they come.
void StreamTo(NameLines& lines, std::FILE* stream) {
  lines.stream = stream;
  lines.text.reserve(OutputBlockSize + 4096);
}

bool PutText(NameLines& lines) {
  if (lines.stream != nullptr && !lines.text.empty()) {
    lines.failed = lines.failed || !PutBytes(lines.stream, lines.text);
    lines.text.clear();
  }
  return !lines.failed;
}

void TakeName(void* context, std::string_view name) {
  NameLines& lines = *static_cast<NameLines*>(context);
  if (!lines.declarations) {
    lines.text += name;
    lines.text += '\n';
  } else {
    // The header comes with the first name: a library without names gives
    // no file at all.
    if (lines.row == 0) AppendHeaderLine(lines.text, lines.libraryPath);
    AppendUneditedDeclarationLine(lines.text, lines.prefix, lines.row, name);
  }
  ++lines.row;
  if (lines.stream != nullptr && lines.text.size() >= OutputBlockSize) PutText(lines);
}

int ListNames(const std::string& library, std::FILE* out, std::FILE* err) {
  NameLines lines;
  StreamTo(lines, out);
  const ExportReadResult result = StreamExportNames(library, TakeName, &lines);
  if (TellWhyNothing(library, result, false, err)) return ExitFailure;
  if (!PutText(lines) || std::fflush(out) != 0) return Fail(err, "cannot write to standard output");
  return ExitSuccess;
}

// The file the window saves for the library when nothing is edited, line by
// line as the names are read.
int WriteDeclarations(const CliRequest& request, std::FILE* out, std::FILE* err) {
  NameLines lines;
  lines.declarations = true;
  lines.libraryPath = LibraryPathForRules(request.library);
  lines.prefix = request.hasPrefix ? request.prefix : DeriveDefaultPrefix(DeriveLibraryBaseName(lines.libraryPath));
  const std::string outputPath = request.hasOutput ? request.output : DeriveDefaultOutputName(lines.libraryPath);
  const bool toStandardOutput = outputPath == "-";
  // A file is written whole, in one go: it is complete or not there.
  if (toStandardOutput) StreamTo(lines, out);
  const ExportReadResult result = StreamExportNames(request.library, TakeName, &lines);
  if (TellWhyNothing(request.library, result, true, err)) return ExitFailure;

  if (toStandardOutput) {
    if (!PutText(lines) || std::fflush(out) != 0) return Fail(err, "cannot write to standard output");
    return ExitSuccess;
  }
  const FileWriteResult written = WriteWholeFile(outputPath, lines.text);
  if (!written.written) return Fail(err, "cannot write " + outputPath + ": " + written.reason);
  return ExitSuccess;
}

}  // namespace

std::string LibraryPathForRules(const std::string& path) {
  std::string rulesPath = path;
  std::replace(rulesPath.begin(), rulesPath.end(), '/', '\\');
  return rulesPath;
}

int RunQuarvDecls(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  CliRequest request;
  std::string problem;
  if (!ParseArguments(args, request, problem)) {
    std::fprintf(err, "quarv-decls: %s\n%s", problem.c_str(), UsageText);
    return ExitUsage;
  }
  if (request.help) {
    std::fputs(UsageText, out);
    return std::fflush(out) == 0 ? ExitSuccess : ExitFailure;
  }
  if (request.version) {
    std::fputs("quarv-decls " QUARV_VERSION "\n", out);
    return std::fflush(out) == 0 ? ExitSuccess : ExitFailure;
  }
  if (request.list) return ListNames(request.library, out, err);
  return WriteDeclarations(request, out, err);
}
