// The row editor: the only bridge between the declaration table and the edit
// controls. The controls hold the current row's latest input until the next
// CommitAndLoad carries it into the table and shows the selected row.
#pragma once

#include <cstdint>
#include <string>

#include "declaration_table.h"
#include "editor_view.h"

// Selects row 0 and shows its name and parameters, once the table is built.
template <EditorView View>
void ShowFirstRow(DeclarationTable& table, View& view) {
  SelectRow(view, 0);
  if (table.lastRow >= 0) {
    SetFieldText(view, NameField, table.declaredNames[0]);
    SetFieldText(view, InputsField, table.parameterLists[0]);
  }
  table.currentRow = 0;
}

inline bool IsTableRow(const DeclarationTable& table, std::int64_t row) { return row >= 0 && row <= table.lastRow; }

// Commits NameField, InputsField and the options into the current row, then
// shows the selected row. A selection outside the table (-1, or past the last
// row) keeps the current row, so nothing outside the table is read or written.
template <EditorView View>
void CommitAndLoad(DeclarationTable& table, View& view) {
  if (!IsTableRow(table, table.currentRow)) return;
  const int committed = table.currentRow;
  table.declaredNames[committed] = FieldText(view, NameField);
  table.parameterLists[committed] = FieldText(view, InputsField);
  if (IsChecked(view, IntegerOption)) table.returnSuffixes[committed] = IntegerSuffix;
  if (IsChecked(view, StringOption)) table.returnSuffixes[committed] = StringSuffix;
  if (IsChecked(view, FloatOption)) table.returnSuffixes[committed] = FloatSuffix;

  SetChecked(view, IntegerOption, false);
  SetChecked(view, StringOption, false);
  SetChecked(view, FloatOption, false);

  const int selected = SelectedRow(view);
  if (IsTableRow(table, selected)) table.currentRow = selected;

  const int shown = table.currentRow;
  SetFieldText(view, NameField, table.declaredNames[shown]);
  SetFieldText(view, InputsField, table.parameterLists[shown]);
  const std::string& suffix = table.returnSuffixes[shown];
  if (suffix == IntegerSuffix) SetChecked(view, IntegerOption, true);
  if (suffix == StringSuffix) SetChecked(view, StringOption, true);
  if (suffix == FloatSuffix) SetChecked(view, FloatOption, true);
  FocusControl(view, NameField);
}
