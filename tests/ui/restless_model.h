// What the main window should show, worked out from the user's actions alone:
// a declaration table of its own, the selection, the editing controls, the
// prefix and the focus. The restless-user test updates it per action and holds
// the real window against it; it shares no code with the program.
#pragma once

#include <string>
#include <vector>

// The eight controls that take the focus, in keyboard order; Nobody when the
// window itself holds the focus (after a dialog closed, or at start).
enum class Focus { Nobody, List, Name, Inputs, Prefix, Save, Integer, String, Float, Unknown };
const char* FocusName(Focus focus);

struct ModelRow {
  std::string declaredName;
  std::string parameterList;
  char returnSuffix = '%';
};

// The three options in their order: Integer%, String$, Float#.
inline constexpr char OptionSuffixes[3] = {'%', '$', '#'};

struct RestlessModel {
  std::string libraryFilePart;
  std::vector<std::string> exportNames;
  std::vector<ModelRow> rows;
  int currentRow = 0;
  int selectedRow = 0;
  std::string nameField;
  std::string inputsField;
  std::string prefixField;
  bool optionChecked[3] = {true, false, false};
  Focus focus = Focus::Nobody;
};

// The state right after the library was opened: every row with its defaults,
// row 0 shown, Integer% checked, the proposed prefix in its field.
RestlessModel OpenedLibrary(const std::string& libraryFilePart, const std::vector<std::string>& exportNames,
                            const std::string& proposedPrefix);

// The program's answer to a list event (a click, a double-click, a key that
// moves the selection) and to a save that got a path: the controls go into
// the row that was current, the selected row comes into the controls, and the
// focus goes to the name field.
void CommitAndShowSelected(RestlessModel& model);

// A user click on an option: that one checked, the other two not, the option
// focused.
void ClickOption(RestlessModel& model, int option);

// Tab and Shift+Tab through the eight controls, wrapping; from Nobody, Tab
// starts at the list and Shift+Tab at the last option.
Focus NextFocus(Focus focus);
Focus PreviousFocus(Focus focus);

// The text of a field, by focus (Name, Inputs or Prefix).
std::string& FieldOf(RestlessModel& model, Focus field);

// The bytes a save writes, given the prefix read when the save began.
std::string ExpectedFileBytes(const RestlessModel& model, const std::string& prefixAtSave);

// A row's position after a key that moves the list selection, for a list of
// `rowCount` rows.
int RowAfterKey(int row, int rowCount, int step);
