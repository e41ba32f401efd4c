// How a declarations file is updated and checked. The user's lines are the
// file: what an update writes of its own is the header, when the file has
// none or it names another library, and the lines it adds, whose prefix its
// caller takes from the file's lines where they share one. A library that
// exports none of the file's exports is another library: its caller refuses
// it. Declared names are compared as Quarv compares them, ASCII letters in
// any case, so that no update declares a name twice. The check passes only a
// file whose every line it can read.
#include "decls_update.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "ascii_case.h"
#include "decls_writer.h"
#include "undecorate.h"

namespace {

// The names a declaration may call; an unreadable entry's empty name calls
// nothing.
std::unordered_set<std::string_view> ExportedNames(const std::vector<std::string>& exportNames) {
  std::unordered_set<std::string_view> names;
  names.reserve(exportNames.size());
  for (const std::string& name : exportNames)
    if (!name.empty()) names.insert(name);
  return names;
}

// A declared name's line, by the name with its ASCII letters lowered.
struct DeclaredNameLine {
  NameTakenBy by = NameTakenBy::FileLine;
  std::size_t line = 0;
  std::string exportName;
};
using DeclaredNames = std::unordered_map<std::string, DeclaredNameLine>;

std::size_t LinesIn(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The line with `signature` in place of its own, every other byte kept.
std::string WithSignature(const DeclsLine& line, const DeclarationSignature& signature) {
  return line.text.substr(0, line.signatureAt) + signature.returnSuffix + "(" + signature.parameterList + ")" +
         line.text.substr(line.signatureEnd);
}

// The header's signature for an untyped declaration, if it gives one.
const DeclarationSignature* SignatureFor(const DeclsLine& line, const TypedSignatures& typed) {
  if (typed.empty()) return nullptr;
  const auto found = typed.find(line.exportName);
  if (found == typed.end()) return nullptr;
  return IsUntypedSignature(SignatureOf(line)) ? &found->second : nullptr;
}

// The declarations undecorating gives the exports, by row; none without
// undecorating.
std::vector<UndecoratedDeclaration> UndecoratedDeclarations(const DeclsFile& file,
                                                            const std::vector<std::string>& exportNames,
                                                            const std::vector<std::uint32_t>& exportAddresses,
                                                            const DeclsUpdateOptions& options) {
  if (!options.undecorate) return {};
  std::vector<std::string_view> taken;
  for (const DeclsLine& line : file.lines)
    if (line.kind == DeclsLineKind::Declaration) taken.push_back(line.declaredName);
  return UndecorateExports(exportNames, exportAddresses, options.prefix, taken);
}

// The names no macro line may take: the file's lines' and the exports'.
TakenNames NamesMacrosMayNotTake(const DeclsFile& file, const std::vector<std::string>& exportNames,
                                 const std::vector<UndecoratedDeclaration>& undecorated,
                                 const DeclsUpdateOptions& options) {
  TakenNames names;
  if (options.macroNames.empty()) return names;
  for (std::size_t index = 0; index < file.lines.size(); ++index)
    if (file.lines[index].kind == DeclsLineKind::Declaration)
      names.try_emplace(AsciiLowered(file.lines[index].declaredName), "line " + std::to_string(index + 1));
  TakeExportNames(names, options.prefix, exportNames, undecorated);
  return names;
}

// What the walk over the undeclared exports has done so far.
struct UndeclaredWalk {
  DeclsUpdate& update;
  DeclaredNames& names;
  const DeclsUpdateOptions& options;
  TakenNames namesForMacros = {};
  std::size_t nextLine = 0;                                           // the new text's next line, with addNew
  std::unordered_set<std::string_view> done = {};                     // the exports listed or set aside
  std::unordered_set<std::string_view> added = {};                    // those that get a line, or would with addNew
  std::vector<std::pair<std::size_t, UndeclaredExport>> listed = {};  // by row
};

// The export's default line, or none (cannotBeDeclared) when it would not
// read back as the declaration it is.
void MakeDefaultLine(UndeclaredExport& entry, std::size_t row, const UndecoratedDeclaration& declaration,
                     const DeclarationSignature* typed, const std::string& prefix) {
  AppendDefaultDeclarationLine(entry.line, prefix, row, entry.exportName, declaration, typed);
  entry.line.resize(entry.line.size() - 2);  // the CR LF
  const std::string declaredName = prefix + std::string(declaration.undecorated
                                                            ? std::string_view(declaration.declaredName)
                                                            : UneditedDeclaredName(row, entry.exportName));
  if (ReadsBackAsDeclaration(entry.line, declaredName, entry.exportName)) {
    entry.declaredName = declaredName;
  } else {
    entry.cannotBeDeclared = true;
    entry.line.clear();
  }
}

// The line goes to the new text (with addNew), and so do the macro lines
// that follow it; shown only, the lines count all the same, so that what is
// shown is what --add-new would do.
void AddLine(UndeclaredWalk& walk, const std::string& name, UndeclaredExport& entry,
             const DeclarationSignature* typed) {
  ++walk.nextLine;
  if (walk.options.addNew) walk.update.text += entry.line + "\r\n";
  walk.added.insert(name);  // the export table's own string, which outlives the walk
  const auto macros = walk.options.macroNames.find(name);
  if (macros == walk.options.macroNames.end() || typed == nullptr) return;
  entry.macroLines = MakeMacroLines(walk.options.prefix, name, *typed, macros->second, walk.namesForMacros);
  for (const MacroLine& macro : entry.macroLines) {
    if (macro.line.empty()) continue;
    ++walk.nextLine;
    if (walk.options.addNew) walk.update.text += macro.line + "\r\n";
  }
}

// One export the file does not declare: data, a line that cannot be, a name
// a line holds already, or a line added.
void ListUndeclared(UndeclaredWalk& walk, std::size_t row, const std::string& name,
                    const UndecoratedDeclaration& declaration) {
  UndeclaredExport entry;
  entry.exportName = name;
  const auto typedFound = walk.options.typed.find(name);
  const DeclarationSignature* typed = typedFound != walk.options.typed.end() ? &typedFound->second : nullptr;
  if (walk.options.notFunctions.count(name) != 0) {
    entry.notAFunction = true;
  } else {
    MakeDefaultLine(entry, row, declaration, typed, walk.options.prefix);
  }
  if (!entry.declaredName.empty()) {
    const auto [taken, isNew] = walk.names.try_emplace(AsciiLowered(entry.declaredName),
                                                       DeclaredNameLine{NameTakenBy::AddedLine, walk.nextLine, name});
    if (isNew) {
      AddLine(walk, name, entry, typed);
    } else {
      entry.takenBy = taken->second.by;
      entry.takenAt = taken->second.line;
      entry.takenByExport = taken->second.exportName;
    }
  }
  walk.listed.emplace_back(row, std::move(entry));
}

// A left-out twin is listed when its plain export gets no line either,
// which is known only once every row before that export has had its turn.
void ListLeftOutTwins(UndeclaredWalk& walk, const std::vector<std::string>& exportNames,
                      const std::vector<UndecoratedDeclaration>& undecorated,
                      const std::unordered_set<std::string_view>& declared, const std::vector<std::size_t>& leftOut) {
  for (std::size_t row : leftOut) {
    const std::string& name = exportNames[row];
    const std::string& plainName = exportNames[undecorated[row].twin];
    if (declared.count(name) != 0 || !walk.done.insert(name).second) continue;
    if (declared.count(plainName) != 0 || walk.added.count(plainName) != 0) continue;
    UndeclaredExport entry;
    entry.exportName = name;
    entry.twinOf = plainName;
    walk.listed.emplace_back(row, std::move(entry));
  }
}

// The exports the file does not declare, in table order, each once, with
// their default declarations; with addNew, those whose declared name no line
// holds yet are added to `update.text`. A left-out twin is never added, and
// is listed only when its plain export gets no line either.
void AddUndeclared(DeclsUpdate& update, const DeclsFile& file, const std::vector<std::string>& exportNames,
                   const std::vector<std::uint32_t>& exportAddresses,
                   const std::unordered_set<std::string_view>& declared, DeclaredNames& names,
                   const DeclsUpdateOptions& options) {
  const std::vector<UndecoratedDeclaration> undecorated = UndecoratedDeclarations(file, exportNames, exportAddresses,
                                                                                  options);
  UndeclaredWalk walk{update, names, options, NamesMacrosMayNotTake(file, exportNames, undecorated, options)};
  walk.nextLine = LinesIn(update.text);
  static const UndecoratedDeclaration plain;
  std::vector<std::size_t> leftOut;
  for (std::size_t row = 0; row < exportNames.size(); ++row) {
    const std::string& name = exportNames[row];
    const UndecoratedDeclaration& declaration = undecorated.empty() ? plain : undecorated[row];
    if (declaration.leftOut) {
      leftOut.push_back(row);
    } else if (!name.empty() && declared.count(name) == 0 && walk.done.insert(name).second) {
      ListUndeclared(walk, row, name, declaration);
    }
  }
  ListLeftOutTwins(walk, exportNames, undecorated, declared, leftOut);
  std::sort(walk.listed.begin(), walk.listed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [row, entry] : walk.listed) update.undeclared.push_back(std::move(entry));
}

}  // namespace

bool HeaderNamesLibrary(const std::string& headerFile, const std::string& libraryPath) {
  return SameIgnoringAsciiCase(headerFile, PathFilePart(libraryPath));
}

std::size_t HeaderLineIndex(const DeclsFile& file) {
  for (std::size_t i = 0; i < file.lines.size(); ++i)
    if (file.lines[i].kind == DeclsLineKind::Header) return i;
  return file.lines.size();
}

bool HeaderNamesAnotherLibrary(const DeclsFile& file, const std::string& libraryPath) {
  const std::size_t header = HeaderLineIndex(file);
  return header < file.lines.size() && !HeaderNamesLibrary(file.lines[header].libraryFile, libraryPath);
}

DeclsUpdate UpdateDeclarations(const DeclsFile& file, const std::string& libraryPath,
                               const std::vector<std::string>& exportNames,
                               const std::vector<std::uint32_t>& exportAddresses, const DeclsUpdateOptions& options) {
  const std::unordered_set<std::string_view> exported = ExportedNames(exportNames);
  DeclsUpdate update;
  std::unordered_set<std::string_view> declared;
  DeclaredNames names;
  std::string lines;  // the file's lines that stay, with the header
  const bool fresh = HoldsOnlyBlankLines(file);
  for (std::size_t i = 0; i < file.lines.size() && !fresh; ++i) {
    const DeclsLine& line = file.lines[i];
    switch (line.kind) {
      case DeclsLineKind::Header:
        if (!HeaderNamesLibrary(line.libraryFile, libraryPath)) {
          AppendHeaderLine(lines, libraryPath);
          update.headerChanged = true;
          continue;
        }
        break;
      case DeclsLineKind::Declaration:
        declared.insert(line.exportName);
        if (exported.count(line.exportName) == 0) {
          update.removedLines.push_back(i);
          continue;
        }
        names.try_emplace(AsciiLowered(line.declaredName), DeclaredNameLine{NameTakenBy::FileLine, i, {}});
        if (const DeclarationSignature* signature = SignatureFor(line, options.typed)) {
          update.typedLines.push_back({i, WithSignature(line, *signature)});
          lines += update.typedLines.back().text;
          lines += "\r\n";
          continue;
        }
        break;
      case DeclsLineKind::Unreadable:
      case DeclsLineKind::Blank:
        break;
    }
    lines += line.text;
    lines += "\r\n";
  }
  if (file.byteOrderMark) update.text = ByteOrderMark;
  if (fresh || HeaderLineIndex(file) == file.lines.size()) {
    AppendHeaderLine(update.text, libraryPath);
    update.headerChanged = true;
  }
  update.text += lines;
  AddUndeclared(update, file, exportNames, exportAddresses, declared, names, options);
  return update;
}

DeclsCheck CheckDeclarations(const DeclsFile& file, const std::string& libraryPath,
                             const std::vector<std::string>& exportNames) {
  const std::unordered_set<std::string_view> exported = ExportedNames(exportNames);
  DeclsCheck check;
  check.libraryFile = PathFilePart(libraryPath);
  std::unordered_map<std::string, std::size_t> firstLines;  // by the declared name with its ASCII letters lowered
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const DeclsLine& line = file.lines[i];
    if (line.kind == DeclsLineKind::Header && !check.headerFound) {
      check.headerFound = true;
      check.headerFile = line.libraryFile;
      check.headerMatches = HeaderNamesLibrary(line.libraryFile, libraryPath);
    } else if (line.kind == DeclsLineKind::Declaration) {
      if (exported.count(line.exportName) == 0) check.missingLines.push_back(i);
      const auto [first, isNew] = firstLines.try_emplace(AsciiLowered(line.declaredName), i);
      if (!isNew) check.repeatedNames.push_back({i, first->second});
    } else if (line.kind == DeclsLineKind::Unreadable) {
      check.unreadableLines.push_back(i);
    }
  }
  return check;
}

