#include "declare_read_names.h"

#include <cstdint>
#include <optional>

#include "code_declarations.h"
#include "decls_writer.h"
#include "export_reader.h"
#include "macro_lines.h"
#include "messages.h"
#include "undecorate.h"

namespace {

// What DeclareReadNames works from, made once per library, and what it
// counts export by export.
struct ReadNamesWork {
  const CliRequest& request;
  const RunHeader& header;
  const ExportChoice& choice;
  const std::string& library;
  const LibraryNames& names;
  const LibraryCode& code;
  const ExportReadResult& result;                        // the names declared: of `names`, or of `code`
  std::vector<UndecoratedDeclaration> undecorated = {};  // with --undecorate
  // The decorated twin whose parameters each plain export takes, the first
  // in table order.
  std::vector<std::size_t> decoratedTwin = {};
  std::vector<std::optional<std::uint32_t>> statedSizes = {};
  LibraryTyping typing = {};
  TakenNames taken = {};  // --c-names: the names no macro line may take
  std::size_t typed = 0;  // lines the header typed
  LeftOutCounts leftOut = {};
};

// One export as DeclareReadNames takes it.
struct ExportToDeclare {
  std::size_t row;
  const std::string& name;
  const ExportTyping& typing;                 // what the header gives it; nothing without a header
  const UndecoratedDeclaration& declaration;  // the plain one without --undecorate
};

// Where the signature of an export's line comes from, as what is told of it
// says.
enum class LineTypedBy { HeaderOrDefault, StatedSize, Code };

// Of each plain export that undecorating leaves a decorated twin out for,
// that twin; the count of names where none is.
std::vector<std::size_t> DecoratedTwins(const std::vector<UndecoratedDeclaration>& undecorated, std::size_t nameCount) {
  std::vector<std::size_t> decoratedTwin(undecorated.size(), nameCount);
  for (std::size_t row = 0; row < undecorated.size(); ++row) {
    if (!undecorated[row].leftOut) continue;
    std::size_t& twin = decoratedTwin[undecorated[row].twin];
    if (twin == nameCount) twin = row;
  }
  return decoratedTwin;
}

ReadNamesWork PrepareWork(const CliRequest& request, const RunHeader& header, const ExportChoice& choice,
                          const std::string& library, const LibraryNames& names, const LibraryCode& code,
                          const std::string& prefix) {
  const ExportReadResult& result = request.fromCode ? code.exports : names.exports;
  ReadNamesWork work{request, header, choice, library, names, code, result};
  if (request.undecorate) work.undecorated = UndecorateExports(result.names, result.addresses, prefix);
  work.decoratedTwin = DecoratedTwins(work.undecorated, result.names.size());
  work.statedSizes = StatedStackSizes(names);
  work.typing = TypeLibraryExports(header, result.names, work.statedSizes);
  if (!work.typing.macroNames.empty()) TakeExportNames(work.taken, prefix, result.names, work.undecorated);
  return work;
}

ExportToDeclare ExportAt(const ReadNamesWork& work, std::size_t row) {
  static const UndecoratedDeclaration plain;
  static const ExportTyping noHeader;
  return {row, work.result.names[row], work.header.given ? work.typing.exports[row] : noHeader,
          work.undecorated.empty() ? plain : work.undecorated[row]};
}

// The line an export left out would have, kept to judge the file it
// replaces with.
void KeepLeftOutLine(const ExportToDeclare& exported, const DeclarationSignature* typedAs, const std::string& prefix,
                     MadeDeclarations& made) {
  AppendDefaultDeclarationLine(made.leftOutLines, prefix, exported.row, exported.name, exported.declaration, typedAs);
}

// Whether the choice (or the header, of a variable) leaves the export out;
// then it is counted, and why it is left out is noted.
bool LeftOutByChoice(ReadNamesWork& work, const ExportToDeclare& exported, const DeclarationSignature* typedAs,
                     const std::string& prefix, MadeDeclarations& made) {
  const LeftOutFor why = exported.declaration.leftOut ? LeftOutFor::Nothing
                                                      : WhyLeftOut(work.choice, exported.name, exported.typing);
  if (why == LeftOutFor::Nothing) return false;
  CountLeftOut(work.leftOut, why);
  if (why == LeftOutFor::NotTyped || why == LeftOutFor::Variable)
    NoteTyping(work.library, exported.name, exported.typing, true, made.notes);
  KeepLeftOutLine(exported, typedAs, prefix, made);
  return true;
}

// No call may jump into data: the export gets no line, and `note` says so.
void LeaveOutAsData(const std::string& note, const ExportToDeclare& exported, const DeclarationSignature* typedAs,
                    const std::string& prefix, MadeDeclarations& made) {
  ++made.dataLeftOut;
  made.notes.push_back(note);
  KeepLeftOutLine(exported, typedAs, prefix, made);
}

// The code's count types the line: where the header disagrees, and, of an
// undecorated name, where the decoration of its twin does.
void NoteCodeTyping(const ReadNamesWork& work, const ExportToDeclare& exported, const CodeTyping& fromCode,
                    MadeDeclarations& made) {
  if (!fromCode.note.empty()) made.notes.push_back(fromCode.note);
  if (!exported.declaration.undecorated) return;
  const std::size_t twin = work.decoratedTwin[exported.row];
  const std::string& decorated = twin < work.result.names.size() ? work.result.names[twin] : exported.name;
  const std::string note = DecorationNote(work.library, decorated, ParseStdcallName(decorated).argumentBytes,
                                          work.code.verdicts[exported.row]);
  if (!note.empty()) made.notes.push_back(note);
}

// The export's line, unless it gets none (a twin left out for its plain
// name); whether it got one.
bool AppendExportLine(const ExportToDeclare& exported, const DeclarationSignature* typedAs, StreamedOutput& lines) {
  const std::size_t before = lines.text.size();
  AppendDefaultDeclarationLine(lines.text, lines.prefix, exported.row, exported.name, exported.declaration, typedAs);
  // Asked before LineDone, which may send the text out and empty it.
  const bool lineWritten = lines.text.size() != before;
  LineDone(lines);
  return lineWritten;
}

// --c-names: the lines of the macros that name the export, right after its
// own line, and why a macro gets none.
void AppendMacroLines(ReadNamesWork& work, const ExportToDeclare& exported, const DeclarationSignature& signature,
                      StreamedOutput& lines, MadeDeclarations& made) {
  const auto macros = work.typing.macroNames.find(exported.name);
  if (macros == work.typing.macroNames.end()) return;
  for (const MacroLine& macro : MakeMacroLines(lines.prefix, exported.name, signature, macros->second, work.taken)) {
    if (macro.line.empty()) {
      made.notes.push_back(work.library + ": no line for the macro " + macro.macro + ", which names " +
                           Quoted(exported.name) + ": " + macro.why);
      continue;
    }
    lines.text += macro.line + "\r\n";
    LineDone(lines);
  }
}

// "LIB: "NAME" is declared from `source`: HEADER cannot type it: ...".
std::string DeclaredFromNote(const ReadNamesWork& work, const ExportToDeclare& exported, const std::string& source) {
  return work.library + ": " + Quoted(exported.name) + " is declared from " + source + ": " + work.header.path +
         " cannot type it: " + exported.typing.declaration.reason;
}

// What the header gave a declared export: the lines of its macros, and why
// its line is not the header's.
void NoteHeaderTyping(ReadNamesWork& work, const ExportToDeclare& exported, const DeclarationSignature* typedAs,
                      LineTypedBy typedBy, StreamedOutput& lines, MadeDeclarations& made) {
  const ExportTyping& typing = exported.typing;
  const bool typed = typing.match == HeaderMatch::Typed && typedAs != nullptr;
  if (typed) AppendMacroLines(work, exported, *typedAs, lines, made);
  if (typedBy == LineTypedBy::Code) {
    // The code's count, not the header's default line.
    if (typing.match == HeaderMatch::Kept) made.notes.push_back(DeclaredFromNote(work, exported, "its code"));
    return;
  }
  if (typedBy == LineTypedBy::StatedSize && typing.match == HeaderMatch::Kept) {
    // The stated count, not the default line.
    made.notes.push_back(DeclaredFromNote(work, exported, "the stack size its symbol states"));
    return;
  }
  work.typed += typed ? 1 : 0;
  NoteTyping(work.library, exported.name, typing, false, made.notes);
}

// The export's line, typed by the header, the stack size an import library
// states or the code; or none, when the choice or data leaves it out.
void DeclareExport(ReadNamesWork& work, std::size_t row, StreamedOutput& lines, MadeDeclarations& made) {
  const ExportToDeclare exported = ExportAt(work, row);
  const auto signature = work.typing.signatures.find(exported.name);
  const DeclarationSignature* typedAs = signature != work.typing.signatures.end() ? &signature->second : nullptr;
  if (LeftOutByChoice(work, exported, typedAs, lines.prefix, made)) return;
  if (IsDataImport(work.names, row)) {
    LeaveOutAsData(ImportDataNote(work.library, exported.name, true), exported, typedAs, lines.prefix, made);
    return;
  }
  LineTypedBy typedBy = LineTypedBy::HeaderOrDefault;
  DeclarationSignature stated;
  if (typedAs == nullptr && row < work.statedSizes.size() && StatedSignature(work.statedSizes[row], stated)) {
    typedAs = &stated;
    typedBy = LineTypedBy::StatedSize;
  }
  CodeTyping fromCode;
  if (work.request.fromCode && !exported.declaration.leftOut) {
    fromCode = TypeFromCode(work.library, exported.name, work.code.verdicts[row], work.header, exported.typing);
    if (fromCode.source == SignatureSource::Data) {
      LeaveOutAsData(DataNote(work.library, exported.name, true), exported, typedAs, lines.prefix, made);
      return;
    }
    if (fromCode.source == SignatureSource::Code) {
      typedAs = &fromCode.signature;
      typedBy = LineTypedBy::Code;
      NoteCodeTyping(work, exported, fromCode, made);
    }
  }
  if (!AppendExportLine(exported, typedAs, lines)) return;
  ++made.lines;
  if (work.header.given) NoteHeaderTyping(work, exported, typedAs, typedBy, lines, made);
}

}  // namespace

void DeclareReadNames(const CliRequest& request, const RunHeader& header, const ExportChoice& choice,
                      const std::string& library, const LibraryNames& names, const LibraryCode& code,
                      StreamedOutput& lines, MadeDeclarations& made) {
  ReadNamesWork work = PrepareWork(request, header, choice, library, names, code, lines.prefix);
  made.notes = NamesNotExported(library, choice, work.result.names);
  const std::string ordinals = OrdinalOnlyNote(library, names);
  if (!ordinals.empty()) made.notes.push_back(ordinals);
  if (!work.result.names.empty()) AppendHeaderLine(lines.text, lines.libraryPath);
  for (std::size_t row = 0; row < work.result.names.size(); ++row) DeclareExport(work, row, lines, made);
  if (header.given) made.typedCount = TypedCount(header, "functions declared for " + library, work.typed, made.lines);
  made.leftOutSummary = LeftOutSummary(library, choice, work.leftOut, work.result.names.size());
  if (request.fromCode) made.codeSummary = CodeSummary(library, code);
}
