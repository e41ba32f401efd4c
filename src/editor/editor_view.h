// The operations on the list, the edit fields and the options through which the
// row editor and the writer work. The real main window and the stand-alone view
// both supply them as free functions over their own record.
#pragma once

#include <concepts>
#include <string>

#include "control_ids.h"

template <typename View>
concept EditorView = requires(View& view, const View& constView, int row, ControlId control, const std::string& text,
                              bool state) {
  { RowCount(constView) } -> std::convertible_to<int>;
  { RowText(constView, row) } -> std::convertible_to<std::string>;
  { SelectedRow(constView) } -> std::convertible_to<int>;
  SelectRow(view, row);
  { FieldText(constView, control) } -> std::convertible_to<std::string>;
  SetFieldText(view, control, text);
  { IsChecked(constView, control) } -> std::convertible_to<bool>;
  SetChecked(view, control, state);
  FocusControl(view, control);
};

// What the writer needs of a view: the export name of each row.
template <typename View>
concept RowTextSource = requires(const View& view, int row) {
  { RowText(view, row) } -> std::convertible_to<std::string>;
};

// FieldText yields at most this many bytes of a field.
inline constexpr int FieldTextLimit = 31999;
