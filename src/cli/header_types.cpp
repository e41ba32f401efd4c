#include "header_types.h"

#include "export_reader.h"
#include "header_reader.h"
#include "messages.h"

bool ReadRunHeader(const CliRequest& request, RunHeader& header, std::FILE* err) {
  if (!request.hasHeader) return true;
  HeaderRequest read;
  read.path = request.header;
  read.includeFolders = request.includeFolders;
  read.definitions = request.definitions;
  // Any export of the run's libraries may be a macro of the header over a
  // function it declares.
  for (const std::string& library : request.libraries)
    for (std::string& name : ReadExportNameList(library).names) read.macroNames.push_back(std::move(name));
  HeaderReadResult result = ReadHeader(read);
  if (!result.read) {
    Fail(err, "the header " + request.header + " is refused, nothing written:");
    for (const std::string& line : result.problem) Tell(err, line);
    return false;
  }
  header.given = true;
  header.path = request.header;
  header.functions = std::move(result.functions);
  header.files = std::move(result.files);
  return true;
}

LibraryTyping TypeLibraryExports(const RunHeader& header, const std::vector<std::string>& exportNames) {
  LibraryTyping typing;
  if (!header.given) return typing;
  typing.exports.reserve(exportNames.size());
  for (const std::string& name : exportNames) {
    typing.exports.push_back(TypeExport(name, header.functions));
    const ExportTyping& typed = typing.exports.back();
    if (typed.match == HeaderMatch::Typed)
      typing.signatures.try_emplace(name, DeclarationSignature{typed.declaration.returnSuffix,
                                                               typed.declaration.parameterList});
    if (typed.match == HeaderMatch::Variable) typing.variables.insert(name);
  }
  return typing;
}

void NoteTyping(const std::string& library, const std::string& exportName, const ExportTyping& typing, bool leftOut,
                std::vector<std::string>& notes) {
  const std::string which = library + ": " + Quoted(exportName);
  if (typing.match == HeaderMatch::Variable) {
    // Only an update's line of it is not left out: the user's, kept.
    notes.push_back(which + (leftOut ? " is left out: " : " keeps its line, though ") + VariableReason(typing));
    return;
  }
  if (typing.match == HeaderMatch::Kept) {
    notes.push_back(which + (leftOut ? " is left out: " : " keeps the default declaration: ") +
                    typing.declaration.reason);
    return;
  }
  if (!typing.macro.empty())
    notes.push_back(which + ": typed as " + typing.functionName + ", through the macro " + typing.macro);
  for (const std::string& note : typing.declaration.notes) notes.push_back(which + ": " + note);
}

std::string VariableReason(const ExportTyping& typing) {
  return "it is declared as a variable (" + typing.variableType + " " + typing.functionName +
         "), not a function: a call would jump into its data";
}

std::string TypedCount(const RunHeader& header, const std::string& what, std::size_t typed, std::size_t of) {
  return header.path + " gave the parameters of " + std::to_string(typed) + " of the " + std::to_string(of) + " " +
         what;
}
