#include "cli.h"

#include <algorithm>

#include "declaration_table.h"
#include "decls_writer.h"
#include "export_reader.h"
#include "path_rules.h"
#include "standalone_view.h"
#include "system_error_text.h"

#ifndef QUARV_VERSION
#define QUARV_VERSION "0.0.0"
#endif

namespace {

const char* const UsageText =
    "Usage: quarv-decls [--prefix TEXT] [-o PATH] LIBRARY\n"
    "       quarv-decls --list LIBRARY\n"
    "       quarv-decls --help | --version\n"
    "\n"
    "Writes the declarations file of a 32-bit Windows library (PE32): a header line\n"
    "naming the library, then one declaration per named export, with the default\n"
    "name, parameter list \"Int1%,Int2%\" and integer return type.\n"
    "\n"
    "  LIBRARY        the library to read; it is read as a file, never loaded\n"
    "  -o PATH        write the declarations to PATH ('-' for standard output)\n"
    "                 instead of LIBRARY's base name + .decls in the current folder\n"
    "  --prefix TEXT  put TEXT before every name (may be empty) instead of the\n"
    "                 library's base name with its first letter capitalised\n"
    "  --list         print the export names, one per line, in table order\n"
    "  --help         show this text\n"
    "  --version      show the version\n"
    "\n"
    "Exit status: 0 on success; 1 when the library cannot be read, has nothing to\n"
    "declare (the message says why) or the file cannot be written; 2 for a wrong\n"
    "command line.\n";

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

// Reads the library and says why when it has nothing to offer. A list may
// be empty for a library that exports nothing by name; declarations may not.
bool ReadLibrary(const std::string& library, bool needNames, ExportReadResult& result,
                 std::FILE* err) {
  result = ReadExportNameList(library);
  std::string reason;
  switch (result.status) {
    case ExportReadStatus::Ok:
      return true;
    case ExportReadStatus::CannotOpen:
      reason = ExportReadStatusText(result.status);
      if (result.systemError != 0) reason += ": " + SystemErrorText(result.systemError);
      break;
    case ExportReadStatus::NoExportTable:
    case ExportReadStatus::NoNamedExports:
      if (!needNames) return true;
      reason = "nothing to declare: " + ExportReadReason(result);
      break;
    default:
      reason = ExportReadReason(result);
  }
  Fail(err, library + ": " + reason);
  return false;
}

int ListNames(const std::string& library, std::FILE* out, std::FILE* err) {
  ExportReadResult result;
  if (!ReadLibrary(library, false, result, err)) return ExitFailure;
  bool written = true;
  for (const std::string& name : result.names) {
    written = written && PutBytes(out, name) && std::fputc('\n', out) != EOF;
  }
  if (!written || std::fflush(out) != 0) return Fail(err, "cannot write to standard output");
  return ExitSuccess;
}

int WriteDeclarations(const CliRequest& request, std::FILE* out, std::FILE* err) {
  ExportReadResult result;
  if (!ReadLibrary(request.library, true, result, err)) return ExitFailure;

  // The same road as the window with nothing edited: the rows, the table with
  // its defaults, row 0 shown, and the commit that a save makes.
  StandaloneView view;
  for (const std::string& name : result.names) AppendRow(view, name);
  DeclarationTable table;
  BuildDeclarationTable(table, view);
  ShowFirstRow(table, view);
  CommitAndLoad(table, view);

  const std::string libraryPath = LibraryPathForRules(request.library);
  const std::string prefix =
      request.hasPrefix ? request.prefix : DeriveDefaultPrefix(DeriveLibraryBaseName(libraryPath));
  const std::string outputPath = request.hasOutput ? request.output : DeriveDefaultOutputName(libraryPath);

  if (outputPath == "-") {
    if (!PutBytes(out, DeclarationsText(libraryPath, prefix, table, view)) || std::fflush(out) != 0)
      return Fail(err, "cannot write to standard output");
    return ExitSuccess;
  }
  const FileWriteResult written = WriteDeclarationsFile(outputPath, libraryPath, prefix, table, view);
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
