/*
 * Checks how edits made in a form that shows one row at a time reach the table behind it and come
 * back. The view holds the list, fields, options and focus; the table holds a name, parameter list
 * and return suffix per list row, plus the row the fields belong to. The list is filled first, the
 * table is built from it, and row 0 is shown. From then on CommitAndLoad stores the fields into
 * the current row before it shows the selected one. The first tests pin down view and table alone,
 * the later ones the traffic between them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "declaration_table.h"
#include "decls_writer.h"
#include "row_editor.h"
#include "standalone_view.h"

namespace {

StandaloneView ViewWithRows(const std::vector<std::string>& rows) {
  StandaloneView view;
  for (const std::string& row : rows) AppendRow(view, row);
  return view;
}

// The start of a run: list filled, table built, row 0 shown.
struct Editor {
  StandaloneView view;
  DeclarationTable table;
};

// The order matters: the table takes its rows from the filled list, and showing row 0 reads the
// built table. Showing does not set the options, so a new editor has the view's initial choice,
// IntegerOption, which agrees with the default suffix %.
Editor StartedEditor(const std::vector<std::string>& rows) {
  Editor editor{ViewWithRows(rows), {}};
  BuildDeclarationTable(editor.table, editor.view);
  ShowFirstRow(editor.table, editor.view);
  return editor;
}

// What a user's click on one option leaves: that option alone checked.
void ClickOption(StandaloneView& view, ControlId option) {
  // SetChecked does not clear the other options, so all three are set here. Otherwise an earlier
  // FloatOption would stay checked beside a clicked IntegerOption and # would be stored, as the
  // last checked one wins.
  SetChecked(view, IntegerOption, option == IntegerOption);
  SetChecked(view, StringOption, option == StringOption);
  SetChecked(view, FloatOption, option == FloatOption);
}

// The result is always in the order integer, string, float, whatever order they were checked in,
// so expected lists must be written that way.
std::vector<ControlId> CheckedOptions(const StandaloneView& view) {
  std::vector<ControlId> checked;
  for (ControlId option : {IntegerOption, StringOption, FloatOption})
    if (IsChecked(view, option)) checked.push_back(option);
  return checked;
}

// Between the two calls the selection already names the new row while currentRow still names the
// old one. That gap is how CommitAndLoad knows where the typed texts belong.
void MoveTo(Editor& editor, int row) {
  SelectRow(editor.view, row);
  CommitAndLoad(editor.table, editor.view);
}

TEST(StandaloneView, ListFieldsAndOptionsBehaveLikeTheWindow) {
  StandaloneView view = ViewWithRows({"Alpha", "beta"});
  EXPECT_EQ(RowCount(view), 2);
  EXPECT_EQ(RowText(view, 1), "beta");
  // Rows on either side of the list read as empty text instead of failing.
  EXPECT_EQ(RowText(view, -1), "");
  EXPECT_EQ(RowText(view, 2), "");

  // Row 2 is one past the end and -1 is before the start; both calls are ignored, so the selection
  // stays at 1.
  SelectRow(view, 1);
  SelectRow(view, 2);
  SelectRow(view, -1);
  EXPECT_EQ(SelectedRow(view), 1);

  for (ControlId field : {NameField, InputsField, PrefixField}) {
    const std::string text = "text of field " + std::to_string(field);
    SetFieldText(view, field, text);
    EXPECT_EQ(FieldText(view, field), text);
  }
  // Any other control has no text to give or take.
  SetFieldText(view, SaveButton, "Save");
  EXPECT_EQ(FieldText(view, SaveButton), "");
  // NameField has the number 2. Its text must outlive the writes to the other two fields and to
  // the button, which shows that each field has its own storage.
  EXPECT_EQ(FieldText(view, NameField), "text of field 2");

  // A program's SetChecked leaves the other options as they are.
  SetChecked(view, StringOption, true);
  // IntegerOption is in the result without having been set here: a new view starts with it
  // checked.
  EXPECT_EQ(CheckedOptions(view), (std::vector<ControlId>{IntegerOption, StringOption}));
  SetChecked(view, IntegerOption, false);
  EXPECT_EQ(CheckedOptions(view), (std::vector<ControlId>{StringOption}));

  FocusControl(view, InputsField);
  EXPECT_EQ(view.focus, InputsField);
}

TEST(StandaloneView, FieldTextStopsAtTheLimit) {
  StandaloneView view;
  const std::string atLimit(FieldTextLimit, 'n');
  SetFieldText(view, NameField, atLimit);
  EXPECT_EQ(FieldText(view, NameField), atLimit);
  // A text three characters too long loses its end, not its start; one exactly at the limit, as
  // above, stays whole.
  SetFieldText(view, InputsField, atLimit + "xyz");
  EXPECT_EQ(FieldText(view, InputsField), atLimit);
}

TEST(DeclarationTable, BuildsOneDefaultRowPerListRow) {
  const StandaloneView view = ViewWithRows({"Alpha", "beta", ""});
  DeclarationTable table;
  BuildDeclarationTable(table, view);
  // LastRow is an index, not a count: three rows give 2. The test stops here if it is wrong, since
  // the rows are read by index below.
  ASSERT_EQ(LastRow(table), 2);
  EXPECT_EQ(DeclaredName(table, 0), "Alpha");
  EXPECT_EQ(DeclaredName(table, 1), "beta");
  // An empty export still takes up a row, so table and list indexes stay in step. It has an empty
  // name but the usual parameters and suffix.
  EXPECT_EQ(DeclaredName(table, 2), "");
  for (int row = 0; row <= 2; ++row) {
    EXPECT_EQ(ParameterList(table, row), "Int1%,Int2%");
    EXPECT_EQ(ReturnSuffix(table, row), "%");
  }
}

TEST(DeclarationTable, SingleEmptyRowGivesNoFunctionLine) {
  const StandaloneView view = ViewWithRows({""});
  DeclarationTable table;
  BuildDeclarationTable(table, view);
  ASSERT_EQ(LastRow(table), 0);
  EXPECT_EQ(DeclaredName(table, 0), "");
  // A row with an empty declared name is left out of the text, so the header stands alone.
  EXPECT_EQ(DeclarationsText(R"(C:\Libs\none.dll)", "None", table, view), ".lib \"none.dll\"\r\n");
}

TEST(DeclarationTable, EmptyListLeavesTheViewAlone) {
  StandaloneView view;
  SetFieldText(view, NameField, "typed");
  DeclarationTable table;
  BuildDeclarationTable(table, view);
  // With no rows the last index is -1. Both calls below must then do nothing: there is no row to
  // store "typed" in and none to replace it with.
  EXPECT_EQ(LastRow(table), -1);
  ShowFirstRow(table, view);
  CommitAndLoad(table, view);
  EXPECT_TRUE(table.declaredNames.empty());
  EXPECT_EQ(FieldText(view, NameField), "typed");
}

TEST(RowEditor, ShowFirstRowFillsFieldsAndLeavesOptionsAndFocus) {
  StandaloneView view = ViewWithRows({"Alpha", "beta"});
  // Sets options and focus to something other than what showing a row would choose, so the checks
  // at the end can tell whether they were touched.
  SetChecked(view, IntegerOption, false);
  SetChecked(view, FloatOption, true);
  FocusControl(view, SaveButton);
  DeclarationTable table;
  BuildDeclarationTable(table, view);
  // Makes the current row wrong on purpose, to show that ShowFirstRow resets it to 0 and does not
  // count on a newly built table.
  table.currentRow = 1;

  ShowFirstRow(table, view);

  EXPECT_EQ(SelectedRow(view), 0);
  EXPECT_EQ(table.currentRow, 0);
  EXPECT_EQ(FieldText(view, NameField), "Alpha");
  EXPECT_EQ(FieldText(view, InputsField), "Int1%,Int2%");
  // The options may disagree with the row shown: row 0 has the suffix %, yet FloatOption stays
  // checked. A commit at this point would store #.
  EXPECT_EQ(CheckedOptions(view), (std::vector<ControlId>{FloatOption}));
  EXPECT_EQ(view.focus, SaveButton);
}

TEST(RowEditor, CommitsIntoCurrentRowThenShowsTheSelectedOne) {
  Editor editor = StartedEditor({"Open", "Close", "Read"});
  // Row 2 gets values unlike any default, so the fields can show them only if they were loaded
  // from the table.
  editor.table.declaredNames[2] = "ReadBytes";
  editor.table.parameterLists[2] = "count%";
  editor.table.returnSuffixes[2] = "#";
  // Moves the focus away first, so that finding it on NameField afterwards is the work of
  // CommitAndLoad.
  FocusControl(editor.view, SaveButton);

  SetFieldText(editor.view, NameField, "OpenFile");
  SetFieldText(editor.view, InputsField, "path$");
  ClickOption(editor.view, StringOption);
  MoveTo(editor, 2);

  EXPECT_EQ(DeclaredName(editor.table, 0), "OpenFile");
  EXPECT_EQ(ParameterList(editor.table, 0), "path$");
  EXPECT_EQ(ReturnSuffix(editor.table, 0), "$");
  EXPECT_EQ(editor.table.currentRow, 2);
  EXPECT_EQ(FieldText(editor.view, NameField), "ReadBytes");
  EXPECT_EQ(FieldText(editor.view, InputsField), "count%");
  EXPECT_EQ(CheckedOptions(editor.view), (std::vector<ControlId>{FloatOption}));
  EXPECT_EQ(editor.view.focus, NameField);
  // The rows that were neither current nor selected keep their defaults.
  EXPECT_EQ(DeclaredName(editor.table, 1), "Close");
  EXPECT_EQ(ParameterList(editor.table, 1), "Int1%,Int2%");
  EXPECT_EQ(ReturnSuffix(editor.table, 1), "%");
}

// Shows that storing comes before loading. The other way round, the old "beta" and its defaults
// would overwrite the typed values before they were kept.
TEST(RowEditor, UnchangedSelectionStoresAndShowsTheSameRow) {
  Editor editor = StartedEditor({"Alpha", "beta"});
  MoveTo(editor, 1);
  SetFieldText(editor.view, NameField, "Beta2");
  SetFieldText(editor.view, InputsField, "x#");
  ClickOption(editor.view, FloatOption);

  CommitAndLoad(editor.table, editor.view);

  EXPECT_EQ(editor.table.currentRow, 1);
  EXPECT_EQ(DeclaredName(editor.table, 1), "Beta2");
  EXPECT_EQ(ParameterList(editor.table, 1), "x#");
  EXPECT_EQ(ReturnSuffix(editor.table, 1), "#");
  EXPECT_EQ(FieldText(editor.view, NameField), "Beta2");
  EXPECT_EQ(FieldText(editor.view, InputsField), "x#");
  EXPECT_EQ(CheckedOptions(editor.view), (std::vector<ControlId>{FloatOption}));
  EXPECT_EQ(DeclaredName(editor.table, 0), "Alpha");
}

// An emptied name is a value like any other: it is not replaced by the export name "Alpha", either
// when stored or when shown again.
TEST(RowEditor, EmptiedNameIsStoredAndShownAgain) {
  Editor editor = StartedEditor({"Alpha", "beta"});
  SetFieldText(editor.view, NameField, "");
  MoveTo(editor, 1);
  EXPECT_EQ(DeclaredName(editor.table, 0), "");
  EXPECT_EQ(FieldText(editor.view, NameField), "beta");
  MoveTo(editor, 0);
  EXPECT_EQ(FieldText(editor.view, NameField), "");
}

TEST(RowEditor, CheckedOptionsDecideTheSuffixLastOneWinning) {
  struct OptionCase {
    bool integer, string, floating;
    std::string before;
    std::string after;
    ControlId shown;
  };
  // Checked options apply in the order integer, string, float, each overriding the one before.
  // With integer and string checked, % gives way to $; with all three, # remains. With none
  // checked the suffix from before is kept, as the first two cases show.
  const std::vector<OptionCase> cases = {
      {false, false, false, "$", "$", StringOption}, {false, false, false, "#", "#", FloatOption},
      {true, false, true, "$", "#", FloatOption},    {true, true, false, "#", "$", StringOption},
      {false, true, true, "%", "#", FloatOption},    {true, true, true, "$", "#", FloatOption},
      {true, false, false, "#", "%", IntegerOption},
  };
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "checked " << c.integer << c.string << c.floating << ", suffix before "
                                    << c.before);
    Editor editor = StartedEditor({"Alpha", "beta"});
    // Written straight to the table, which does not refresh the options; the three calls below
    // then set up combinations that a click could not leave.
    editor.table.returnSuffixes[0] = c.before;
    SetChecked(editor.view, IntegerOption, c.integer);
    SetChecked(editor.view, StringOption, c.string);
    SetChecked(editor.view, FloatOption, c.floating);

    MoveTo(editor, 1);
    EXPECT_EQ(ReturnSuffix(editor.table, 0), c.after);
    // Row 1 has the default %, so loading it must leave IntegerOption alone checked, clearing
    // whatever the case had set.
    EXPECT_EQ(CheckedOptions(editor.view), (std::vector<ControlId>{IntegerOption}));
    // Going back also commits row 1, with IntegerOption checked, before row 0 is shown by its
    // stored suffix.
    MoveTo(editor, 0);
    EXPECT_EQ(CheckedOptions(editor.view), (std::vector<ControlId>{c.shown}));
  }
}

TEST(RowEditor, EachRowKeepsOnlyWhatWasTypedWhileItWasCurrent) {
  Editor editor = StartedEditor({"Alpha", "beta", "gamma"});
  // Starting from row 0, this leaves rows 0, 1 and 2 once each and ends on row 0, so every row is
  // typed into exactly once.
  const std::vector<int> path = {1, 2, 0};
  for (int next : path) {
    // Read before MoveTo, which changes currentRow; the typed text has to name the row it is meant
    // for.
    const int current = editor.table.currentRow;
    SetFieldText(editor.view, NameField, "name typed in row " + std::to_string(current));
    SetFieldText(editor.view, InputsField, "inputs typed in row " + std::to_string(current));
    MoveTo(editor, next);
    // The row just selected shows its own texts, not the ones just typed.
    EXPECT_EQ(FieldText(editor.view, NameField), DeclaredName(editor.table, next));
  }
  for (int row = 0; row <= 2; ++row) {
    EXPECT_EQ(DeclaredName(editor.table, row), "name typed in row " + std::to_string(row));
    EXPECT_EQ(ParameterList(editor.table, row), "inputs typed in row " + std::to_string(row));
  }
  EXPECT_EQ(FieldText(editor.view, NameField), "name typed in row 0");
}

TEST(RowEditor, TextsAreStoredAndShownByteForByte) {
  // Bytes above 0x7F, blanks at the ends and in a row, unbalanced parentheses and a lone blank:
  // trimming, conversion or a syntax check would alter one of them.
  const std::vector<std::string> texts = {
      "\xE4\xF6\xFC\x80\xFF", "  Two  Spaces ", "((a%,b$", "x)) )(", " ",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    Editor editor = StartedEditor({"Alpha", "beta"});
    SetFieldText(editor.view, NameField, text);
    // The extra byte makes the two fields differ, so swapping name and parameter list on the way
    // would be noticed.
    SetFieldText(editor.view, InputsField, text + "\xA0");
    MoveTo(editor, 1);
    EXPECT_EQ(DeclaredName(editor.table, 0), text);
    EXPECT_EQ(ParameterList(editor.table, 0), text + "\xA0");
    MoveTo(editor, 0);
    EXPECT_EQ(FieldText(editor.view, NameField), text);
    EXPECT_EQ(FieldText(editor.view, InputsField), text + "\xA0");
  }
}

TEST(RowEditor, LongFieldTextIsCommittedCutToTheLimit) {
  Editor editor = StartedEditor({"Alpha", "beta"});
  std::string longText;
  // Running numbers, "0,1,2,...", make positions in the text distinguishable. With one repeated
  // character, a cut that kept the wrong part would look right.
  for (int i = 0; longText.size() < 40000; ++i) longText += std::to_string(i) + ",";
  SetFieldText(editor.view, NameField, longText);
  SetFieldText(editor.view, InputsField, longText);
  MoveTo(editor, 1);
  EXPECT_EQ(DeclaredName(editor.table, 0), longText.substr(0, FieldTextLimit));
  EXPECT_EQ(ParameterList(editor.table, 0), longText.substr(0, FieldTextLimit));
}

TEST(RowEditor, SelectionOutsideTheTableKeepsTheCurrentRow) {
  // Covers no selection, the first row past the end of three, the one after it, and a row far
  // outside.
  for (int selection : {-1, 3, 4, 1000000}) {
    SCOPED_TRACE(testing::Message() << "selection " << selection);
    Editor editor = StartedEditor({"Alpha", "beta", "gamma"});
    MoveTo(editor, 1);
    SetFieldText(editor.view, NameField, "Beta2");
    SetFieldText(editor.view, InputsField, "s$");
    ClickOption(editor.view, StringOption);
    // Not reachable through SelectRow, which refuses such rows; a window that
    // reported one anyway is what this guards against.
    editor.view.selectedRow = selection;

    CommitAndLoad(editor.table, editor.view);

    // The typed texts are still stored in row 1, which is then shown again; only the move is
    // refused.
    EXPECT_EQ(editor.table.currentRow, 1);
    // The three lists must stay equally long. Loading row 3 by growing one of them would break the
    // match with the list.
    EXPECT_EQ(editor.table.declaredNames.size(), 3u);
    EXPECT_EQ(editor.table.parameterLists.size(), 3u);
    EXPECT_EQ(editor.table.returnSuffixes.size(), 3u);
    EXPECT_EQ(LastRow(editor.table), 2);
    EXPECT_EQ(DeclaredName(editor.table, 1), "Beta2");
    EXPECT_EQ(ReturnSuffix(editor.table, 1), "$");
    // The neighbours keep their defaults, so the commit did not go to a row worked out from the
    // bad selection.
    for (int row : {0, 2}) {
      EXPECT_EQ(DeclaredName(editor.table, row), row == 0 ? "Alpha" : "gamma");
      EXPECT_EQ(ParameterList(editor.table, row), "Int1%,Int2%");
      EXPECT_EQ(ReturnSuffix(editor.table, row), "%");
    }
    EXPECT_EQ(FieldText(editor.view, NameField), "Beta2");
    EXPECT_EQ(FieldText(editor.view, InputsField), "s$");
    EXPECT_EQ(CheckedOptions(editor.view), (std::vector<ControlId>{StringOption}));
    EXPECT_EQ(editor.view.focus, NameField);
  }
}

}  // namespace
