#include "cli.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "decls_reader.h"
#include "decls_update.h"
#include "decls_writer.h"
#include "export_reader.h"
#include "file_replacer.h"
#include "name_lines.h"
#include "path_rules.h"
#include "system_error_text.h"
#include "undecorate.h"
#include "usage_text.h"

#ifndef QUARV_VERSION
#define QUARV_VERSION "0.0.0"
#endif

namespace {

enum class CliMode { Declarations, List, Update, Check };

struct CliRequest {
  bool help = false, version = false;
  CliMode mode = CliMode::Declarations;
  int modes = 0;  // how many of --list, --update and --check were given
  bool hasOutput = false, hasFolder = false, hasPrefix = false, undecorate = false, addNew = false;
  std::string output, folder, prefix, declarationsFile;
  std::vector<std::string> libraries;
};

// Takes the value of option `arg` into `value`; false when it came before.
bool TakeValue(const std::string& arg, const std::string& given, bool& has, std::string& value,
               std::string& problem) {
  if (has) {
    problem = arg + " given twice";
    return false;
  }
  has = true;
  value = given;
  return true;
}

// What goes with what; empty when the request makes sense.
std::string Mismatch(const CliRequest& request) {
  const bool declarationOptions = request.hasPrefix || request.undecorate;
  if (request.modes > 1) return "--list, --update and --check go one at a time";
  if (request.libraries.empty()) return "no library given";
  switch (request.mode) {
    case CliMode::List:
      if (request.hasOutput || request.hasFolder || declarationOptions || request.addNew)
        return "--list takes no -o, -d, --prefix, --undecorate or --add-new";
      return {};
    case CliMode::Update:
      if (request.libraries.size() != 1) return "--update takes one library";
      if (request.hasOutput || request.hasFolder) return "--update writes FILE itself: no -o or -d";
      if (declarationOptions && !request.addNew) return "--prefix and --undecorate go with --add-new in an update";
      return {};
    case CliMode::Check:
      if (request.libraries.size() != 1) return "--check takes one library";
      if (request.hasOutput || request.hasFolder || declarationOptions || request.addNew)
        return "--check takes FILE and LIBRARY only";
      return {};
    case CliMode::Declarations:
      if (request.addNew) return "--add-new goes with --update";
      if (request.hasOutput && request.hasFolder) return "-o and -d go one at a time";
      if (request.hasOutput && request.libraries.size() > 1) return "-o takes one library; -d FOLDER takes many";
      return {};
  }
  return {};
}

// Fills `request`; false with a message in `problem` when the line is wrong.
bool ParseArguments(const std::vector<std::string>& args, CliRequest& request, std::string& problem) {
  bool optionsEnded = false;
  bool hasDeclarationsFile = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool takesValue = !optionsEnded && (arg == "-o" || arg == "-d" || arg == "--prefix" ||
                                              arg == "--update" || arg == "--check");
    if (takesValue && i + 1 >= args.size()) {
      problem = "option " + arg + " needs a value";
      return false;
    }
    bool taken = true;
    if (optionsEnded || arg == "-" || arg.empty() || arg[0] != '-') {
      request.libraries.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      request.help = true;
    } else if (arg == "--version") {
      request.version = true;
    } else if (arg == "--list") {
      request.mode = CliMode::List;
      ++request.modes;
    } else if (arg == "--undecorate") {
      request.undecorate = true;
    } else if (arg == "--add-new") {
      request.addNew = true;
    } else if (arg == "-o") {
      taken = TakeValue(arg, args[++i], request.hasOutput, request.output, problem);
    } else if (arg == "-d") {
      taken = TakeValue(arg, args[++i], request.hasFolder, request.folder, problem);
    } else if (arg == "--prefix") {
      taken = TakeValue(arg, args[++i], request.hasPrefix, request.prefix, problem);
    } else if (arg == "--update" || arg == "--check") {
      request.mode = arg == "--update" ? CliMode::Update : CliMode::Check;
      ++request.modes;
      taken = TakeValue("--update or --check", args[++i], hasDeclarationsFile, request.declarationsFile, problem);
    } else {
      problem = "unknown option " + arg;
      return false;
    }
    if (!taken) return false;
  }
  if (request.help || request.version) return true;
  problem = Mismatch(request);
  return problem.empty();
}

int Fail(std::FILE* err, const std::string& message) {
  std::fprintf(err, "quarv-decls: %s\n", message.c_str());
  return ExitFailure;
}

