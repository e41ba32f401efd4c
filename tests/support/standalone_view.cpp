#include "standalone_view.h"

namespace {

bool IsListRow(const StandaloneView& view, int row) {
  return row >= 0 && static_cast<std::size_t>(row) < view.rows.size();
}

// The text an edit field holds, const or not with the view; nullptr for a
// control that is not one of the three edit fields.
template <typename View>
auto FieldStorage(View& view, ControlId field) -> decltype(&view.nameText) {
  switch (field) {
    case NameField:
      return &view.nameText;
    case InputsField:
      return &view.inputsText;
    case PrefixField:
      return &view.prefixText;
    default:
      return nullptr;
  }
}

template <typename View>
auto OptionState(View& view, ControlId option) -> decltype(&view.integerChecked) {
  switch (option) {
    case IntegerOption:
      return &view.integerChecked;
    case StringOption:
      return &view.stringChecked;
    case FloatOption:
      return &view.floatChecked;
    default:
      return nullptr;
  }
}

}  // namespace

void AppendRow(StandaloneView& view, const std::string& text) { view.rows.push_back(text); }

int RowCount(const StandaloneView& view) { return static_cast<int>(view.rows.size()); }

std::string RowText(const StandaloneView& view, int row) {
  return IsListRow(view, row) ? view.rows[static_cast<std::size_t>(row)] : std::string();
}

int SelectedRow(const StandaloneView& view) { return view.selectedRow; }

void SelectRow(StandaloneView& view, int row) {
  if (IsListRow(view, row)) view.selectedRow = row;
}

std::string FieldText(const StandaloneView& view, ControlId field) {
  const std::string* text = FieldStorage(view, field);
  if (text == nullptr) return std::string();
  // The window's field read stops at this many bytes; so does this one.
  return text->substr(0, static_cast<std::size_t>(FieldTextLimit));
}

void SetFieldText(StandaloneView& view, ControlId field, const std::string& text) {
  if (std::string* stored = FieldStorage(view, field)) *stored = text;
}

bool IsChecked(const StandaloneView& view, ControlId option) {
  const bool* state = OptionState(view, option);
  return state != nullptr && *state;
}

// Changes this one option only: the window's options switch each other off
// on a user's click, never on a program's call.
void SetChecked(StandaloneView& view, ControlId option, bool state) {
  if (bool* stored = OptionState(view, option)) *stored = state;
}

void FocusControl(StandaloneView& view, ControlId control) { view.focus = control; }
