// A declarations file brought up to date with its library, and checked
// against it, keeping every line the user wrote that still applies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "declaration_signature.h"
#include "decls_reader.h"
#include "macro_lines.h"

struct DeclsUpdateOptions {
  bool addNew = false;      // add the exports the file does not declare
  bool undecorate = false;  // and undecorate their names where that is safe
  std::string prefix;       // before the names of added declarations
  // The signatures a header gives exports: an untyped line of one of them
  // takes its signature, and so does an added line.
  TypedSignatures typed;
  // Exports that are data, not functions (a header declares them as
  // variables): never added, since a call would jump into data.
  std::unordered_set<std::string> notFunctions;
  // --c-names: of each export the header types, the macros that name it;
  // an added line of one is followed by theirs (macro_lines.h).
  std::unordered_map<std::string, std::vector<std::string>> macroNames;
};

// Which line already declares the name an undeclared export would get.
enum class NameTakenBy {
  Nothing,
  FileLine,   // a declaration of the file that stays
  AddedLine,  // the line of another undeclared export, earlier in table order
};

// An export that the file does not declare, and the declaration it gets.
struct UndeclaredExport {
  std::string exportName;
  std::string line;          // its default declaration, without the line end
  std::string declaredName;  // that declaration's name, prefix included
  NameTakenBy takenBy = NameTakenBy::Nothing;
  // FileLine: that line's index in the file; AddedLine: the index in the new
  // text of the line that is added for `takenByExport` (with addNew).
  std::size_t takenAt = 0;
  std::string takenByExport;  // AddedLine: the export whose line has the name
  // The line would not read back as the declaration it is, of this name and
  // this export: the name holds a line end, a "(" or "):\"", or blanks in
  // front where nothing comes before them. Such an export is never added;
  // `line` and `declaredName` are empty.
  bool cannotBeDeclared = false;
  // The export is one of DeclsUpdateOptions::notFunctions: never added;
  // `line` and `declaredName` are empty.
  bool notAFunction = false;
  // Not empty: a decorated twin of this plain export, which never gets a
  // line of its own (UndecoratedDeclaration::leftOut); it is listed only
  // when the plain export gets no line either, and then `line` and
  // `declaredName` are empty.
  std::string twinOf;
  // An added line's macro lines, added right after it, and the macros that
  // get none.
  std::vector<MacroLine> macroLines;
};

// An untyped line of the file that took a header's signature.
struct TypedLine {
  std::size_t index = 0;
  std::string text;  // the line as it now is, without its line end
};

struct DeclsUpdate {
  std::string text;                       // the file's new content
  std::vector<std::size_t> removedLines;  // indexes of lines whose export is gone
  std::vector<TypedLine> typedLines;      // in the file's order
  // Table order; with addNew, those whose name is free are added. A left-out
  // twin whose plain export the file declares, or which is added (or would
  // be, with addNew), is not among them: that line declares its function.
  std::vector<UndeclaredExport> undeclared;
  bool headerChanged = false;  // the header named another file, or there was none
};

// Whether a header's `headerFile` names the library's file part, as Windows
// compares file names: ASCII letters in either case.
bool HeaderNamesLibrary(const std::string& headerFile, const std::string& libraryPath);

// The index of the file's first header line; lines.size() when it has none.
std::size_t HeaderLineIndex(const DeclsFile& file);

// Whether the file's header names another file than `libraryPath`'s: an
// update moves it to the library only when asked to (--retarget).
bool HeaderNamesAnotherLibrary(const DeclsFile& file, const std::string& libraryPath);

// Every declaration whose export `exportNames` holds stays byte for byte in
// its place, and so do blank and unreadable lines and a header that names
// `libraryPath`'s file part; a header naming another file names that one
// instead, and a file without one gets one at its start. A file of blank
// lines alone becomes a fresh one: the header, then what is added. An
// undeclared export whose declared name a line already declares, ASCII
// letters in any case, is never added. A byte order mark stays; every line
// ends with CR LF. `file` is one that JudgeDeclarationsFile takes.
// `exportAddresses` are the exports' addresses for undecorating, parallel to
// `exportNames`, 0 where unknown; empty when none is known.
DeclsUpdate UpdateDeclarations(const DeclsFile& file, const std::string& libraryPath,
                               const std::vector<std::string>& exportNames,
                               const std::vector<std::uint32_t>& exportAddresses, const DeclsUpdateOptions& options);

// The exports a file declares, each counted once, and how many of them a
// library exports. A library that exports none of at least one is another
// library, whatever its file is named: an update refuses it rather than
// remove every declaration.
struct DeclaredExportsFound {
  std::size_t declared = 0;
  std::size_t exported = 0;
};
DeclaredExportsFound FindDeclaredExports(const DeclsFile& file, const std::vector<std::string>& exportNames);
bool ExportsNoneDeclared(const DeclaredExportsFound& found);

// The prefix the file's declarations share, for the lines an update adds: of
// every declaration whose declared name ends with its export name, the
// declared name without the export name (an empty export name aside).
// False, `prefix` unchanged, when there is no such declaration or two of
// them have different prefixes. A renamed line does not count.
bool SharedPrefixOf(const DeclsFile& file, std::string& prefix);

// A declaration whose declared name an earlier line declares too.
struct RepeatedName {
  std::size_t line = 0;
  std::size_t firstLine = 0;  // the first line that declares the name
};

struct DeclsCheck {
  bool headerFound = false;
  bool headerMatches = false;             // it names the library's file, ASCII letters in any case
  std::string headerFile;                 // what the header names
  std::string libraryFile;                // what it should name
  std::vector<std::size_t> missingLines;  // declarations whose export is not there
  std::vector<RepeatedName> repeatedNames;
  std::vector<std::size_t> unreadableLines;  // lines that are neither blank, a header nor a declaration
};

DeclsCheck CheckDeclarations(const DeclsFile& file, const std::string& libraryPath,
                             const std::vector<std::string>& exportNames);

// The header names the library's file, every declared export is there, no
// declared name is declared twice and every line can be read: a line that
// cannot may be a declaration mistyped, which the program would miss.
bool CheckPassed(const DeclsCheck& check);
