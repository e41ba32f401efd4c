// A restless user: the real program on a generated library of some fifty
// functions, driven by a long seeded series of random clicks, double-clicks,
// keys, typing and saves. After every action the window is read back through
// its controls' messages and held against the test's own model of what the
// user did; after every save to a good path the file's bytes are held against
// the bytes the model works out. The first difference ends the run with the
// seed, the action's number and the action, so that it can be replayed.
//
// QUARV_RESTLESS_SEED and QUARV_RESTLESS_ACTIONS choose the run; without them
// a fixed seed and a few hundred actions.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "control_ids.h"
#include "pe_image_builder.h"
#include "program_driver.h"
#include "program_texts.h"
#include "restless_model.h"
#include "scratch_directory.h"
#include "user_input.h"
#include "windows_path.h"

namespace {

constexpr unsigned DefaultSeed = 20261218;
constexpr int DefaultActions = 300;
// How long the program may take to show an action's effect, and how long an
// answer to one message may take before the program counts as hung.
constexpr DWORD EffectLimitMilliseconds = 5000;
constexpr UINT AnswerLimitMilliseconds = 5000;
// Once the window matches, it is read again after this pause, so that input
// still on its way cannot pass unnoticed into the next action.
constexpr DWORD SettleMilliseconds = 15;

constexpr char LibraryFileName[] = "Restless.dll";
constexpr char ProposedPrefix[] = "Restless";

constexpr int OptionIds[3] = {IntegerOption, StringOption, FloatOption};

// Fifty-odd export names: enough that the list scrolls, with a pair and a
// triple of duplicates, bytes above 0x7F, blanks, quotes and parentheses.
std::vector<std::string> LibraryNames() {
  std::vector<std::string> names;
  for (int i = 0; i < 44; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Function%02d", i);
    names.push_back(name);
  }
  names.insert(names.begin() + 3, "Twin");
  names.insert(names.begin() + 20, "Twin");
  names.insert(names.begin() + 7, "Caf\xE9");
  names.insert(names.begin() + 30, "\xC4nderung");
  names.insert(names.begin() + 12, "with blank");
  names.insert(names.begin() + 40, "Quote\"d(x)");
  names.push_back("lower");
  names.push_back("Triple");
  names.push_back("Triple");
  names.push_back("Triple");
  return names;
}

// The printable ASCII characters that have a key. Wine's keyboard layout on
// the test display has none for "(" and ")" (VkKeyScanA answers -1), so those
// two are left out of what the user types; export names still bring them in.
std::string TypeableCharacters() {
  std::string typeable;
  for (char c = 0x20; c < 0x7F; ++c)
    if (VkKeyScanA(c) != -1) typeable += c;
  return typeable;
}

unsigned SeedFromEnvironment() {
  if (const char* text = std::getenv("QUARV_RESTLESS_SEED"); text && *text)
    return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
  return DefaultSeed;
}

int ActionsFromEnvironment() {
  if (const char* text = std::getenv("QUARV_RESTLESS_ACTIONS"); text && *text) return std::atoi(text);
  return DefaultActions;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      quoted += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      quoted += escaped;
    }
  }
  return quoted + "\"";
}

// Where two files' bytes part: the first line that differs, both ways.
std::string FirstDifference(const std::string& expected, const std::string& got) {
  std::size_t at = 0;
  while (at < expected.size() && at < got.size() && expected[at] == got[at]) ++at;
  const std::size_t lineStart = expected.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = lineStart == std::string::npos || at == 0 ? 0 : lineStart + 1;
  int line = 1;
  for (std::size_t i = 0; i < from; ++i)
    if (expected[i] == '\n') ++line;
  const auto lineOf = [&](const std::string& bytes) {
    const std::size_t end = bytes.find('\n', from);
    return from >= bytes.size() ? std::string("(the end of the file)")
                                : Quoted(bytes.substr(from, end == std::string::npos ? end : end + 1 - from));
  };
  return "(" + std::to_string(expected.size()) + " bytes expected, " + std::to_string(got.size()) + " got) from line " +
         std::to_string(line) + " on:\n  expected: " + lineOf(expected) + "\n  got:      " + lineOf(got);
}

