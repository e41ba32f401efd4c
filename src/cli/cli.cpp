#include "cli.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "code_declarations.h"
#include "code_verdict.h"
#include "command_line.h"
#include "declare_read_names.h"
#include "decls_reader.h"
#include "decls_writer.h"
#include "export_choice.h"
#include "export_reader.h"
#include "file_replacer.h"
#include "header_reader.h"
#include "header_types.h"
#include "library_names.h"
#include "messages.h"
#include "path_rules.h"
#include "streamed_output.h"
#include "system_path.h"
#include "update_and_check.h"
#include "usage_text.h"
#include "whole_file_reader.h"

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
    LibraryFile file;
    OpenLibraryFile(library, file);
    NamesWanted wanted;
    wanted.sink = TakeListedName;
    wanted.context = &lines;
    wanted.importLibraryToo = true;
    const LibraryNames names = ReadLibraryFileNames(file, library, wanted);
    CloseLibraryFile(file);
    const bool damagedPartWay = DamagedPartWay(names.exports);
    if (!damagedPartWay && TellWhyNoNames(library, names, false, err)) {
      exitCode = ExitFailure;
      continue;
    }
    PutHeading(lines);
    if (!PutText(lines) || std::fflush(out) != 0) return Fail(err, CannotWriteStandardOutput);
    const std::string ordinals = OrdinalOnlyNote(library, names);
    if (!ordinals.empty()) Tell(err, ordinals);
    // The names before the damage are out; then why the others are not.
    if (damagedPartWay) {
      TellWhyNothing(library, names.exports, false, err);
      exitCode = ExitFailure;
    }
  }
  return exitCode;
}