// A note on standard error that is not a failure of its own.
void Tell(std::FILE* err, const std::string& message) { Fail(err, message); }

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

// Each library's names; of several, each one's under a line naming it.
int ListNames(const std::vector<std::string>& libraries, std::FILE* out, std::FILE* err) {
  int exitCode = ExitSuccess;
  for (const std::string& library : libraries) {
    NameLines lines;
    StreamTo(lines, out);
    if (libraries.size() > 1) lines.heading = "\n" + library + ":\n";
    const ExportReadResult result = StreamExportNames(library, TakeListedName, &lines);
    if (TellWhyNothing(library, result, false, err)) {
      exitCode = ExitFailure;
      continue;
    }
    PutHeading(lines);
    if (!PutText(lines) || std::fflush(out) != 0) return Fail(err, "cannot write to standard output");
  }
  return exitCode;
}

// `name` inside `folder`.
std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/' || folder.back() == '\\') return folder + name;
#ifdef _WIN32
  return folder + "\\" + name;
#else
  return folder + "/" + name;
#endif
}

std::string PrefixFor(const CliRequest& request, const std::string& libraryPath) {
  return request.hasPrefix ? request.prefix : DeriveDefaultPrefix(DeriveLibraryBaseName(libraryPath));
}

// The file the window saves for the library when nothing is edited, line by
// line as the names are read; with --undecorate the names are read first,
// since whether a name is undecorated depends on the others.
int WriteDeclarations(const CliRequest& request, const std::string& library, const std::string& outputPath,
                      std::FILE* out, std::FILE* err) {
  NameLines lines;
  lines.libraryPath = LibraryPathForRules(library);
  lines.prefix = PrefixFor(request, lines.libraryPath);
  const bool toStandardOutput = outputPath == "-";
  // A file is written whole, in one go: it is complete or not there.
  if (toStandardOutput) StreamTo(lines, out);
  ExportReadResult result;
  if (!request.undecorate) {
    result = StreamExportNames(library, TakeDeclaredName, &lines);
  } else {
    result = ReadExportNameList(library);
    const std::vector<UndecoratedDeclaration> undecorated = UndecorateExports(result.names, lines.prefix);
    if (!result.names.empty()) AppendHeaderLine(lines.text, lines.libraryPath);
    for (std::size_t row = 0; row < result.names.size(); ++row) {
      AppendDefaultDeclarationLine(lines.text, lines.prefix, row, result.names[row], undecorated[row]);
      LineDone(lines);
    }
  }
  if (TellWhyNothing(library, result, true, err)) return ExitFailure;

  if (toStandardOutput) {
    if (!PutText(lines) || std::fflush(out) != 0) return Fail(err, "cannot write to standard output");
    return ExitSuccess;
  }
  const FileWriteResult written = WriteWholeFile(outputPath, lines.text);
  if (!written.written) return Fail(err, "cannot write " + outputPath + ": " + written.reason);
  return ExitSuccess;
}

// Each library's default file, each as a call for it alone writes it; one
// that fails does not stop the others.
int WriteAllDeclarations(const CliRequest& request, std::FILE* out, std::FILE* err) {
  if (request.hasOutput) return WriteDeclarations(request, request.libraries[0], request.output, out, err);
  int exitCode = ExitSuccess;
  // Two libraries of one base name would share a file: the second is not
  // written over the first. Windows names are the same in either case.
  std::unordered_map<std::string, std::string> written;  // the library of each output path
  for (const std::string& library : request.libraries) {
    const std::string outputPath = InFolder(request.folder, DeriveDefaultOutputName(LibraryPathForRules(library)));
#ifdef _WIN32
    const std::string key = LowerBytes(outputPath);
#else
    const std::string key = outputPath;
#endif
    const auto same = written.find(key);
    if (same != written.end() && same->second != library) {
      exitCode = Fail(err, library + ": not written: " + outputPath + " holds the declarations of " + same->second);
      continue;
    }
    if (WriteDeclarations(request, library, outputPath, out, err) != ExitSuccess) {
      exitCode = ExitFailure;
      continue;
    }
    written.emplace(key, library);
  }
  return exitCode;
}

// "FILE:N" for line index `index`, as compilers name a line.
std::string LineOf(const std::string& file, std::size_t index) { return file + ":" + std::to_string(index + 1); }

// The declarations file and the library's names, or the one line that says
// why not.
struct UpkeepInput {
  DeclsFile file;
  std::string bytes;
  std::vector<std::string> names;
};