// What the window shows, read through its controls.
struct WindowState {
  bool answered = true;
  int selectedRow = -1;
  int selectedCount = 0;
  int rowCount = 0;
  std::string nameField, inputsField, prefixField;
  bool optionChecked[3] = {};
  Focus focus = Focus::Unknown;
};

bool operator==(const WindowState& a, const WindowState& b) {
  return a.answered == b.answered && a.selectedRow == b.selectedRow && a.selectedCount == b.selectedCount &&
         a.rowCount == b.rowCount && a.nameField == b.nameField && a.inputsField == b.inputsField &&
         a.prefixField == b.prefixField && a.optionChecked[0] == b.optionChecked[0] &&
         a.optionChecked[1] == b.optionChecked[1] && a.optionChecked[2] == b.optionChecked[2] && a.focus == b.focus;
}

class RestlessUser {
 public:
  RestlessUser(unsigned seed, int actions) : seed_(seed), actions_(actions), random_(seed) {}
  ~RestlessUser() {
    if (holder_ != INVALID_HANDLE_VALUE) CloseHandle(holder_);
    EndProgram(run_);
  }

  // Empty when the run went through; otherwise the first failure.
  std::string Run();

  int performed = 0, goodSaves = 0, badSaves = 0, cancelledSaves = 0;
  std::map<std::string, int> kindCounts;  // actions done, by kind

 private:
  DWORD Pid() const { return run_.process.dwProcessId; }
  HWND Control(int id) const { return GetDlgItem(main_, id); }

