// What --update and --check take, and what --update writes.
//
// - FILE must be named *.decls, be a regular file, not look like UTF-16
//   text, and hold no NUL byte and no "MZ" at its start: whatever else it
//   is, it is no declarations file this tool reads, and FILE and LIBRARY
//   swapped harms nothing. It has at most one header line, and no
//   declaration before it.
// - --update holds FILE's update lock from before it reads FILE until FILE
//   is replaced, so two runs on one file take turns. FILE is replaced only
//   if it still holds exactly the bytes that were read, and only with a
//   header naming the library's file: one naming another file is moved to
//   the library only with --retarget. A library that exports none of the
//   exports FILE declares is another one, with or without --retarget:
//   nothing is written. Added lines take the prefix FILE's lines share,
//   unless --prefix is given.
// - --check holds the same lock while it reads FILE: it reads the file an
//   update leaves, and its reading never holds a file open that an update
//   is replacing (Windows refuses to replace a file another program has
//   open). It fails on a line it cannot read, which may be a declaration
//   mistyped. With --header it holds each declaration against the
//   prototype of its function too; with --from-code, against what its
//   function's code takes off the stack.
// - With --from-code an update gives an untyped line the code's count, and
//   only where it differs, so that every other line stays byte for byte.
// - Every line and name quoted from FILE or the library is cut as Excerpt
//   cuts it.
#include "update_and_check.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "code_check.h"
#include "decls_reader.h"
#include "decls_writer.h"
#include "exit_status.h"
#include "file_replacer.h"
#include "header_check.h"
#include "library_names.h"
#include "messages.h"
#include "not_text.h"
#include "path_rules.h"
#include "update_report.h"
#include "whole_file_reader.h"

