#include "cli.h"

#include <algorithm>
#include <unordered_map>

#include "command_line.h"
#include "decls_writer.h"
#include "export_choice.h"
#include "export_reader.h"
#include "file_replacer.h"
#include "header_reader.h"
#include "header_types.h"
#include "messages.h"
#include "path_rules.h"
#include "streamed_output.h"
#include "undecorate.h"
#include "update_and_check.h"
#include "usage_text.h"

#ifndef QUARV_VERSION
#define QUARV_VERSION "0.0.0"
#endif

namespace {

// Each library's names; of several, each one's under a line naming it.
int ListNames(const std::vector<std::string>& libraries, std::FILE* out, std::FILE* err) {
  int exitCode = ExitSuccess;
  for (const std::string& library : libraries) {
    StreamedOutput lines;
    StreamTo(lines, out);
    if (libraries.size() > 1) lines.heading = "\n" + library + ":\n";
    const ExportReadResult result = StreamExportNames(library, TakeListedName, &lines, CutTable::HandOverWhatIsThere);
    const bool damagedPartWay = DamagedPartWay(result);
    if (!damagedPartWay && TellWhyNothing(library, result, false, err)) {
      exitCode = ExitFailure;
      continue;
    }
    PutHeading(lines);
    if (!PutText(lines) || std::fflush(out) != 0) return Fail(err, "cannot write to standard output");
    // The names before the damage are out; then why the others are not.
    if (damagedPartWay) {
      TellWhyNothing(library, result, false, err);
      exitCode = ExitFailure;
    }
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

// The file the window saves for the library when nothing is edited, line by
// line as the names are read; with --undecorate the names and their
// addresses are read first, since whether a name is undecorated, or left out
// as the twin of a plain one, depends on the others; with --header, --only or
// --typed-only the names are read first too, and what the header gives each
// export, and what is left out, is told once the file is out. A table
// damaged part way gives nothing: the reader says so before the first name,
// so standard output gets no line of it either. (Only a read of the file that
// fails part way through the table, which no header foretells, can come
// after blocks of lines went out.)
int WriteDeclarations(const CliRequest& request, const RunHeader& header, const ExportChoice& choice,
                      const std::string& library, const std::string& outputPath, std::FILE* out, std::FILE* err) {
  if (TellWhyNotDeclarable(library, err)) return ExitFailure;
  StreamedOutput lines;
  lines.libraryPath = LibraryPathForRules(library);
  lines.prefix = PrefixFor(request, lines.libraryPath);
  const bool toStandardOutput = outputPath == "-";
  // A file is written whole, in one go: it is complete or not there.
  if (toStandardOutput) StreamTo(lines, out);
  ExportReadResult result;
  std::vector<std::string> typingNotes;
  if (!request.undecorate && !header.given && !Chooses(choice)) {
    result = StreamExportNames(library, TakeDeclaredName, &lines, CutTable::HandOverNothing);
    if (TellWhyNothing(library, result, true, err)) return ExitFailure;
  } else {
    result = request.undecorate ? ReadExportNameListWithAddresses(library) : ReadExportNameList(library);
    if (TellWhyNothing(library, result, true, err)) return ExitFailure;
    std::vector<UndecoratedDeclaration> undecorated;
    if (request.undecorate) undecorated = UndecorateExports(result.names, result.addresses, lines.prefix);
    static const UndecoratedDeclaration plain;
    static const ExportTyping noHeader;
    const LibraryTyping typing = TypeLibraryExports(header, result.names);
    std::size_t declared = 0, typed = 0;
    LeftOutCounts leftOut;
    if (!result.names.empty()) AppendHeaderLine(lines.text, lines.libraryPath);
    for (std::size_t row = 0; row < result.names.size(); ++row) {
      const std::string& name = result.names[row];
      const ExportTyping& exportTyping = header.given ? typing.exports[row] : noHeader;
      const UndecoratedDeclaration& declaration = undecorated.empty() ? plain : undecorated[row];
      const LeftOutFor why = declaration.leftOut ? LeftOutFor::Nothing : WhyLeftOut(choice, name, exportTyping);
      if (why != LeftOutFor::Nothing) {
        CountLeftOut(leftOut, why);
        if (why == LeftOutFor::NotTyped) NoteTyping(library, name, exportTyping, true, typingNotes);
        continue;
      }
      const auto signature = typing.signatures.find(name);
      const std::size_t before = lines.text.size();
      AppendDefaultDeclarationLine(lines.text, lines.prefix, row, name, declaration,
                                   signature != typing.signatures.end() ? &signature->second : nullptr);
      // Asked before LineDone, which may send the text out and empty it.
      const bool lineWritten = lines.text.size() != before;
      LineDone(lines);
      if (!header.given || !lineWritten) continue;
      ++declared;
      typed += signature != typing.signatures.end() ? 1 : 0;
      NoteTyping(library, name, exportTyping, false, typingNotes);
    }
    if (header.given) typingNotes.push_back(TypedCount(header, "functions declared for " + library, typed, declared));
    const std::string summary = LeftOutSummary(library, choice, leftOut, result.names.size());
    if (!summary.empty()) typingNotes.push_back(summary);
  }

  if (toStandardOutput) {
    if (!PutText(lines) || std::fflush(out) != 0) return Fail(err, "cannot write to standard output");
  } else {
    FileReplacement replacement;
    replacement.path = outputPath;
    replacement.bytes = lines.text;
    replacement.inputs = {LibraryInput(library)};
    replacement.oldContentRule = WhyNotReplaceable;
    const FileWriteResult written = ReplaceFileWhole(replacement);
    if (!written.written) return FailWrite(err, outputPath, written);
  }
  for (const std::string& note : typingNotes) Tell(err, note);
  return ExitSuccess;
}

// Each library's default file, each as a call for it alone writes it; one
// that fails does not stop the others.
int WriteAllDeclarations(const CliRequest& request, std::FILE* out, std::FILE* err) {
  RunHeader header;
  if (!ReadRunHeader(request, header, err)) return ExitFailure;
  ExportChoice choice;
  if (!ReadExportChoice(request, choice, err)) return ExitFailure;
  if (request.hasOutput)
    return WriteDeclarations(request, header, choice, request.libraries[0], request.output, out, err);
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
    if (WriteDeclarations(request, header, choice, library, outputPath, out, err) != ExitSuccess) {
      exitCode = ExitFailure;
      continue;
    }
    written.emplace(key, library);
  }
  return exitCode;
}

}  // namespace

int RunQuarvDecls(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  CliRequest request;
  std::string problem;
  if (!ParseArguments(args, request, problem)) return FailUsage(err, problem);
  if (request.help) {
    std::fputs(UsageText, out);
    return std::fflush(out) == 0 ? ExitSuccess : ExitFailure;
  }
  if (request.hasHeader && !CanReadHeaders()) {
    Fail(err, "--header needs the Linux build of quarv-decls: this one has no libclang to read headers with");
    return ExitUsage;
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