// Each library's names, each with a tab and what its code says of its
// parameters; of several, each one's under a line naming it.
int ListVerdicts(const std::vector<std::string>& libraries, std::FILE* out, std::FILE* err) {
  int exitCode = ExitSuccess;
  for (const std::string& library : libraries) {
    const LibraryCode code = ReadLibraryCode(library);
    if (TellNoCodeInImportLibrary(library, code, err)) {
      exitCode = ExitFailure;
      continue;
    }
    const bool damagedPartWay = DamagedPartWay(code.exports);
    if (!damagedPartWay && TellWhyNothing(library, code.exports, false, err)) {
      exitCode = ExitFailure;
      continue;
    }
    std::string text;
    if (libraries.size() > 1) text = "\n" + library + ":\n";
    for (std::size_t row = 0; row < code.exports.names.size(); ++row)
      text += code.exports.names[row] + "\t" + CodeVerdictText(code.verdicts[row]) + "\n";
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0)
      return Fail(err, CannotWriteStandardOutput);
    if (damagedPartWay) {
      TellWhyNothing(library, code.exports, false, err);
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

// Every file the run reads, which none of its writes may replace.
std::vector<RunInput> RunInputs(const std::string& library, const RunHeader& header, const ExportChoice& choice) {
  std::vector<RunInput> inputs = {LibraryInput(library)};
  if (header.given) inputs.push_back({header.path, "the header being read"});
  for (const std::string& file : header.files) inputs.push_back({file, "a file the header being read includes"});
  if (choice.byList) inputs.push_back({choice.listPath, "the --only list being read"});
  return inputs;
}

// The bytes of the file at `path` when there is one to judge: a regular
// file, not standard output nor a path that names a descriptor.
bool ReadFileToJudge(const std::string& path, std::string& bytes) {
  if (path == "-" || NamesADescriptor(path)) return false;
  FileReadResult read = ReadWholeFile(path, DeclarationsFileLimit);
  if (!read.read) return false;
  bytes = std::move(read.bytes);
  return true;
}

// Each line of `text`, ended as the declarations reader ends lines.
void AddLines(std::string_view text, std::unordered_set<std::string_view>& lines) {
  for (std::size_t start = 0; start < text.size();) lines.insert(NextLine(text, start));
}

// A line that no user typed: blank, a header, a line this run makes
// (`made`), or the default line of its export with `prefix`, also for an
// export that is gone.
bool NothingTyped(const DeclsLine& line, const std::unordered_set<std::string_view>& made, const std::string& prefix) {
  if (line.kind == DeclsLineKind::Blank || line.kind == DeclsLineKind::Header) return true;
  const std::string_view text = WithoutBlanksAround(line.text);
  if (made.count(line.text) != 0 || made.count(text) != 0) return true;
  if (line.kind != DeclsLineKind::Declaration) return false;
  std::string defaultLine;
  AppendDeclarationLine(defaultLine, prefix, line.exportName, IntegerSuffix, DefaultParameterList, line.exportName);
  return text == std::string_view(defaultLine).substr(0, defaultLine.size() - 2);  // without its CR LF
}

// The index of the first line of `old` that holds something a user typed;
// npos when none does.
std::size_t FirstTypedLine(std::string_view old, const std::string& text, const MadeDeclarations& made,
                           const std::string& prefix) {
  std::unordered_set<std::string_view> madeLines;
  AddLines(text, madeLines);
  AddLines(made.leftOutLines, madeLines);
  const DeclsFile file = ReadDeclarationsText(old);
  for (std::size_t index = 0; index < file.lines.size(); ++index)
    if (!NothingTyped(file.lines[index], madeLines, prefix)) return index;
  return std::string::npos;
}

// Writes `text` to `outputPath` through the replacing write. Unless forced,
// a declarations file there is replaced only when it holds nothing a user
// typed, and only if it still holds the bytes so judged; a file that is not
// a declarations file is left to the replacing write to refuse.
int ReplaceDeclarations(const CliRequest& request, std::vector<RunInput> inputs, const std::string& outputPath,
                        const std::string& text, const MadeDeclarations& made, const std::string& prefix,
                        std::FILE* err) {
  FileReplacement replacement;
  replacement.path = outputPath;
  replacement.bytes = text;
  replacement.inputs = std::move(inputs);
  replacement.oldContentRule = &ReplaceableByDeclarations;
  std::string old;
  if (!request.force && ReadFileToJudge(outputPath, old) && WhyNotReplaceable(old).empty()) {
    const std::size_t typed = FirstTypedLine(old, text, made, prefix);
    if (typed != std::string::npos)
      return Fail(err, "not written: " + LineOf(outputPath, typed) +
                           " holds an edit, a line this run would not write: use --update to keep it, or --force "
                           "to replace the file all the same");
    replacement.checkOldBytes = true;
    replacement.expectedOldBytes = old;
  }
  const FileWriteResult written = ReplaceFileWhole(replacement);
  if (written.refusal == WriteRefusal::Changed)
    return Fail(err, "not written: " + outputPath + " changed while this run was writing it");
  return written.written ? ExitSuccess : FailWrite(err, outputPath, written);
}

// The files a run of several libraries has written, by output path (in
// lower case on Windows, whose names are the same in either case), with the
// library of each: two libraries of one base name would share a file.
using WrittenFiles = std::unordered_map<std::string, std::string>;

// Where a library's declarations go: -o's path, or its default file in -d's
// folder (or the working folder), named as the window names it: of the ANSI
// file part, in the path code page.
std::string OutputPathFor(const CliRequest& request, const std::string& rulesPath) {
  if (request.hasOutput) return request.output;
  return InFolder(request.folder, PathFromAnsi(DeriveDefaultOutputName(rulesPath)));
}

// What a library's run reads and makes: its names (or with --from-code its
// code), its lines, and what is to be told of them.
struct LibraryDeclarations {
  LibraryNames names;
  LibraryCode code;  // only --from-code reads the code, the library opened by the code reader
  StreamedOutput lines;
  MadeDeclarations made;
};

bool ToStandardOutput(const CliRequest& request) { return request.hasOutput && request.output == "-"; }

// The library's lines, with the prefix its file takes; to standard output
// in blocks as they come, while a file is written whole, in one go: it is
// complete or not there.
StreamedOutput LinesFor(const CliRequest& request, const std::string& library, std::FILE* out) {
  StreamedOutput lines;
  lines.libraryPath = LibraryPathForRules(library);
  lines.prefix = PrefixFor(request, lines.libraryPath);
  if (ToStandardOutput(request)) StreamTo(lines, out);
  return lines;
}

// An import library's header line names its DLL, known once it is read, and
// its lines take that DLL's prefix; false after saying why it names none
// that one file can declare.
bool TakeImportedDll(const CliRequest& request, const std::string& library, const LibraryNames& names,
                     StreamedOutput& lines, std::FILE* err) {
  if (!names.importLibrary) return true;
  if (TellWhyNoDeclarations(library, names, err)) return false;
  lines.libraryPath = names.rulesPath;
  lines.prefix = PrefixFor(request, lines.libraryPath);
  return true;
}

// Whether a DLL's names go out line by line as they are read: when nothing
// weighs a name against the others.
bool StreamsNames(const CliRequest& request, const RunHeader& header, const ExportChoice& choice) {
  return !request.undecorate && !header.given && !Chooses(choice) && !request.fromCode;
}

// A DLL's lines, each made as its name is read; an import library's, once
// they all are. False after saying why there are none.
bool StreamDeclarations(const CliRequest& request, const RunHeader& header, const ExportChoice& choice,
                        const std::string& library, LibraryFile& file, LibraryDeclarations& work, std::FILE* out,
                        std::FILE* err) {
  if (!file.importLibrary && TellWhyNotDeclarable(library, err)) return false;
  work.lines = LinesFor(request, library, out);
  NamesWanted wanted;
  wanted.sink = TakeDeclaredName;
  wanted.context = &work.lines;
  wanted.cut = CutTable::HandOverNothing;
  work.names = ReadLibraryFileNames(file, library, wanted);
  if (TellWhyNoNames(library, work.names, true, err)) return false;
  if (!TakeImportedDll(request, library, work.names, work.lines, err)) return false;
  if (work.names.importLibrary)
    DeclareReadNames(request, header, choice, library, work.names, work.code, work.lines, work.made);
  return true;
}

// The lines made once the names are all read, as DeclareReadNames says; of
// the names the header read, or the code's with --from-code. False after
// saying why there are none.
bool DeclareWhole(const CliRequest& request, const RunHeader& header, const ExportChoice& choice,
                  const std::string& library, LibraryFile& file, LibraryDeclarations& work, std::FILE* out,
                  std::FILE* err) {
  if (request.fromCode) {
    work.code = ReadLibraryCode(library);
    if (TellNoCodeInImportLibrary(library, work.code, err)) return false;
  }
  // With a header, the names were read with it (header_types.h).
  const bool namesRead = header.given && !request.fromCode;
  if (namesRead) work.names = NamesOfRunLibrary(header, library, request.undecorate);
  if (!(namesRead ? work.names.importLibrary : file.importLibrary) && TellWhyNotDeclarable(library, err)) return false;
  work.lines = LinesFor(request, library, out);
  NamesWanted wanted;
  wanted.withAddresses = request.undecorate;
  if (!request.fromCode && !namesRead) work.names = ReadLibraryFileNames(file, library, wanted);
  if (request.fromCode ? TellWhyNothing(library, work.code.exports, true, err)
                       : TellWhyNoNames(library, work.names, true, err))
    return false;
  if (!TakeImportedDll(request, library, work.names, work.lines, err)) return false;
  DeclareReadNames(request, header, choice, library, work.names, work.code, work.lines, work.made);
  return true;
}

// Whether a choice (or a header of variables, or the code) left every
// export out.
bool LeftEveryExportOut(const MadeDeclarations& made) {
  return (!made.leftOutSummary.empty() || made.dataLeftOut > 0) && made.lines == 0;
}

// Nothing is written: what was left out, and why. The exit status.
int FailNothingWritten(const std::string& library, const MadeDeclarations& made, std::FILE* err) {
  for (const std::string& note : made.notes) Tell(err, note);
  if (made.dataLeftOut == 0) {
    if (!made.codeSummary.empty()) Tell(err, made.codeSummary);
    return Fail(err, made.leftOutSummary);
  }
  if (!made.leftOutSummary.empty()) Tell(err, made.leftOutSummary);
  if (!made.codeSummary.empty()) Tell(err, made.codeSummary);
  return Fail(err, library + ": nothing written: every export it would declare is data");
}

// The lines not yet out go to standard output. The exit status.
int PutOnStandardOutput(StreamedOutput& lines, std::FILE* out, std::FILE* err) {
  if (!PutText(lines) || std::fflush(out) != 0) return Fail(err, CannotWriteStandardOutput);
  return ExitSuccess;
}

// The library's file, unless another library of the run wrote it. The exit
// status.
int WriteLibraryFile(const CliRequest& request, const RunHeader& header, const ExportChoice& choice,
                     const std::string& library, const LibraryDeclarations& work, WrittenFiles& written,
                     std::FILE* err) {
  const std::string outputPath = OutputPathFor(request, work.lines.libraryPath);
#ifdef _WIN32
  const std::string key = LowerBytes(outputPath);
#else
  const std::string key = outputPath;
#endif
  const auto same = written.find(key);
  if (same != written.end() && same->second != library)
    return Fail(err, library + ": not written: " + outputPath + " holds the declarations of " + same->second);
  const int replaced = ReplaceDeclarations(request, RunInputs(library, header, choice), outputPath, work.lines.text,
                                           work.made, work.lines.prefix, err);
  if (replaced == ExitSuccess) written.emplace(key, library);
  return replaced;
}

// What is told once the lines are out.
void TellMade(const MadeDeclarations& made, std::FILE* err) {
  for (const std::string& note : made.notes) Tell(err, note);
  if (!made.typedCount.empty()) Tell(err, made.typedCount);
  if (!made.leftOutSummary.empty()) Tell(err, made.leftOutSummary);
  if (!made.codeSummary.empty()) Tell(err, made.codeSummary);
}

// The file the window saves for the library when nothing is edited, line by
// line as the names are read, or, as DeclareReadNames says, once they are.
// A table damaged part way gives nothing: the reader says so before the
// first name, so standard output gets no line of it either. (Only a read of
// the file that fails part way through the table, which no header foretells,
// can come after blocks of lines went out.) A choice (or a header of
// variables) that leaves every export out writes nothing. `file` is the
// library, opened, unless --from-code or a header read its names.
int WriteOpenedDeclarations(const CliRequest& request, const RunHeader& header, const ExportChoice& choice,
                            const std::string& library, LibraryFile& file, WrittenFiles& written, std::FILE* out,
                            std::FILE* err) {
  LibraryDeclarations work;
  const bool declared = StreamsNames(request, header, choice)
                            ? StreamDeclarations(request, header, choice, library, file, work, out, err)
                            : DeclareWhole(request, header, choice, library, file, work, out, err);
  if (!declared) return ExitFailure;
  if (LeftEveryExportOut(work.made)) return FailNothingWritten(library, work.made, err);
  const int put = ToStandardOutput(request) ? PutOnStandardOutput(work.lines, out, err)
                                            : WriteLibraryFile(request, header, choice, library, work, written, err);
  if (put != ExitSuccess) return put;
  TellMade(work.made, err);
  return ExitSuccess;
}

int WriteDeclarations(const CliRequest& request, const RunHeader& header, const ExportChoice& choice,
                      const std::string& library, WrittenFiles& written, std::FILE* out, std::FILE* err) {
  // The code reader opens the library itself.
  LibraryFile file;
  if (!request.fromCode && !header.given) OpenLibraryFile(library, file);
  const int exitCode = WriteOpenedDeclarations(request, header, choice, library, file, written, out, err);
  CloseLibraryFile(file);
  return exitCode;
}

// Each library's default file, each as a call for it alone writes it; one
// that fails does not stop the others.
int WriteAllDeclarations(const CliRequest& request, std::FILE* out, std::FILE* err) {
  RunHeader header;
  if (!ReadRunHeader(request, header, err)) return ExitFailure;
  ExportChoice choice;
  if (!ReadExportChoice(request, choice, err)) return ExitFailure;
  int exitCode = ExitSuccess;
  WrittenFiles written;
  for (const std::string& library : request.libraries)
    if (WriteDeclarations(request, header, choice, library, written, out, err) != ExitSuccess) exitCode = ExitFailure;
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
      return request.fromCode ? ListVerdicts(request.libraries, out, err) : ListNames(request.libraries, out, err);
    case CliMode::Update:
      return UpdateDeclarationsFile(request, err);
    case CliMode::Check:
      return CheckDeclarationsFile(request, err);
    case CliMode::Declarations:
      break;
  }
  return WriteAllDeclarations(request, out, err);
}