  // A field's text as its bytes in the system's code page.
  bool ReadField(int id, std::string& text) const {
    std::vector<wchar_t> wide(40000, L'\0');
    LRESULT length = 0;
    if (!SendAcross(Control(id), WM_GETTEXT, wide.size(), reinterpret_cast<LPARAM>(wide.data()), length,
                    AnswerLimitMilliseconds))
      return false;
    text = AnsiBytes(wide.data(), static_cast<int>(length));
    return true;
  }
  std::string RowTextOf(int row) const { return ListRowAcross(Control(FunctionList), row, AnswerLimitMilliseconds); }
  Focus FocusedControl() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(run_.process.dwThreadId, &info)) return Focus::Unknown;
    const struct {
      int id;
      Focus focus;
    } controls[] = {{FunctionList, Focus::List},   {NameField, Focus::Name},   {InputsField, Focus::Inputs},
                    {PrefixField, Focus::Prefix},  {SaveButton, Focus::Save},  {IntegerOption, Focus::Integer},
                    {StringOption, Focus::String}, {FloatOption, Focus::Float}};
    if (info.hwndFocus == main_) return Focus::Nobody;
    for (const auto& control : controls)
      if (info.hwndFocus == Control(control.id)) return control.focus;
    return Focus::Unknown;
  }
  WindowState ReadWindow() const {
    WindowState state;
    LRESULT value = 0;
    auto ask = [&](HWND window, UINT message, WPARAM wParam = 0) {
      if (!SendAcross(window, message, wParam, 0, value, AnswerLimitMilliseconds)) state.answered = false;
      return static_cast<int>(value);
    };
    state.rowCount = ask(Control(FunctionList), LB_GETCOUNT);
    state.selectedRow = ask(Control(FunctionList), LB_GETCURSEL);
    for (int row = 0; row < state.rowCount && state.answered; ++row)
      if (ask(Control(FunctionList), LB_GETSEL, static_cast<WPARAM>(row)) > 0) ++state.selectedCount;
    for (int option = 0; option < 3; ++option)
      state.optionChecked[option] = ask(Control(OptionIds[option]), BM_GETCHECK) == BST_CHECKED;
    if (!ReadField(NameField, state.nameField) || !ReadField(InputsField, state.inputsField) ||
        !ReadField(PrefixField, state.prefixField))
      state.answered = false;
    state.focus = FocusedControl();
    return state;
  }
  WindowState Expected() const {
    WindowState state;
    state.selectedRow = model_.selectedRow;
    state.selectedCount = 1;
    state.rowCount = static_cast<int>(model_.rows.size());
    state.nameField = model_.nameField;
    state.inputsField = model_.inputsField;
    state.prefixField = model_.prefixField;
    for (int option = 0; option < 3; ++option) state.optionChecked[option] = model_.optionChecked[option];
    state.focus = model_.focus;
    return state;
  }
  static std::string Describe(const WindowState& state) {
    std::ostringstream text;
    if (!state.answered) text << "(the program did not answer every message) ";
    text << "rows " << state.rowCount << ", selected row " << state.selectedRow << " (" << state.selectedCount
         << " selected), NameField " << Quoted(state.nameField) << ", InputsField " << Quoted(state.inputsField)
         << ", PrefixField " << Quoted(state.prefixField) << ", options " << state.optionChecked[0]
         << state.optionChecked[1] << state.optionChecked[2] << ", focus " << FocusName(state.focus);
    return text.str();
  }
  bool Matches(const WindowState& got, const WindowState& expected) const {
    if (expected.focus == Focus::Unknown) {
      WindowState any = got;
      any.focus = Focus::Unknown;
      return any == expected;
    }
    return got == expected;
  }

  // Sets failure_ and returns false.
  bool Fail(const std::string& what) {
    std::ostringstream text;
    text << "seed " << seed_ << ", action " << performed + 1 << " (" << action_ << "): " << what;
    if (!history_.empty()) text << "\n  the actions before it, latest last:";
    for (const std::string& earlier : history_) text << "\n    " << earlier;
    failure_ = text.str();
    return false;
  }
  bool ProgramAlive() {
    if (WaitForSingleObject(run_.process.hProcess, 0) == WAIT_OBJECT_0) {
      DWORD code = 0;
      GetExitCodeProcess(run_.process.hProcess, &code);
      return Fail("the program ended, exit code " + std::to_string(code));
    }
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(main_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, AnswerLimitMilliseconds, &ignored))
      return Fail("the program does not answer (hung)");
    return true;
  }
  // The window must come to match the model and stay so.
  bool CheckWindow() {
    if (!ProgramAlive()) return false;
    const WindowState expected = Expected();
    WindowState got;
    const bool came = WaitUntil(
        [&] {
          got = ReadWindow();
          return Matches(got, expected);
        },
        EffectLimitMilliseconds);
    if (came) {
      Sleep(SettleMilliseconds);
      got = ReadWindow();
    }
    if (!Matches(got, expected))
      return Fail("the window differs from the model.\n  expected: " + Describe(expected) +
                  "\n  got:      " + Describe(got));
    return true;
  }

  int Pick(int below) { return std::uniform_int_distribution<int>(0, below - 1)(random_); }

  // List geometry, read from the real list: which rows are on screen.
  int ItemHeight() const { return static_cast<int>(SendMessageA(Control(FunctionList), LB_GETITEMHEIGHT, 0, 0)); }
  int WholeRowsShown() const {
    RECT client{};
    GetClientRect(Control(FunctionList), &client);
    const int height = ItemHeight();
    return height > 0 ? std::max(1, static_cast<int>(client.bottom) / height) : 1;
  }

  bool ClickRow(bool twice);
  bool PressListKey();
  bool TypeLetterInList();
  bool TypeIntoField();
  bool ClickAnOption();
  bool PressTab();
  bool PressSpaceOnOption();
  bool SaveToGoodPath();
  bool SaveToHeldFile();
  bool CancelSave();

  // A click where the last one was, within the double-click time, would
  // reach the control as a double-click (an edit field then selects a word
  // and takes no focus); the user waits that time out first.
  void Click(HWND control, int x, int y, bool twice = false) {
    POINT point{x, y};
    ClientToScreen(control, &point);
    const bool closeBy = std::abs(point.x - lastClick_.x) <= GetSystemMetrics(SM_CXDOUBLECLK) &&
                         std::abs(point.y - lastClick_.y) <= GetSystemMetrics(SM_CYDOUBLECLK);
    const DWORD since = GetTickCount() - lastClickTime_;
    const DWORD limit = GetDoubleClickTime() + 50;
    if (closeBy && since < limit) Sleep(limit - since);
    if (twice)
      DoubleClickAt(control, x, y);
    else
      ClickAt(control, x, y);
    lastClick_ = point;
    lastClickTime_ = GetTickCount();
  }
  void ClickMiddle(HWND control) {
    RECT client{};
    GetClientRect(control, &client);
    Click(control, client.right / 2, client.bottom / 2);
  }

  bool Front() {
    if (!BringToFront(main_)) return Fail("the main window does not come to the front");
    return true;
  }
  HWND OpenSaveDialog() {
    if (!Front()) return nullptr;
    ClickMiddle(Control(SaveButton));
    HWND dialog = WaitForFileDialog(Pid(), SaveDialogTitle);
    if (!dialog) Fail("no save dialog after a click on the save button");
    return dialog;
  }
  bool WaitDialogGone(HWND dialog) {
    if (!WaitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }))
      return Fail("the dialog stayed on screen");
    if (!WaitUntil([&] { return IsWindowEnabled(main_) != FALSE; }))
      return Fail("the main window stayed disabled after the dialog");
    return true;
  }

  unsigned seed_;
  int actions_;
  std::mt19937 random_;
  ProgramRun run_;
  HWND main_ = nullptr;
  ScratchDirectory scratch_;
  RestlessModel model_;
  std::string action_ = "opening the library";
  std::string kind_;
  std::string failure_;
  HANDLE holder_ = INVALID_HANDLE_VALUE;
  std::string typeable_ = TypeableCharacters();
  std::vector<std::string> history_;  // the last few actions, for failure messages
  POINT lastClick_{-1000, -1000};
  DWORD lastClickTime_ = 0;
};

