// The user's decisions for every row of the function list, built once from the
// list's rows; the row editor (row_editor.h) changes them afterwards.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor_view.h"

inline const std::string DefaultParameterList = "Int1%,Int2%";
inline const std::string IntegerSuffix = "%";
inline const std::string StringSuffix = "$";
inline const std::string FloatSuffix = "#";

// Three parallel sequences, one entry per FunctionList row; their size is fixed
// once the table is built.
struct DeclarationTable {
  std::vector<std::string> declaredNames;
  std::vector<std::string> parameterLists;
  std::vector<std::string> returnSuffixes;
  std::int32_t lastRow = -1;    // the number of rows minus 1
  std::int32_t currentRow = 0;  // the row the edit controls show
};

inline std::int32_t LastRow(const DeclarationTable& table) { return table.lastRow; }
inline const std::string& DeclaredName(const DeclarationTable& table, int row) { return table.declaredNames[row]; }
inline const std::string& ParameterList(const DeclarationTable& table, int row) { return table.parameterLists[row]; }
inline const std::string& ReturnSuffix(const DeclarationTable& table, int row) { return table.returnSuffixes[row]; }

template <EditorView View>
void BuildDeclarationTable(DeclarationTable& table, const View& view) {
  table.lastRow = RowCount(view) - 1;
  const std::size_t rows = table.lastRow >= 0 ? static_cast<std::size_t>(table.lastRow) + 1 : 0;
  table.declaredNames.assign(rows, std::string());
  table.parameterLists.assign(rows, DefaultParameterList);
  table.returnSuffixes.assign(rows, IntegerSuffix);
  for (std::size_t i = 0; i < rows; ++i) table.declaredNames[i] = RowText(view, static_cast<int>(i));
  table.currentRow = 0;
}
