/*
 * Turns the undecorating result for one export into at most one line appended to the text.
 */
#include "decls_writer.h"

void AppendDefaultDeclarationLine(std::string& text, std::string_view prefix, std::uint64_t row,
                                  std::string_view exportName, const UndecoratedDeclaration& declaration,
                                  const DeclarationSignature* typed) {
  if (declaration.leftOut) return;
  if (!declaration.undecorated) {
    AppendUneditedDeclarationLine(text, prefix, row, exportName, typed);
    return;
  }
  // Row 0's name is not cut to FieldTextLimit on this path, unlike in the unedited line.
  AppendDeclarationLine(text, prefix, declaration.declaredName, typed != nullptr ? typed->returnSuffix : IntegerSuffix,
                        typed != nullptr ? typed->parameterList : declaration.parameterList, exportName);
}
