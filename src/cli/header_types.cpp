/*
 * Reads the header once for the run and works out from it what each export gets. ReadRunHeader
 * reads the libraries' names before the header, because the header is asked about macros of those
 * names, and keeps them in RunHeader for NamesOfRunLibrary to hand out later. TypeLibraryExports
 * then gathers typings, signatures, variables and macro names for one library, and the remaining
 * functions word what is told of them.
 */
#include "header_types.h"

#include <algorithm>

#include "header_reader.h"
#include "library_names.h"
#include "messages.h"

bool ReadRunHeader(const CliRequest& request, RunHeader& header, std::FILE* err) {
  if (!request.hasHeader) return true;
  HeaderRequest read;
  read.path = request.header;
  read.includeFolders = request.includeFolders;
  read.definitions = request.definitions;
  read.windowsHeaders = request.windowsHeaders;
  // Any export of the run's libraries may be a macro of the header over a
  // function it declares.
  for (const std::string& library : request.libraries) {
    // A library given twice on the command line is read once; the second time the entry is already
    // there.
    const auto [names, first] = header.libraryNames.try_emplace(library);
    if (!first) continue;
    names->second = ReadLibraryNames(library, request.undecorate);
    for (const std::string& name : names->second.exports.names) {
      if (request.cNames)
        for (std::string& macro : MacroNamesToAskAbout(name)) read.macroNames.push_back(std::move(macro));
      read.macroNames.push_back(name);
    }
  }
  HeaderReadResult result = ReadHeader(read);
  // Told apart from a refused header: here one line says it, while a refusal prints each line of
  // the problem.
  if (result.readerMissing) {
    Fail(err, "cannot read the header " + request.header + ", nothing written: " + result.problem.front());
    return false;
  }
  if (!result.read) {
    Fail(err, "the header " + request.header + " is refused, nothing written:");
    for (const std::string& line : result.problem) Tell(err, line);
    return false;
  }
  // Set only once the header is read, so `given` stays false after a failure even though
  // `libraryNames` may already be filled.
  header.given = true;
  header.cNames = request.cNames;
  header.path = request.header;
  header.functions = std::move(result.functions);
  header.files = std::move(result.files);
  return true;
}

// `withAddresses` counts only for a library read now; names read with the header follow the
// request's --undecorate. The caller gets a copy, so the names kept in `header` stay whole for
// another call.
LibraryNames NamesOfRunLibrary(const RunHeader& header, const std::string& library, bool withAddresses) {
  const auto read = header.libraryNames.find(library);
  return read != header.libraryNames.end() ? read->second : ReadLibraryNames(library, withAddresses);
}

LibraryTyping TypeLibraryExports(const RunHeader& header, const std::vector<std::string>& exportNames,
                                 const std::vector<std::optional<std::uint32_t>>& statedStackSizes) {
  LibraryTyping typing;
  if (!header.given) return typing;
  typing.exports.reserve(exportNames.size());
  for (std::size_t row = 0; row < exportNames.size(); ++row) {
    const std::string& name = exportNames[row];
    // A row past the end of `statedStackSizes` has no stated size, which is what lets the default
    // empty list stand for every export.
    typing.exports.push_back(TypeExport(name, header.functions,
                                        row < statedStackSizes.size() ? statedStackSizes[row] : std::nullopt));
    const ExportTyping& typed = typing.exports.back();
    // Signatures are keyed by export name, and a name that comes twice keeps its first signature.
    if (typed.match == HeaderMatch::Typed)
      typing.signatures.try_emplace(name, DeclarationSignature{typed.declaration.returnSuffix,
                                                               typed.declaration.parameterList});
    if (typed.match == HeaderMatch::Variable) typing.variables.insert(name);
  }
  if (!header.cNames) return typing;
  // Function-like macros are passed over, and so are macros over a function that is not a typed
  // export of this library.
  for (const auto& [macro, alias] : header.functions.macros)
    if (!alias.functionLike && typing.signatures.count(alias.function) != 0)
      typing.macroNames[alias.function].push_back(macro);
  // Sorting makes the order of names independent of the order in which the macros were walked.
  for (auto& [function, macros] : typing.macroNames) std::sort(macros.begin(), macros.end());
  return typing;
}

void NoteTyping(const std::string& library, const std::string& exportName, const ExportTyping& typing, bool leftOut,
                std::vector<std::string>& notes) {
  const std::string which = library + ": " + Quoted(exportName);
  // Variables and kept exports return early: a single line says why, and the notes below concern a
  // typed declaration.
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
  // The macro line and the declaration's notes can both be told for one export; without either,
  // nothing is added.
  if (!typing.macro.empty())
    notes.push_back(which + ": typed as " + typing.functionName + ", through the macro " + typing.macro);
  for (const std::string& note : typing.declaration.notes) notes.push_back(which + ": " + note);
}

std::vector<std::string> MacroNamesToAskAbout(const std::string& exportName) {
  std::vector<std::string> names;
  // The size test keeps an export named just "A" from yielding an empty name. The two rules apply
  // separately: "_fooW" gives "_foo" and "fooW", but not "foo".
  if (exportName.size() > 1 && (exportName.back() == 'A' || exportName.back() == 'W'))
    names.push_back(exportName.substr(0, exportName.size() - 1));
  const std::size_t start = exportName.find_first_not_of('_');
  // Zero means no leading underscore, and npos a name of underscores alone, which would leave
  // nothing to ask about.
  if (start != 0 && start != std::string::npos) names.push_back(exportName.substr(start));
  return names;
}

// Shared with the --check comparison, so a variable is explained in the same words there. A
// variable `count` of type `int` reads "(int count)".
std::string VariableReason(const ExportTyping& typing) {
  return "it is declared as a variable (" + typing.variableType + " " + typing.functionName +
         "), not a function: " + CallIntoData;
}

std::string TypedCount(const RunHeader& header, const std::string& what, std::size_t typed, std::size_t of) {
  return header.path + " gave the parameters of " + std::to_string(typed) + " of the " + std::to_string(of) + " " +
         what;
}