bool ReadUpkeepInput(const CliRequest& request, bool needNames, UpkeepInput& input, std::FILE* err) {
  const std::string& path = request.declarationsFile;
  FileReadResult read = ReadWholeFile(path);
  if (!read.read) {
    Fail(err, "cannot read " + path + ": " + read.reason);
    return false;
  }
  input.bytes = std::move(read.bytes);
  input.file = ReadDeclarationsText(input.bytes);
  if (!LooksLikeDeclarationsFile(input.file)) {
    Fail(err, path + ": not a declarations file: " +
                  (input.file.holdsNul ? "it holds a NUL byte" : "no line is a .lib header or a declaration"));
    return false;
  }
  const std::string& library = request.libraries[0];
  ExportReadResult result = ReadExportNameList(library);
  if (TellWhyNothing(library, result, needNames, err)) return false;
  input.names = std::move(result.names);
  return true;
}

int UpdateDeclarationsFile(const CliRequest& request, std::FILE* err) {
  UpkeepInput input;
  if (!ReadUpkeepInput(request, true, input, err)) return ExitFailure;
  const std::string& path = request.declarationsFile;
  const std::string& library = request.libraries[0];
  const std::string libraryPath = LibraryPathForRules(library);
  DeclsUpdateOptions options;
  options.addNew = request.addNew;
  options.undecorate = request.undecorate;
  options.prefix = PrefixFor(request, libraryPath);
  const DeclsUpdate update = UpdateDeclarations(input.file, libraryPath, input.names, options);

  // Only a changed file is written: a build that depends on it does not run
  // again for nothing.
  if (update.text != input.bytes) {
    const FileWriteResult written = ReplaceFileWhole(path, update.text);
    if (!written.written) return Fail(err, "cannot write " + path + ": " + written.reason);
  }
  if (update.headerChanged) Tell(err, path + ": the header now names \"" + PathFilePart(libraryPath) + "\"");
  // The lines kept unread and those removed, in the file's order.
  for (std::size_t index = 0; index < input.file.lines.size(); ++index) {
    const DeclsLine& line = input.file.lines[index];
    if (line.kind == DeclsLineKind::Unreadable) {
      Tell(err, LineOf(path, index) + ": kept as it is, not a line this tool can read: " + line.text);
    } else if (std::binary_search(update.removedLines.begin(), update.removedLines.end(), index)) {
      Tell(err, LineOf(path, index) + ": removed, as " + library + " no longer exports \"" + line.exportName +
                    "\": " + line.text);
    }
  }
  if (request.addNew) {
    for (const std::string& line : update.addedLines) Tell(err, path + ": added " + line);
  } else {
    for (const std::string& name : update.undeclaredExports)
      Tell(err, path + ": not declared: \"" + name + "\", which " + library + " exports (--add-new adds it)");
  }
  return ExitSuccess;
}

int CheckDeclarationsFile(const CliRequest& request, std::FILE* err) {
  UpkeepInput input;
  if (!ReadUpkeepInput(request, false, input, err)) return ExitFailure;
  const std::string& path = request.declarationsFile;
  const std::string& library = request.libraries[0];
  const DeclsCheck check = CheckDeclarations(input.file, LibraryPathForRules(library), input.names);
  if (!check.headerFound) {
    Tell(err, path + ": no header line .lib \"" + check.libraryFile + "\"");
  } else if (check.headerFile != check.libraryFile) {
    Tell(err, path + ": the header names \"" + check.headerFile + "\", not \"" + check.libraryFile + "\"");
  }
  for (std::size_t index = 0; index < input.file.lines.size(); ++index) {
    const DeclsLine& line = input.file.lines[index];
    if (line.kind == DeclsLineKind::Unreadable) {
      Tell(err, LineOf(path, index) + ": not checked, not a line this tool can read: " + line.text);
    } else if (std::binary_search(check.missingLines.begin(), check.missingLines.end(), index)) {
      Tell(err, LineOf(path, index) + ": " + library + " does not export \"" + line.exportName + "\": " + line.text);
    }
  }
  return CheckPassed(check) ? ExitSuccess : ExitFailure;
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
  switch (request.mode) {
    case CliMode::List:
      return ListNames(request.libraries, out, err);
    case CliMode::Update:
      return UpdateDeclarationsFile(request, err);
    case CliMode::Check:
      return CheckDeclarationsFile(request, err);
    case CliMode::Declarations:
      break;
  }
  return WriteAllDeclarations(request, out, err);
}
