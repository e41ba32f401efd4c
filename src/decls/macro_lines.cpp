#include "macro_lines.h"

#include "ascii_case.h"
#include "decls_reader.h"
#include "decls_writer.h"

void TakeExportNames(TakenNames& taken, std::string_view prefix, const std::vector<std::string>& exportNames,
                     const std::vector<UndecoratedDeclaration>& undecorated) {
  for (const std::string& name : exportNames)
    taken.try_emplace(AsciiLowered(std::string(prefix) + name), "the export " + name);
  for (std::size_t i = 0; i < undecorated.size() && i < exportNames.size(); ++i)
    if (undecorated[i].undecorated)
      taken.try_emplace(AsciiLowered(std::string(prefix) + undecorated[i].declaredName),
                        "the export " + exportNames[i]);
}

std::vector<MacroLine> MakeMacroLines(std::string_view prefix, const std::string& exportName,
                                      const DeclarationSignature& signature, const std::vector<std::string>& macros,
                                      TakenNames& taken) {
  std::vector<MacroLine> lines;
  for (const std::string& macro : macros) {
    MacroLine made;
    made.macro = macro;
    const std::string declaredName = std::string(prefix) + macro;
    const auto holder = taken.find(AsciiLowered(declaredName));
    if (holder != taken.end()) {
      made.why = declaredName + " is declared by " + holder->second;
      lines.push_back(std::move(made));
      continue;
    }
    std::string line;
    AppendDeclarationLine(line, prefix, macro, signature.returnSuffix, signature.parameterList, exportName);
    line.resize(line.size() - 2);  // the CR LF
    if (!ReadsBackAsDeclaration(line, declaredName, exportName)) {
      made.why = CannotStandInALine;
      lines.push_back(std::move(made));
      continue;
    }
    taken.emplace(AsciiLowered(declaredName), "the macro line of " + macro);
    made.line = std::move(line);
    lines.push_back(std::move(made));
  }
  return lines;
}
