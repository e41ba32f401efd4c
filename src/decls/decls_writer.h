// Builds the declarations file's bytes and writes them through the one
// replacing write, never over the library they declare.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "declaration_signature.h"
#include "declaration_table.h"
#include "decls_reader.h"
#include "file_replacer.h"
#include "path_rules.h"
#include "undecorate.h"

// The header line: ".lib ", the library's file part in double quotes, CR LF.
inline void AppendHeaderLine(std::string& text, const std::string& libraryPath) {
  text += ".lib \"";
  text += PathFilePart(libraryPath);
  text += "\"\r\n";
}

// One declaration line, its pieces joined as they are.
inline void AppendDeclarationLine(std::string& text, std::string_view prefix, std::string_view declaredName,
                                  std::string_view returnSuffix, std::string_view parameterList,
                                  std::string_view exportName) {
  text += prefix;
  text += declaredName;
  text += returnSuffix;
  text += '(';
  text += parameterList;
  text += "):\"";
  text += exportName;
  text += "\"\r\n";
}

// The complete file: the header line, then one line per row with a non-empty
// DeclaredName, every line ended by CR LF.
template <RowTextSource View>
std::string DeclarationsText(const std::string& libraryPath, const std::string& prefix, const DeclarationTable& table,
                             const View& view) {
  std::string text;
  AppendHeaderLine(text, libraryPath);
  for (int row = 0; row <= LastRow(table); ++row) {
    const std::string& name = DeclaredName(table, row);
    if (name.empty()) continue;
    AppendDeclarationLine(text, prefix, name, ReturnSuffix(table, row), ParameterList(table, row), RowText(view, row));
  }
  return text;
}

// The name, prefix aside, that row `row` of a list declares when nothing is
// edited: its export name, except that the commit a save makes reads row 0's
// name back from NameField, which yields at most FieldTextLimit bytes.
inline std::string_view UneditedDeclaredName(std::uint64_t row, std::string_view exportName) {
  return row == 0 ? exportName.substr(0, FieldTextLimit) : exportName;
}

// The line that row `row` of a list gives when nothing is edited, for writers
// that take the names one by one: the row's defaults and its
// UneditedDeclaredName. A row whose name is empty gives no line.
// With `typed`, the row's signature is that one instead of the defaults.
inline void AppendUneditedDeclarationLine(std::string& text, std::string_view prefix, std::uint64_t row,
                                          std::string_view exportName, const DeclarationSignature* typed = nullptr) {
  const std::string_view declaredName = UneditedDeclaredName(row, exportName);
  if (declaredName.empty()) return;
  AppendDeclarationLine(text, prefix, declaredName, typed != nullptr ? typed->returnSuffix : IntegerSuffix,
                        typed != nullptr ? typed->parameterList : DefaultParameterList, exportName);
}

// The line an export gets by default, as AppendUneditedDeclarationLine gives
// it, or undecorated: the declared name, integer return; none for an export
// left out. With `typed`, the signature is that one, whatever the name.
void AppendDefaultDeclarationLine(std::string& text, std::string_view prefix, std::uint64_t row,
                                  std::string_view exportName, const UndecoratedDeclaration& declaration,
                                  const DeclarationSignature* typed = nullptr);

// The library a run reads, as an input no write may replace.
inline RunInput LibraryInput(const std::string& path) { return {path, "the library being read"}; }

// What a declarations file the tools write may replace (WhyNotReplaceable),
// and how a refusal says it is not.
inline constexpr OldContentRule ReplaceableByDeclarations{WhyNotReplaceable,
                                                          "It is not a declarations file: ", DeclarationsFileLimit};

// Writes the complete file to `outputPath`: refused over the library or over
// a file that is not a declarations file.
template <RowTextSource View>
FileWriteResult WriteDeclarationsFile(const std::string& outputPath, const std::string& libraryPath,
                                      const std::string& prefix, const DeclarationTable& table, const View& view) {
  const std::string text = DeclarationsText(libraryPath, prefix, table, view);
  FileReplacement replacement;
  replacement.path = outputPath;
  replacement.bytes = text;
  replacement.inputs = {LibraryInput(libraryPath)};
  replacement.oldContentRule = &ReplaceableByDeclarations;
  return ReplaceFileWhole(replacement);
}