namespace {

// "FILE:1 and FILE:4", "FILE:1, FILE:4 and FILE:7".
std::string LinesOf(const std::string& path, const std::vector<std::size_t>& indexes) {
  std::string text;
  for (std::size_t i = 0; i < indexes.size(); ++i) {
    if (i > 0) text += i + 1 == indexes.size() ? " and " : ", ";
    text += LineOf(path, indexes[i]);
  }
  return text;
}

// Whether FILE's name is one of a declarations file; asked before anything
// else, since the name alone tells a README or a library apart.
bool TakesFileName(const std::string& path, std::FILE* err) {
  if (HasDeclarationsFileName(path)) return true;
  Fail(err, path + ": not a declarations file: its name does not end in .decls");
  return false;
}

// FILE's bytes and lines when it is a declarations file to work on; false
// after saying why not.
bool ReadDeclarationsFileOf(const CliRequest& request, std::string& bytes, DeclsFile& file, std::FILE* err) {
  const std::string& path = request.declarationsFile;
  FileReadResult read = ReadWholeFile(path, DeclarationsFileLimit);
  if (!read.read) {
    Fail(err, "cannot read " + path + ": " + read.reason);
    return false;
  }
  bytes = std::move(read.bytes);
  file = ReadDeclarationsText(bytes);
  const DeclsFileVerdict verdict = JudgeDeclarationsFile(file);
  switch (verdict.refusal) {
    case DeclsRefusal::None:
      return true;
    case DeclsRefusal::Utf16Text:
      Fail(err, "cannot read " + path + ": " + std::string(Utf16TextRefusal));
      break;
    case DeclsRefusal::HoldsNul:
      Fail(err, path + ": not a declarations file: " + std::string(NulByteRefusal));
      break;
    case DeclsRefusal::StartsWithMz:
      Fail(err, path + ": not a declarations file: " + std::string(ProgramRefusal));
      break;
    case DeclsRefusal::NothingReadable:
      Fail(err, path + ": not a declarations file: no line is a .lib header or a declaration");
      break;
    case DeclsRefusal::SeveralHeaders:
      Fail(err, path + ": more than one header line, at " + LinesOf(path, verdict.lines) +
                    ": a declarations file declares one library");
      break;
    case DeclsRefusal::HeaderAfterDeclaration:
      Fail(err, LineOf(path, verdict.lines[0]) + ": the header line comes after the declaration at " +
                    LineOf(path, verdict.lines[1]) + ": it must come before every declaration");
      break;
  }
  return false;
}

// The library's names (those read with the run's header, when it has one),
// with their addresses when `addresses` is given, and of an import library
// what it states of them; or false after saying why there are none to work
// with. `updating`: the file will be written, so its header must be able to
// name the library.
bool ReadNamesOfLibrary(const RunHeader& header, const std::string& library, bool updating, LibraryToMatch& match,
                        std::FILE* err, std::vector<std::uint32_t>* addresses = nullptr) {
  LibraryNames read = NamesOfRunLibrary(header, library, addresses != nullptr);
  // A header line must name the library: a DLL's file, whether or not it
  // can be read, or the one DLL an import library names. A check needs
  // that one file.
  if (updating && !read.importLibrary && TellWhyNotDeclarable(library, err)) return false;
  if (TellWhyNoNames(library, read, updating, err)) return false;
  const bool oneFile = !read.importLibrary || read.imports.dllNames.size() == 1;
  if (read.importLibrary && (updating || !oneFile) && TellWhyNoDeclarations(library, read, err)) return false;
  const std::string ordinals = OrdinalOnlyNote(library, read);
  if (!ordinals.empty()) Tell(err, ordinals);
  match.libraryPath = read.rulesPath;
  match.statedStackSizes = StatedStackSizes(read);
  for (std::size_t row = 0; row < read.exports.names.size(); ++row)
    if (IsDataImport(read, row)) match.dataImports.insert(read.exports.names[row]);
  match.names = std::move(read.exports.names);
  if (addresses != nullptr) *addresses = std::move(read.exports.addresses);
  return true;
}

// Whether every declaration calls what an import library states of its
// export: no line for an import of data, and 4 bytes per parameter where the
// stdcall symbol states its stack size; after naming each line that does
// not. A DLL states neither.
bool CheckAgainstImports(const std::string& path, const std::string& library, const DeclsFile& file,
                         const LibraryToMatch& match, std::FILE* err) {
  if (match.dataImports.empty() && match.statedStackSizes.empty()) return true;
  std::unordered_map<std::string_view, std::uint32_t> stated;  // of each export name, the first
  for (std::size_t row = 0; row < match.names.size() && row < match.statedStackSizes.size(); ++row)
    if (match.statedStackSizes[row]) stated.try_emplace(match.names[row], *match.statedStackSizes[row]);
  bool passed = true;
  for (std::size_t index = 0; index < file.lines.size(); ++index) {
    const DeclsLine& line = file.lines[index];
    if (line.kind != DeclsLineKind::Declaration) continue;
    std::string reason;
    const auto bytes = stated.find(line.exportName);
    if (match.dataImports.count(line.exportName) != 0) {
      reason = ImportDataReason(library) + ": " + CallIntoData;
    } else if (bytes != stated.end()) {
      const std::size_t count = DeclaredParameterTexts(SignatureOf(line)).size();
      if (count * StackSlotBytes != bytes->second)
        reason = DeclaredParameters(static_cast<std::uint32_t>(count)) + ", but " + library + " states @" +
                 std::to_string(bytes->second);
    }
    if (reason.empty()) continue;
    passed = false;
    Tell(err, LineOf(path, index) + ": " + Excerpt(line.text) + ": " + reason);
  }
  return passed;
}

// Whether the header, if there is one, names the library's file or is to
// be moved to it; false after saying why nothing is written.
bool HeaderFitsOrRetargets(const std::string& path, const CliRequest& request, PlannedUpdate& plan, std::FILE* err) {
  const std::string& libraryPath = plan.library.libraryPath;
  if (request.retarget || !HeaderNamesAnotherLibrary(plan.file, libraryPath)) return true;
  const std::string& named = plan.file.lines[HeaderLineIndex(plan.file)].libraryFile;
  const std::string libraryFile = PathFilePart(libraryPath);
  Fail(err, path + ": the header names " + Quoted(named) + ", not \"" + libraryFile +
                "\": nothing written (with --retarget, the header names \"" + libraryFile + "\")");
  return false;
}

// Whether the library exports at least one of the exports FILE declares, if
// it declares any; false after saying that it is another library.
bool LibraryExportsWhatIsDeclared(const std::string& path, const std::string& library, const PlannedUpdate& plan,
                                  std::FILE* err) {
  const DeclaredExportsFound found = FindDeclaredExports(plan.file, plan.library.names);
  if (!ExportsNoneDeclared(found)) return true;
  const std::string what = found.declared == 1 ? " does not export the one export "
                                               : " exports none of the " + std::to_string(found.declared) + " exports ";
  Fail(err, path + ": " + library + what + path + " declares: nothing written");
  return false;
}

// The prefix of the lines an update adds: --prefix, or the one FILE's lines
// share, or the library's default.
std::string AddedLinesPrefix(const CliRequest& request, const DeclsFile& file, const std::string& libraryPath) {
  std::string shared;
  if (!request.hasPrefix && SharedPrefixOf(file, shared)) return shared;
  return PrefixFor(request, libraryPath);
}

bool PlanLockedUpdate(const CliRequest& request, PlannedUpdate& plan, std::FILE* err) {
  const std::string& path = request.declarationsFile;
  const std::string& library = request.libraries[0];
  if (!ReadDeclarationsFileOf(request, plan.bytes, plan.file, err)) return false;
  std::vector<std::uint32_t> addresses;  // only undecorating tells twins by them
  if (request.fromCode) {
    plan.code = ReadLibraryCode(library);
    if (TellNoCodeInImportLibrary(library, plan.code, err) || TellWhyNotDeclarable(library, err)) return false;
    if (TellWhyNothing(library, plan.code.exports, true, err)) return false;
    plan.library.names = plan.code.exports.names;
    plan.library.libraryPath = LibraryPathForRules(library);
    if (request.undecorate) addresses = plan.code.exports.addresses;
  } else if (!ReadNamesOfLibrary(plan.header, library, true, plan.library, err,
                                 request.undecorate ? &addresses : nullptr)) {
    return false;
  }
  if (!HeaderFitsOrRetargets(path, request, plan, err)) return false;
  if (!LibraryExportsWhatIsDeclared(path, library, plan, err)) return false;
  const std::string& libraryPath = plan.library.libraryPath;
  plan.typing = TypeLibraryExports(plan.header, plan.library.names, plan.library.statedStackSizes);
  DeclsUpdateOptions options;
  options.addNew = request.addNew;
  options.undecorate = request.undecorate;
  options.prefix = AddedLinesPrefix(request, plan.file, libraryPath);
  options.typed = plan.typing.signatures;
  // Where the header does not type an import, its stated stack size does.
  for (std::size_t row = 0; row < plan.library.statedStackSizes.size(); ++row) {
    DeclarationSignature stated;
    if (StatedSignature(plan.library.statedStackSizes[row], stated))
      options.typed.try_emplace(plan.library.names[row], stated);
  }
  options.macroNames = plan.typing.macroNames;
  options.notFunctions = plan.typing.variables;
  options.notFunctions.insert(plan.library.dataImports.begin(), plan.library.dataImports.end());
  if (request.fromCode)
    plan.fromCode = TypeUpdateFromCode(library, plan.code, plan.header, plan.typing, options.typed,
                                       options.notFunctions);
  plan.update = UpdateDeclarations(plan.file, libraryPath, plan.library.names, addresses, options);
  return true;
}

// Writes the planned content over FILE; the replacement itself refuses a
// FILE that changed since it was read (the lock keeps other updates out, not
// other programs). The exit status, after saying why not.
int ReplaceUnlessChanged(const CliRequest& request, const PlannedUpdate& plan, std::FILE* err) {
  const std::string& path = request.declarationsFile;
  FileReplacement replacement;
  replacement.path = path;
  replacement.bytes = plan.update.text;
  replacement.inputs = {LibraryInput(request.libraries[0])};
  replacement.checkOldBytes = true;
  replacement.expectedOldBytes = plan.bytes;
  const FileWriteResult written = ReplaceFileWhole(replacement);
  if (!written.written) return FailWrite(err, path, written);
  return ExitSuccess;
}

// The library a check holds FILE against: its names, or with --from-code
// its code and the names in it; false after saying why there are none.
bool ReadLibraryToCheck(const CliRequest& request, const RunHeader& header, LibraryToMatch& match, LibraryCode& code,
                        std::FILE* err) {
  const std::string& library = request.libraries[0];
  if (!request.fromCode) return ReadNamesOfLibrary(header, library, false, match, err);
  code = ReadLibraryCode(library);
  if (TellNoCodeInImportLibrary(library, code, err)) return false;
  if (TellWhyNothing(library, code.exports, false, err)) return false;
  match.names = code.exports.names;
  match.libraryPath = LibraryPathForRules(library);
  return true;
}

// What the check found of FILE's header and of each of its lines: lines it
// cannot read, declarations of exports the library lacks, names declared
// again.
void TellCheckedLines(const std::string& path, const std::string& library, const DeclsFile& file,
                      const DeclsCheck& check, std::FILE* err) {
  if (!check.headerFound) {
    Tell(err, path + ": no header line .lib \"" + check.libraryFile + "\"");
  } else if (!check.headerMatches) {
    Tell(err, path + ": the header names " + Quoted(check.headerFile) + ", not \"" + check.libraryFile + "\"");
  }
  std::size_t repeated = 0;  // the next of check.repeatedNames, which go in line order
  for (std::size_t index = 0; index < file.lines.size(); ++index) {
    const DeclsLine& line = file.lines[index];
    if (line.kind == DeclsLineKind::Unreadable) {
      Tell(err, LineOf(path, index) + ": cannot be read as a declaration: " + Excerpt(line.text));
      continue;
    }
    if (std::binary_search(check.missingLines.begin(), check.missingLines.end(), index))
      Tell(err, LineOf(path, index) + ": " + library + " does not export " + Quoted(line.exportName) + ": " +
                    Excerpt(line.text));
    if (repeated < check.repeatedNames.size() && check.repeatedNames[repeated].line == index) {
      Tell(err, LineOf(path, index) + ": the name " + Excerpt(line.declaredName) + " is declared again, after " +
                    LineOf(path, check.repeatedNames[repeated].firstLine) + ": " + Excerpt(line.text));
      ++repeated;
    }
  }
}

}  // namespace