bool RestlessUser::ClickRow(bool twice) {
  kind_ = twice ? "row-double-clicks" : "row-clicks";
  if (!Front()) return false;
  const int top = static_cast<int>(SendMessageA(Control(FunctionList), LB_GETTOPINDEX, 0, 0));
  const int shown = std::min(WholeRowsShown(), static_cast<int>(model_.rows.size()) - top);
  const int row = top + Pick(shown);
  action_ = std::string(twice ? "double-click" : "click") + " on row " + std::to_string(row) + " (rows " +
            std::to_string(top) + " to " + std::to_string(top + shown - 1) + " shown)";
  const int height = ItemHeight();
  Click(Control(FunctionList), 40, (row - top) * height + height / 2, twice);
  model_.selectedRow = row;
  CommitAndShowSelected(model_);
  return true;
}

bool RestlessUser::PressListKey() {
  const struct {
    WORD key;
    const char* name;
  } keys[] = {{VK_UP, "Up"},   {VK_DOWN, "Down"},     {VK_HOME, "Home"},
              {VK_END, "End"}, {VK_PRIOR, "Page Up"}, {VK_NEXT, "Page Down"}};
  // A list event leaves the focus in the name field; a user stepping through
  // the list by keyboard goes back to it with Shift+Tab first.
  std::string back;
  if (model_.focus == Focus::Name && Pick(3) != 0) {
    if (!Front()) return false;
    PressKey(VK_TAB, WithShift);
    model_.focus = Focus::List;
    back = "Shift+Tab, then ";
  }
  if (model_.focus == Focus::List && Pick(3) == 0) {
    if (!TypeLetterInList()) return false;
    action_ = back + action_;
    return true;
  }
  const auto& key = keys[Pick(6)];
  kind_ = "keys";
  action_ = back + "key " + key.name + " with the focus in " + FocusName(model_.focus);
  if (model_.focus == Focus::Unknown) return Front();
  const int rowCount = static_cast<int>(model_.rows.size());
  const int page = WholeRowsShown();
  PressKey(key.key);
  if (model_.focus != Focus::List) return true;  // a field moves its caret, a button ignores the key
  int row = model_.selectedRow;
  if (key.key == VK_UP) row = RowAfterKey(row, rowCount, -1);
  if (key.key == VK_DOWN) row = RowAfterKey(row, rowCount, 1);
  if (key.key == VK_HOME) row = 0;
  if (key.key == VK_END) row = rowCount - 1;
  // A page key moves by one row less than the list shows whole.
  if (key.key == VK_PRIOR) row = RowAfterKey(row, rowCount, -(page - 1));
  if (key.key == VK_NEXT) row = RowAfterKey(row, rowCount, page - 1);
  model_.selectedRow = row;
  CommitAndShowSelected(model_);
  return true;
}

