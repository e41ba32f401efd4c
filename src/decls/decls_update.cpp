#include "decls_update.h"

#include <string_view>
#include <unordered_set>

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

// The declarations for the exports the file does not declare, in table
// order, each once.
void AddUndeclared(DeclsUpdate& update, const DeclsFile& file, const std::vector<std::string>& exportNames,
                   const std::unordered_set<std::string_view>& declared, const DeclsUpdateOptions& options) {
  std::vector<UndecoratedDeclaration> undecorated;
  if (options.addNew && options.undecorate) {
    std::vector<std::string_view> taken;
    for (const DeclsLine& line : file.lines)
      if (line.kind == DeclsLineKind::Declaration) taken.push_back(line.declaredName);
    undecorated = UndecorateExports(exportNames, options.prefix, taken);
  }
  static const UndecoratedDeclaration plain;
  std::unordered_set<std::string_view> done;
  for (std::size_t row = 0; row < exportNames.size(); ++row) {
    const std::string& name = exportNames[row];
    if (name.empty() || declared.count(name) != 0 || !done.insert(name).second) continue;
    update.undeclaredExports.push_back(name);
    if (!options.addNew) continue;
    std::string line;
    AppendDefaultDeclarationLine(line, options.prefix, row, name, undecorated.empty() ? plain : undecorated[row]);
    update.text += line;
    line.resize(line.size() - 2);  // the CR LF
    update.addedLines.push_back(std::move(line));
  }
}

}  // namespace

DeclsUpdate UpdateDeclarations(const DeclsFile& file, const std::string& libraryPath,
                               const std::vector<std::string>& exportNames, const DeclsUpdateOptions& options) {
  const std::unordered_set<std::string_view> exported = ExportedNames(exportNames);
  DeclsUpdate update;
  std::unordered_set<std::string_view> declared;
  bool headerWritten = false;
  const std::string libraryFile = PathFilePart(libraryPath);
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const DeclsLine& line = file.lines[i];
    switch (line.kind) {
      case DeclsLineKind::Header:
        AppendHeaderLine(update.text, libraryPath);
        update.headerChanged = line.libraryFile != libraryFile;
        headerWritten = true;
        continue;
      case DeclsLineKind::Declaration:
        declared.insert(line.exportName);
        if (exported.count(line.exportName) == 0) {
          update.removedLines.push_back(i);
          continue;
        }
        break;
      case DeclsLineKind::Unreadable:
      case DeclsLineKind::Blank:
        break;
    }
    update.text += line.text;
    update.text += "\r\n";
  }
  if (!headerWritten) {
    std::string header;
    AppendHeaderLine(header, libraryPath);
    update.text.insert(0, header);
    update.headerChanged = true;
  }
  AddUndeclared(update, file, exportNames, declared, options);
  return update;
}

DeclsCheck CheckDeclarations(const DeclsFile& file, const std::string& libraryPath,
                             const std::vector<std::string>& exportNames) {
  const std::unordered_set<std::string_view> exported = ExportedNames(exportNames);
  DeclsCheck check;
  check.libraryFile = PathFilePart(libraryPath);
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    const DeclsLine& line = file.lines[i];
    if (line.kind == DeclsLineKind::Header) {
      check.headerFound = true;
      check.headerFile = line.libraryFile;
    } else if (line.kind == DeclsLineKind::Declaration && exported.count(line.exportName) == 0) {
      check.missingLines.push_back(i);
    }
  }
  return check;
}

bool CheckPassed(const DeclsCheck& check) {
  return check.headerFound && check.headerFile == check.libraryFile && check.missingLines.empty();
}