bool PlanUpdate(const CliRequest& request, PlannedUpdate& plan, std::FILE* err) {
  const std::string& path = request.declarationsFile;
  if (!TakesFileName(path, err)) return false;
  // Read before FILE is locked: the parse takes a while, and a refused
  // header leaves nothing to lock FILE for.
  if (!ReadRunHeader(request, plan.header, err)) return false;
  plan.lock = TakeUpdateLock(path);
  if (!plan.lock.held) {
    Fail(err, "cannot read " + path + ": " + plan.lock.reason);
    return false;
  }
  if (PlanLockedUpdate(request, plan, err)) return true;
  ReleaseUpdateLock(plan.lock);
  return false;
}

int CarryOutUpdate(const CliRequest& request, PlannedUpdate& plan, std::FILE* err) {
  // Only a changed file is written: a build that depends on it does not run
  // again for nothing.
  int exitCode = ExitSuccess;
  if (plan.update.text != plan.bytes) exitCode = ReplaceUnlessChanged(request, plan, err);
  ReleaseUpdateLock(plan.lock);
  if (exitCode == ExitSuccess) TellWhatChanged(request, plan, err);
  return exitCode;
}

int UpdateDeclarationsFile(const CliRequest& request, std::FILE* err) {
  PlannedUpdate plan;
  if (!PlanUpdate(request, plan, err)) return ExitFailure;
  return CarryOutUpdate(request, plan, err);
}