bool CheckPassed(const DeclsCheck& check) {
  return check.headerMatches && check.missingLines.empty() && check.repeatedNames.empty() &&
         check.unreadableLines.empty();
}

DeclaredExportsFound FindDeclaredExports(const DeclsFile& file, const std::vector<std::string>& exportNames) {
  const std::unordered_set<std::string_view> exported = ExportedNames(exportNames);
  std::unordered_set<std::string_view> declared;
  DeclaredExportsFound found;
  for (const DeclsLine& line : file.lines) {
    if (line.kind != DeclsLineKind::Declaration || !declared.insert(line.exportName).second) continue;
    ++found.declared;
    found.exported += exported.count(line.exportName);
  }
  return found;
}

bool ExportsNoneDeclared(const DeclaredExportsFound& found) { return found.declared > 0 && found.exported == 0; }

bool SharedPrefixOf(const DeclsFile& file, std::string& prefix) {
  std::optional<std::string_view> shared;
  for (const DeclsLine& line : file.lines) {
    // An empty export name calls nothing, and would make the whole name a
    // prefix.
    if (line.kind != DeclsLineKind::Declaration || line.exportName.empty()) continue;
    const std::string_view name = line.declaredName;
    if (!name.ends_with(line.exportName)) continue;
    const std::string_view itsPrefix = name.substr(0, name.size() - line.exportName.size());
    if (shared && *shared != itsPrefix) return false;
    shared = itsPrefix;
  }
  if (!shared) return false;
  prefix = *shared;
  return true;
}
