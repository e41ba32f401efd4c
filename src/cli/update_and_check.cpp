#include "update_and_check.h"

#include <algorithm>

#include "cli.h"
#include "decls_reader.h"
#include "decls_update.h"
#include "file_replacer.h"
#include "messages.h"
#include "path_rules.h"
#include "whole_file_reader.h"

namespace {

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

}  // namespace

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
    if (!written.written) return FailWrite(err, path, written);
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