// A character typed while the list has the focus selects the next row whose
// text starts with it, in either case, searching on from the selected row and
// round from the top; with no such row nothing happens.
bool RestlessUser::TypeLetterInList() {
  kind_ = "list-letters";
  const char letters[] = "fFtTcCwWqQlLxX";
  const char letter = Pick(3) == 0 ? typeable_[static_cast<std::size_t>(Pick(static_cast<int>(typeable_.size())))]
                                   : letters[Pick(static_cast<int>(sizeof letters) - 1)];
  action_ = std::string("type ") + Quoted(std::string(1, letter)) + " in the list";
  if (letter == ' ') return true;  // Space on a list: left out, it is no row's first letter here
  if (!Front()) return false;
  TypeText(std::string(1, letter));
  const int rowCount = static_cast<int>(model_.rows.size());
  const auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  for (int step = 1; step <= rowCount; ++step) {
    const int row = (model_.selectedRow + step) % rowCount;
    const std::string& text = model_.exportNames[static_cast<std::size_t>(row)];
    if (!text.empty() && lower(text[0]) == lower(letter)) {
      model_.selectedRow = row;
      CommitAndShowSelected(model_);
      break;
    }
  }
  return true;
}

bool RestlessUser::TypeIntoField() {
  kind_ = "typing";
  const Focus fields[] = {Focus::Name, Focus::Inputs, Focus::Prefix};
  const Focus field = fields[Pick(3)];
  const bool replaceAll = Pick(8) == 0;
  std::string& text = FieldOf(model_, field);
  std::string typed;
  if (replaceAll) text.clear();
  const int count = 1 + Pick(6);
  for (int i = 0; i < count; ++i) {
    if (Pick(5) == 0) {
      typed += '\b';
      if (!text.empty()) text.pop_back();
    } else {
      const char c = typeable_[static_cast<std::size_t>(Pick(static_cast<int>(typeable_.size())))];
      typed += c;
      text += c;
    }
  }
  std::string shownKeys;
  for (char c : typed) shownKeys += c == '\b' ? std::string("<Backspace>") : std::string(1, c);
  action_ = std::string("type ") + Quoted(shownKeys) + " into " + FocusName(field) +
            (replaceAll ? " over all its text" : " at its end") + (model_.focus == field ? "" : " after a click on it");
  if (!Front()) return false;
  const int id = field == Focus::Name ? NameField : field == Focus::Inputs ? InputsField : PrefixField;
  if (model_.focus != field) {
    ClickMiddle(Control(id));
    if (!WaitUntil([&] { return FocusedControl() == field; }, EffectLimitMilliseconds))
      return Fail(std::string("the click gave the focus to ") + FocusName(FocusedControl()));
  }
  model_.focus = field;
  if (replaceAll) {
    PressKey(VK_HOME);
    PressKey(VK_END, WithShift);
    PressKey(VK_DELETE);
  } else {
    PressKey(VK_END);
  }
  for (char c : typed) {
    if (c == '\b')
      PressKey(VK_BACK);
    else
      TypeText(std::string(1, c));
  }
  return true;
}

bool RestlessUser::ClickAnOption() {
  kind_ = "option-clicks";
  const int option = Pick(3);
  action_ = std::string("click on option ") + OptionSuffixes[option];
  if (!Front()) return false;
  ClickMiddle(Control(OptionIds[option]));
  ClickOption(model_, option);
  return true;
}

bool RestlessUser::PressTab() {
  kind_ = "tabs";
  const bool back = Pick(2) == 0;
  action_ = std::string(back ? "Shift+Tab" : "Tab") + " from " + FocusName(model_.focus);
  if (!Front()) return false;
  if (model_.focus == Focus::Unknown) return true;
  PressKey(VK_TAB, back ? WithShift : NoModifier);
  model_.focus = back ? PreviousFocus(model_.focus) : NextFocus(model_.focus);
  return true;
}

bool RestlessUser::PressSpaceOnOption() {
  const int option = model_.focus == Focus::Integer  ? 0
                     : model_.focus == Focus::String ? 1
                     : model_.focus == Focus::Float  ? 2
                                                     : -1;
  if (option < 0) return PressTab();
  kind_ = "option-spaces";
  action_ = std::string("Space on option ") + OptionSuffixes[option];
  if (!Front()) return false;
  PressKey(VK_SPACE);
  ClickOption(model_, option);
  return true;
}

