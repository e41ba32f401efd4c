#include "update_report.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <unordered_map>

#include "code_declarations.h"
#include "declaration_signature.h"
#include "decls_reader.h"
#include "decls_update.h"
#include "header_types.h"
#include "library_names.h"
#include "macro_lines.h"
#include "messages.h"
#include "path_rules.h"

namespace {

// What an update tells once FILE is written, and what it counts as it tells
// it: the lines the header typed, of those it could type.
struct UpdateReport {
  const CliRequest& request;
  const PlannedUpdate& plan;
  std::FILE* err;
  const std::string& path;                                      // FILE
  const std::string& library;                                   // LIBRARY
  std::unordered_map<std::string_view, std::size_t> rows = {};  // of each export name, with a header
  std::size_t untyped = 0, typed = 0;
};

// What the header gave `exportName`, told under its line.
void TellTyping(const UpdateReport& report, const std::string& exportName) {
  const auto row = report.rows.find(exportName);
  if (row == report.rows.end()) return;
  std::vector<std::string> notes;
  NoteTyping(report.library, exportName, report.plan.typing.exports[row->second], false, notes);
  for (const std::string& note : notes) Tell(report.err, note);
}

// Where the header and the code disagree on `exportName`, told under its line.
void TellCodeNote(const UpdateReport& report, const std::string& exportName) {
  const auto note = report.plan.fromCode.notes.find(exportName);
  if (note != report.plan.fromCode.notes.end()) Tell(report.err, note->second);
}

// A line the update typed, now `now`: from its code, from the stack size
// the import library states, or from the header.
void TellTypedLine(UpdateReport& report, std::size_t index, const DeclsLine& line, const std::string& now) {
  const std::string where = LineOf(report.path, index);
  ++report.untyped;
  if (report.plan.fromCode.counted.count(line.exportName) != 0) {
    // A line whose count the code's already is stays as it is, unsaid.
    if (now != line.text) Tell(report.err, where + ": counted from its code: " + Excerpt(now));
    TellCodeNote(report, line.exportName);
  } else if (report.plan.typing.signatures.count(line.exportName) == 0) {
    // Not the header's: the stack size the import library states.
    Tell(report.err, where + ": counted from the stack size " + report.library + " states: " + Excerpt(now));
  } else {
    Tell(report.err, where + ": typed: " + Excerpt(now));
    TellTyping(report, line.exportName);
    ++report.typed;
  }
}

// A declaration the update left as it is: one of data, or one the header
// could have typed.
void TellUntouchedLine(UpdateReport& report, std::size_t index, const DeclsLine& line) {
  if (line.kind != DeclsLineKind::Declaration) return;
  const PlannedUpdate& plan = report.plan;
  if (plan.fromCode.data.count(line.exportName) != 0) {
    Tell(report.err, LineOf(report.path, index) + ": " + DataNote(report.library, line.exportName, false));
  } else if (plan.library.dataImports.count(line.exportName) != 0) {
    Tell(report.err, LineOf(report.path, index) + ": " + ImportDataNote(report.library, line.exportName, false));
  } else if (plan.header.given && IsUntypedSignature(SignatureOf(line))) {
    TellTyping(report, line.exportName);
    ++report.untyped;
  }
}

// The lines kept unread, removed or typed, in the file's order.
void TellFileLines(UpdateReport& report) {
  const PlannedUpdate& plan = report.plan;
  const DeclsUpdate& update = plan.update;
  std::size_t nextTyped = 0;
  for (std::size_t index = 0; index < plan.file.lines.size(); ++index) {
    const DeclsLine& line = plan.file.lines[index];
    if (line.kind == DeclsLineKind::Unreadable) {
      Tell(report.err,
           LineOf(report.path, index) + ": kept as it is, not a line this tool can read: " + Excerpt(line.text));
    } else if (std::binary_search(update.removedLines.begin(), update.removedLines.end(), index)) {
      Tell(report.err, LineOf(report.path, index) + ": removed, as " + report.library + " no longer exports " +
                           Quoted(line.exportName) + ": " + Excerpt(line.text));
    } else if (nextTyped < update.typedLines.size() && update.typedLines[nextTyped].index == index) {
      TellTypedLine(report, index, line, update.typedLines[nextTyped++].text);
    } else {
      TellUntouchedLine(report, index, line);
    }
  }
}

// Why the export is not added: its name, or the line that declares that
// name already; empty when nothing keeps it out.
std::string WhyNotAdded(const UpdateReport& report, const UndeclaredExport& entry) {
  const PlannedUpdate& plan = report.plan;
  if (entry.cannotBeDeclared) return CannotStandInALine;
  if (entry.notAFunction && plan.fromCode.data.count(entry.exportName) != 0) return DataReason;
  if (entry.notAFunction && plan.library.dataImports.count(entry.exportName) != 0)
    return ImportDataReason(report.library);
  if (entry.notAFunction) return plan.header.path + " declares it as a variable, not a function";
  if (entry.takenBy == NameTakenBy::FileLine)
    return LineOf(report.path, entry.takenAt) + " declares the name " + Excerpt(entry.declaredName) + " already";
  if (entry.takenBy == NameTakenBy::AddedLine) {
    const std::string takenBy = report.request.addNew ? LineOf(report.path, entry.takenAt) + ", added for " +
                                                            Quoted(entry.takenByExport) + ","
                                                      : "the line it adds for " + Quoted(entry.takenByExport);
    return takenBy + " declares the name " + Excerpt(entry.declaredName) + " already";
  }
  return {};
}

// An export --add-new added, with the lines of its macros, and what its
// code or the header gave it.
void TellAdded(UpdateReport& report, const UndeclaredExport& entry) {
  const std::string& path = report.path;
  Tell(report.err, path + ": added " + Excerpt(entry.line));
  for (const MacroLine& macro : entry.macroLines)
    Tell(report.err, path + (macro.line.empty() ? ": not added: the line of the macro " + macro.macro +
                                                      ", which names " + Quoted(entry.exportName) + ", as " + macro.why
                                                : ": added " + Excerpt(macro.line)));
  ++report.untyped;
  if (report.plan.fromCode.counted.count(entry.exportName) != 0) {
    TellCodeNote(report, entry.exportName);
    return;
  }
  TellTyping(report, entry.exportName);
  report.typed += report.plan.typing.signatures.count(entry.exportName);
}

// The exports FILE does not declare: added, not added and why, or (without
// --add-new) not declared and whether --add-new would add them.
void TellUndeclaredExports(UpdateReport& report) {
  const std::string& path = report.path;
  for (const UndeclaredExport& entry : report.plan.update.undeclared) {
    const std::string quoted = Quoted(entry.exportName);
    // A twin left out for its plain export, which gets no line either; only
    // --undecorate leaves twins out, and it comes with --add-new.
    if (!entry.twinOf.empty()) {
      Tell(report.err, path + ": not added: " + quoted + ", the same function as " + Quoted(entry.twinOf) +
                           ", which is not added either");
      continue;
    }
    const std::string whyNotAdded = WhyNotAdded(report, entry);
    if (!report.request.addNew) {
      Tell(report.err,
           path + ": not declared: " + quoted + ", which " + report.library + " exports (" +
               (whyNotAdded.empty() ? "--add-new adds it)" : "--add-new does not add it: " + whyNotAdded + ")"));
    } else if (!whyNotAdded.empty()) {
      Tell(report.err, path + ": not added: " + quoted + ", as " + whyNotAdded);
    } else {
      TellAdded(report, entry);
    }
  }
}

}  // namespace

void TellWhatChanged(const CliRequest& request, const PlannedUpdate& plan, std::FILE* err) {
  UpdateReport report{request, plan, err, request.declarationsFile, request.libraries[0]};
  if (plan.header.given)
    for (std::size_t row = 0; row < plan.library.names.size(); ++row)
      report.rows.try_emplace(plan.library.names[row], row);
  if (plan.update.headerChanged)
    Tell(err, report.path + ": the header now names \"" + PathFilePart(plan.library.libraryPath) + "\"");
  TellFileLines(report);
  TellUndeclaredExports(report);
  if (plan.header.given)
    Tell(err,
         TypedCount(plan.header, "untyped declarations of " + report.path + (request.addNew ? " and added ones" : ""),
                    report.typed, report.untyped));
  if (request.fromCode) Tell(err, CodeSummary(report.library, plan.code));
}
