// The user's decisions for every row of the function list, and the row editor
// that carries the edit controls into the table and shows the selected row.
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
  std::int32_t LastRow = -1;
  std::int32_t CurrentRow = 0;
};

inline std::int32_t LastRow(const DeclarationTable& table) { return table.LastRow; }
inline const std::string& DeclaredName(const DeclarationTable& table, int row) { return table.declaredNames[row]; }
inline const std::string& ParameterList(const DeclarationTable& table, int row) { return table.parameterLists[row]; }
inline const std::string& ReturnSuffix(const DeclarationTable& table, int row) { return table.returnSuffixes[row]; }

template <EditorView View>
void BuildDeclarationTable(DeclarationTable& table, const View& view) {
  table.LastRow = RowCount(view) - 1;
  const std::size_t rows = table.LastRow >= 0 ? static_cast<std::size_t>(table.LastRow) + 1 : 0;
  table.declaredNames.assign(rows, std::string());
  table.parameterLists.assign(rows, DefaultParameterList);
  table.returnSuffixes.assign(rows, IntegerSuffix);
  for (std::size_t i = 0; i < rows; ++i) table.declaredNames[i] = RowText(view, static_cast<int>(i));
  table.CurrentRow = 0;
}

template <EditorView View>
void ShowFirstRow(DeclarationTable& table, View& view) {
  SelectRow(view, 0);
  if (table.LastRow >= 0) {
    SetFieldText(view, NameField, table.declaredNames[0]);
    SetFieldText(view, InputsField, table.parameterLists[0]);
  }
  table.CurrentRow = 0;
}

inline bool IsTableRow(const DeclarationTable& table, std::int64_t row) {
  return row >= 0 && row <= table.LastRow;
}

// Commits NameField, InputsField and the options into CurrentRow, then shows
// the selected row. A selection outside the table (-1, or past LastRow) keeps
// CurrentRow, so nothing outside the table is ever read or written.
template <EditorView View>
void CommitAndLoad(DeclarationTable& table, View& view) {
  if (!IsTableRow(table, table.CurrentRow)) return;
  const int committed = table.CurrentRow;
  table.declaredNames[committed] = FieldText(view, NameField);
  table.parameterLists[committed] = FieldText(view, InputsField);
  if (IsChecked(view, IntegerOption)) table.returnSuffixes[committed] = IntegerSuffix;
  if (IsChecked(view, StringOption)) table.returnSuffixes[committed] = StringSuffix;
  if (IsChecked(view, FloatOption)) table.returnSuffixes[committed] = FloatSuffix;

  SetChecked(view, IntegerOption, false);
  SetChecked(view, StringOption, false);
  SetChecked(view, FloatOption, false);

  const int selected = SelectedRow(view);
  if (IsTableRow(table, selected)) table.CurrentRow = selected;

  const int shown = table.CurrentRow;
  SetFieldText(view, NameField, table.declaredNames[shown]);
  SetFieldText(view, InputsField, table.parameterLists[shown]);
  const std::string& suffix = table.returnSuffixes[shown];
  if (suffix == IntegerSuffix) SetChecked(view, IntegerOption, true);
  if (suffix == StringSuffix) SetChecked(view, StringOption, true);
  if (suffix == FloatSuffix) SetChecked(view, FloatOption, true);
  FocusControl(view, NameField);
}