bool RestlessUser::SaveToGoodPath() {
  kind_ = "good-saves";
  const std::string path = scratch_.PathFor(Pick(2) == 0 ? "saved.decls" : "saved again.decls");
  action_ = "save to " + WindowsPath(path);
  const std::string prefixAtSave = model_.prefixField;
  RestlessModel after = model_;
  CommitAndShowSelected(after);
  const std::string expected = ExpectedFileBytes(after, prefixAtSave);
  // The file must visibly be written anew: never already holding the bytes due.
  // The older content is a declarations file, as only one may be replaced.
  if (ReadFileBytes(path) == expected || Pick(3) == 0)
    scratch_.Write(std::filesystem::path(path).filename().string(),
                   ".lib \"Older.dll\"\r\nOlderContent%(Int1%,Int2%):\"MuchLongerThanTheSave\"\r\n" + expected);
  HWND dialog = OpenSaveDialog();
  if (!dialog) return false;
  AnswerDialog(dialog, WindowsPath(path));
  if (!WaitDialogGone(dialog)) return false;
  std::string got;
  if (!WaitUntil([&] { return (got = ReadFileBytes(path)) == expected; }, EffectLimitMilliseconds))
    return Fail("the saved file differs " + FirstDifference(expected, got));
  model_ = after;
  ++goodSaves;
  return true;
}

bool RestlessUser::SaveToHeldFile() {
  kind_ = "bad-saves";
  // A declarations file, which the save could replace but for the holder.
  const std::string old = ".lib \"Older.dll\"\r\nOlderContent%(Int1%,Int2%):\"MustSurvive\"\r\n";
  const std::string path = scratch_.Write("held.decls", old);
  action_ = "save to " + WindowsPath(path) + ", which another program holds open";
  const WindowState before = ReadWindow();
  // Another program holds the file open and lets nobody write it.
  holder_ = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (holder_ == INVALID_HANDLE_VALUE) return Fail("the test cannot hold the file open");
  HWND dialog = OpenSaveDialog();
  if (!dialog) return false;
  AnswerDialog(dialog, WindowsPath(path));
  HWND message = nullptr;
  if (!WaitUntil([&] { return (message = FindProcessWindow(Pid(), MainWindowTitle, "#32770")) != nullptr; },
                 EffectLimitMilliseconds))
    return Fail("no message about the save that failed");
  const std::string shown = MessageText(message);
  if (shown.find(WindowsPath(path)) == std::string::npos)
    return Fail("the message does not name the file: " + Quoted(shown));
  if (GetWindow(message, GW_OWNER) != main_) return Fail("the message does not belong to the main window");
  if (!BringToFront(message)) return Fail("the message does not come to the front");
  PressKey(VK_RETURN);
  if (!WaitDialogGone(message)) return false;
  CloseHandle(holder_);
  holder_ = INVALID_HANDLE_VALUE;
  if (ReadFileBytes(path) != old) return Fail("the held file changed: " + Quoted(ReadFileBytes(path)));
  WindowState now = ReadWindow();
  now.focus = before.focus;
  if (!(now == before))
    return Fail("the window changed.\n  before: " + Describe(before) + "\n  after:  " + Describe(now));
  CommitAndShowSelected(model_);
  model_.focus = Focus::Nobody;  // the message box took the focus and gave it back to the window
  ++badSaves;
  return true;
}

bool RestlessUser::CancelSave() {
  const bool missingFolderFirst = Pick(2) == 0;
  const std::string missing = WindowsPath(scratch_.PathFor("no such folder")) + "\\out.decls";
  kind_ = missingFolderFirst ? "missing-folder-cancels" : "cancels";
  action_ = missingFolderFirst ? "answer the save dialog with " + missing + ", then cancel it"
                               : "cancel the save dialog";
  HWND dialog = OpenSaveDialog();
  if (!dialog) return false;
  if (missingFolderFirst) {
    // The dialog itself refuses a path in a folder that does not exist, with
    // a message box of its own, and stays open.
    AnswerDialog(dialog, missing);
    HWND refusal = nullptr;
    if (!WaitUntil([&] { return (refusal = MessageOwnedBy(Pid(), dialog)) != nullptr; }, EffectLimitMilliseconds))
      return Fail("the save dialog did not refuse " + missing);
    if (!BringToFront(refusal)) return Fail("the dialog's message does not come to the front");
    PressKey(VK_RETURN);
    if (!WaitUntil([&] { return !IsWindow(refusal); }, EffectLimitMilliseconds))
      return Fail("the dialog's message stayed");
    if (!IsWindow(dialog) || !IsWindowVisible(dialog)) return Fail("the save dialog closed on " + missing);
    if (std::filesystem::exists(scratch_.PathFor("no such folder"))) return Fail("a folder was made");
  }
  CancelDialog(dialog);
  if (!WaitDialogGone(dialog)) return false;
  model_.focus = Focus::Nobody;  // the dialog took the focus and gave it back to the window
  ++cancelledSaves;
  return true;
}