int CheckDeclarationsFile(const CliRequest& request, std::FILE* err) {
  const std::string& path = request.declarationsFile;
  const std::string& library = request.libraries[0];
  if (!TakesFileName(path, err)) return ExitFailure;
  // Read before FILE is locked, as for an update.
  RunHeader header;
  if (!ReadRunHeader(request, header, err)) return ExitFailure;
  UpdateLock lock = TakeUpdateLock(path);
  if (!lock.held) return Fail(err, "cannot read " + path + ": " + lock.reason);
  std::string bytes;
  DeclsFile file;
  const bool read = ReadDeclarationsFileOf(request, bytes, file, err);
  ReleaseUpdateLock(lock);
  LibraryToMatch match;
  LibraryCode code;  // only --from-code reads the code
  if (!read || !ReadLibraryToCheck(request, header, match, code, err)) return ExitFailure;
  const DeclsCheck check = CheckDeclarations(file, match.libraryPath, match.names);
  TellCheckedLines(path, library, file, check, err);
  const bool importsPassed = CheckAgainstImports(path, library, file, match, err);
  const bool headerPassed = !header.given || CheckAgainstHeader(path, file, header, err);
  const bool codePassed = !request.fromCode || CheckAgainstCode(path, library, file, code, err);
  return CheckPassed(check) && importsPassed && headerPassed && codePassed ? ExitSuccess : ExitFailure;
}
