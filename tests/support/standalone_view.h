// An editor view with no window behind it: the tests drive the row editor
// and the writer through it, as the window does through its controls.
#pragma once

#include <string>
#include <vector>

#include "editor_view.h"

struct StandaloneView {
  std::vector<std::string> rows;
  int selectedRow = -1;
  std::string nameText, inputsText, prefixText;
  bool integerChecked = true, stringChecked = false, floatChecked = false;
  ControlId focus = FunctionList;
};

void AppendRow(StandaloneView& view, const std::string& text);
int RowCount(const StandaloneView& view);
std::string RowText(const StandaloneView& view, int row);  // "" outside the list
int SelectedRow(const StandaloneView& view);
void SelectRow(StandaloneView& view, int row);  // no effect outside the list
std::string FieldText(const StandaloneView& view, ControlId field);
void SetFieldText(StandaloneView& view, ControlId field, const std::string& text);
bool IsChecked(const StandaloneView& view, ControlId option);
void SetChecked(StandaloneView& view, ControlId option, bool state);
void FocusControl(StandaloneView& view, ControlId control);

static_assert(EditorView<StandaloneView>);