std::string RestlessUser::Run() {
  const std::vector<std::string> names = LibraryNames();
  const std::string library = scratch_.Write(LibraryFileName, BuildPeImageWithNames(names).bytes);
  run_ = StartProgram(QUARV_PROGRAM_EXE, WindowsPath(scratch_.path.string()));
  if (!run_.started) return "cannot start " + std::string(QUARV_PROGRAM_EXE);
  HWND dialog = WaitForFileDialog(Pid(), OpenDialogTitle);
  if (!dialog) return Fail("no open dialog"), failure_;
  main_ = FindProcessWindow(Pid(), MainWindowTitle);
  if (!main_) return Fail("no main window"), failure_;
  AnswerDialog(dialog, WindowsPath(library));
  if (!WaitDialogGone(dialog)) return failure_;
  model_ = OpenedLibrary(LibraryFileName, names, ProposedPrefix);
  model_.focus = Focus::Nobody;
  if (!Front() || !CheckWindow()) return failure_;
  for (int row = 0; row < static_cast<int>(names.size()); ++row) {
    const std::string text = RowTextOf(row);
    if (text != names[static_cast<std::size_t>(row)])
      return Fail("row " + std::to_string(row) + " reads " + Quoted(text) + ", the library names it " +
                  Quoted(names[static_cast<std::size_t>(row)])),
             failure_;
  }

  for (performed = 0; performed < actions_; ++performed) {
    const int choice = Pick(100);
    bool done;
    if (choice < 18)
      done = ClickRow(false);
    else if (choice < 24)
      done = ClickRow(true);
    else if (choice < 38)
      done = PressListKey();
    else if (choice < 62)
      done = TypeIntoField();
    else if (choice < 72)
      done = ClickAnOption();
    else if (choice < 84)
      done = PressTab();
    else if (choice < 88)
      done = PressSpaceOnOption();
    else if (choice < 94)
      done = SaveToGoodPath();
    else if (choice < 97)
      done = SaveToHeldFile();
    else
      done = CancelSave();
    if (!done || !CheckWindow()) return failure_;
    ++kindCounts[kind_];
    history_.push_back(std::to_string(performed + 1) + ": " + action_);
    if (history_.size() > 6) history_.erase(history_.begin());
  }
  return "";
}

TEST(RestlessUser, KeepsTheWindowAndTheFileTrueToEveryActionOfALongRandomRun) {
  const unsigned seed = SeedFromEnvironment();
  const int actions = ActionsFromEnvironment();
  const auto start = std::chrono::steady_clock::now();
  RestlessUser user(seed, actions);
  const std::string failure = user.Run();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("restless user: seed %u\n", seed);
  std::printf("restless user: actions performed %d of %d\n", user.performed, actions);
  std::printf("restless user: saves good %d, bad %d, cancelled %d\n", user.goodSaves, user.badSaves,
              user.cancelledSaves);
  std::string kinds;
  for (const auto& [kind, count] : user.kindCounts) kinds += " " + kind + " " + std::to_string(count) + ",";
  if (!kinds.empty()) kinds.pop_back();
  std::printf("restless user: actions by kind:%s\n", kinds.c_str());
  std::printf("restless user: failures %d\n", failure.empty() ? 0 : 1);
  std::printf("restless user: elapsed %.1f s\n", seconds);
  std::istringstream lines(failure);
  for (std::string line; std::getline(lines, line);) std::printf("restless user: %s\n", line.c_str());
  std::fflush(stdout);
  EXPECT_EQ(failure, "");
}

}  // namespace
