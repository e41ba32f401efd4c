/*
 * Plays the window's behaviour on plain data, so a test can predict what the controls and a saved
 * file hold. OpenedLibrary builds one row per export and copies row 0 into the fields. Later edits
 * stay in the fields and options until CommitAndShowSelected moves them into the current row, and
 * ExpectedFileBytes reads the rows alone, so a commit must come before it.
 */
#include "restless_model.h"

namespace {

constexpr Focus KeyboardOrder[] = {Focus::List, Focus::Name,    Focus::Inputs, Focus::Prefix,
                                   Focus::Save, Focus::Integer, Focus::String, Focus::Float};
constexpr int KeyboardOrderSize = 8;

// Nobody and Unknown have no place in the order and give -1, which both Tab functions rely on.
int OrderIndex(Focus focus) {
  for (int i = 0; i < KeyboardOrderSize; ++i)
    if (KeyboardOrder[i] == focus) return i;
  return -1;
}

}  // namespace

const char* FocusName(Focus focus) {
  switch (focus) {
    case Focus::Nobody:
      return "the window itself";
    case Focus::List:
      return "FunctionList";
    case Focus::Name:
      return "NameField";
    case Focus::Inputs:
      return "InputsField";
    case Focus::Prefix:
      return "PrefixField";
    case Focus::Save:
      return "SaveButton";
    case Focus::Integer:
      return "IntegerOption";
    case Focus::String:
      return "StringOption";
    case Focus::Float:
      return "FloatOption";
    case Focus::Unknown:
      return "unknown";
  }
  return "?";
}

RestlessModel OpenedLibrary(const std::string& libraryFilePart, const std::vector<std::string>& exportNames,
                            const std::string& proposedPrefix) {
  RestlessModel model;
  model.libraryFilePart = libraryFilePart;
  model.exportNames = exportNames;
  // A library without names still gets one empty row, so the rows[0] reads below stay valid.
  if (model.exportNames.empty()) model.exportNames.emplace_back();
  for (const std::string& name : model.exportNames) model.rows.push_back(ModelRow{name, "Int1%,Int2%", '%'});
  model.nameField = model.rows[0].declaredName;
  model.inputsField = model.rows[0].parameterList;
  model.prefixField = proposedPrefix;
  return model;
}

void CommitAndShowSelected(RestlessModel& model) {
  // The commit must precede the load: when selectedRow equals currentRow, the same row is read
  // straight back with the edits just stored.
  ModelRow& committed = model.rows[model.currentRow];
  committed.declaredName = model.nameField;
  committed.parameterList = model.inputsField;
  // With several options checked the last one wins; with none the row keeps
  // its suffix.
  for (int option = 0; option < 3; ++option)
    if (model.optionChecked[option]) committed.returnSuffix = OptionSuffixes[option];

  model.currentRow = model.selectedRow;
  const ModelRow& shown = model.rows[model.currentRow];
  model.nameField = shown.declaredName;
  model.inputsField = shown.parameterList;
  for (int option = 0; option < 3; ++option) model.optionChecked[option] = OptionSuffixes[option] == shown.returnSuffix;
  model.focus = Focus::Name;
}

void ClickOption(RestlessModel& model, int option) {
  for (int i = 0; i < 3; ++i) model.optionChecked[i] = i == option;
  model.focus = option == 0 ? Focus::Integer : option == 1 ? Focus::String : Focus::Float;
}

Focus NextFocus(Focus focus) {
  const int at = OrderIndex(focus);
  // From Float, index 7, (7 + 1) % 8 wraps to List.
  return KeyboardOrder[at < 0 ? 0 : (at + 1) % KeyboardOrderSize];
}

Focus PreviousFocus(Focus focus) {
  const int at = OrderIndex(focus);
  // Index 0 and -1 both lead to Float, the last entry.
  return KeyboardOrder[at <= 0 ? KeyboardOrderSize - 1 : at - 1];
}

std::string& FieldOf(RestlessModel& model, Focus field) {
  if (field == Focus::Inputs) return model.inputsField;
  if (field == Focus::Prefix) return model.prefixField;
  // Any focus other than Inputs or Prefix ends up here. The reference points into the model, so
  // writing through it edits the model.
  return model.nameField;
}

std::string ExpectedFileBytes(const RestlessModel& model, const std::string& prefixAtSave) {
  std::string bytes = ".lib \"" + model.libraryFilePart + "\"\r\n";
  for (std::size_t i = 0; i < model.rows.size(); ++i) {
    const ModelRow& row = model.rows[i];
    // A row with an emptied name writes no line, yet i still advances, keeping rows and
    // exportNames paired.
    if (row.declaredName.empty()) continue;
    bytes += prefixAtSave + row.declaredName + row.returnSuffix + "(" + row.parameterList + "):\"" +
             model.exportNames[i] + "\"\r\n";
  }
  return bytes;
}

int RowAfterKey(int row, int rowCount, int step) {
  const int moved = row + step;
  // Clamps instead of wrapping: in 50 rows, row 48 with step 5 gives 49.
  if (moved < 0) return 0;
  if (moved >= rowCount) return rowCount - 1;
  return moved;
}
