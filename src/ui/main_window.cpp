/*
 * Builds the importer's single main window from a table of controls and lets the program flow
 * drive it by polling instead of by callbacks. OpenMainWindow hands the MainWindow's address to
 * the window procedure, which notes control notifications and close requests in that object;
 * WaitEvent pumps one message at a time and returns what was noted. The remaining functions read
 * or change the controls by ControlId, which doubles as index into the handle array. Since the
 * window keeps the address, the MainWindow must not move between OpenMainWindow and
 * CloseMainWindow. Tab and Shift+Tab arrive as accelerator commands and walk the child windows.
 */
#include "main_window.h"

#include <algorithm>
#include <cstring>

#include "resource_ids.h"

namespace {

constexpr char WindowClassName[] = "QuarvLibraryImporterWindow";
constexpr WORD FocusNextCommand = 1212;
constexpr WORD FocusPreviousCommand = 1213;
// One byte more than the text limit, for the NUL that GetWindowTextA writes.
constexpr int FieldTextBufferSize = FieldTextLimit + 1;

// LBS_NOTIFY makes the list report selection changes and double clicks, which
// RecordControlNotification waits for. LBS_NOINTEGRALHEIGHT keeps the height given in the table;
// without it the list would shrink to a whole number of rows.
constexpr DWORD ListBoxStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | WS_GROUP | WS_TABSTOP |
                               LBS_NOINTEGRALHEIGHT | LBS_HASSTRINGS | LBS_NOTIFY;
constexpr DWORD LabelStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
// ES_AUTOHSCROLL lets the user type past the visible width; without it a field takes no more than
// fits in it.
constexpr DWORD EditFieldStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD PushButtonStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_PUSHBUTTON;
// An option button carries WS_GROUP only when it starts a run of options.
constexpr DWORD OptionButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTORADIOBUTTON;
// No WS_TABSTOP, so the focus walk skips the frame. Its WS_GROUP ends the run of options created
// just before it.
constexpr DWORD GroupFrameStyle = WS_CHILD | WS_VISIBLE | WS_GROUP | BS_GROUPBOX;

bool IsOption(ControlId id) { return id == IntegerOption || id == StringOption || id == FloatOption; }
bool IsField(ControlId id) { return id == NameField || id == InputsField || id == PrefixField; }

HWND Control(const MainWindow& window, ControlId id) {
  // An id outside the array gives no handle, so callers can pass any id without reading past the
  // end.
  if (id < 0 || id >= ControlCount) return nullptr;
  return window.controls[id];
}

// The button control sets WS_TABSTOP on a radio button it checks and clears it
// on one it unchecks. All three options must stay reachable with Tab whatever
// their state, so the style is put back after every change of a check.
void KeepOptionsTabStops(const MainWindow& window) {
  for (ControlId id : {IntegerOption, StringOption, FloatOption}) {
    HWND option = Control(window, id);
    if (!option) continue;
    const LONG style = GetWindowLongA(option, GWL_STYLE);
    // The other style bits are kept, and the style is written only when the tab stop is really
    // missing.
    if (!(style & WS_TABSTOP)) SetWindowLongA(option, GWL_STYLE, style | WS_TABSTOP);
  }
}

bool IsListBoxClass(HWND control) {
  // Room for seven characters and the NUL, which is just the length of "ListBox". The system
  // reports the name as the class was registered, not as "LISTBOX" in the table, so the comparison
  // is case-sensitive on "List".
  char className[8] = {};
  GetClassNameA(control, className, sizeof className);
  return std::strncmp(className, "List", 4) == 0;
}

// There is one slot for an event, so a later notification replaces an earlier one that WaitEvent
// has not yet returned. List box notices other than a selection change or a double click, such as
// focus changes, are dropped; buttons and fields have all of theirs recorded.
void RecordControlNotification(MainWindow& window, HWND control, WORD notification) {
  if (IsListBoxClass(control) && notification != LBN_SELCHANGE && notification != LBN_DBLCLK) return;
  const int id = static_cast<int>(GetWindowLongA(control, GWL_ID));
  window.pendingEvent = ControlEvent;
  window.eventControl = id;
  if (IsOption(static_cast<ControlId>(id))) KeepOptionsTabStops(window);
}

// The outer size that gives the client area ClientWidth x ClientHeight.
SIZE OuterSize() {
  RECT outer{0, 0, ClientWidth, ClientHeight};
  AdjustWindowRect(&outer, MainWindowStyle, FALSE);
  // AdjustWindowRect moves the left and top edges below zero, so the size is the difference of the
  // edges, not just right and bottom.
  return SIZE{outer.right - outer.left, outer.bottom - outer.top};
}

// The system caps a window's size at what fits the screen, already when it
// is created; the window keeps its full size on a smaller screen, so the cap
// is raised to that size. The message comes before WM_NCCREATE.
void KeepFullSize(MINMAXINFO& limits) {
  const SIZE full = OuterSize();
  limits.ptMaxTrackSize.x = std::max(limits.ptMaxTrackSize.x, full.cx);
  limits.ptMaxTrackSize.y = std::max(limits.ptMaxTrackSize.y, full.cy);
}

LRESULT CALLBACK MainWindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // Handled ahead of the user data lookup, because this message first comes when no MainWindow is
  // attached yet.
  if (message == WM_GETMINMAXINFO) {
    KeepFullSize(*reinterpret_cast<MINMAXINFO*>(lParam));
    return 0;
  }
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    // lpCreateParams is the MainWindow that OpenMainWindow passed as the last argument of
    // CreateWindowExA. From here on each message finds it in the window's user data.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* window = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!window) return DefWindowProcA(hwnd, message, wParam, lParam);

  switch (message) {
    case WM_COMMAND:
      // The list box's identifier is 0, so a control is told from a keyboard
      // command by the handle that comes with it.
      if (lParam != 0) {
        RecordControlNotification(*window, reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        return 0;
      }
      // With no control handle, the high word is 1 for an accelerator and 0 for a menu command;
      // only the former is handled here.
      if (HIWORD(wParam) != 0) {
        if (LOWORD(wParam) == FocusNextCommand) FocusNext(GetActiveWindow());
        if (LOWORD(wParam) == FocusPreviousCommand) FocusPrevious(GetActiveWindow());
        return 0;
      }
      break;
    case WM_CLOSE:
      // Only the program flow ends the window, after it has seen the request.
      window->pendingEvent = CloseEvent;
      // Returning without DefWindowProcA matters: the default handling of WM_CLOSE would destroy
      // the window at once.
      return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

bool IsTabStop(HWND control) {
  // A control that is disabled or hidden is passed over even when it has the style.
  return IsWindowEnabled(control) && IsWindowVisible(control) && (GetWindowLongA(control, GWL_STYLE) & WS_TABSTOP);
}

// The focused control when it is a child of `activeWindow`, otherwise none.
HWND CurrentControl(HWND activeWindow) {
  HWND focus = GetFocus();
  if (focus && activeWindow && GetParent(focus) == activeWindow) return focus;
  return nullptr;
}

}  // namespace

// In creation order, which is also the order Tab and Shift+Tab walk: the
// list, the name and parameter fields, the prefix, the Save button and the
// three options (labels and the frame take no focus).
const ControlDescriptor MainWindowControls[ControlCount] = {
    {FunctionList, "LISTBOX", ListBoxStyle, WS_EX_CLIENTEDGE, 0, 0, 500, 240, ""},
    {NameLabel, "STATIC", LabelStyle, 0, 10, 250, 90, 20, "Function name"},
    {NameField, "EDIT", EditFieldStyle, WS_EX_CLIENTEDGE, 100, 250, 300, 20, ""},
    {InputsField, "EDIT", EditFieldStyle, WS_EX_CLIENTEDGE, 100, 270, 300, 20, ""},
    {InputsLabel, "STATIC", LabelStyle, 0, 10, 270, 90, 20, "Input values"},
    {PrefixLabel, "STATIC", LabelStyle, 0, 10, 290, 90, 20, "Functions prefix"},
    {PrefixField, "EDIT", EditFieldStyle, WS_EX_CLIENTEDGE, 100, 290, 100, 20, ""},
    {SaveButton, "BUTTON", PushButtonStyle, 0, 300, 295, 100, 20, "Save *.decls"},
    {IntegerOption, "BUTTON", OptionButtonStyle, 0, 420, 255, 60, 20, "Integer%"},
    {StringOption, "BUTTON", OptionButtonStyle, 0, 420, 275, 60, 20, "String$"},
    {FloatOption, "BUTTON", OptionButtonStyle, 0, 420, 295, 60, 20, "Float#"},
    {ReturnFrame, "BUTTON", GroupFrameStyle, 0, 410, 240, 80, 80, "Return"},
};

// Centres the window, counting no more of its size than the screen has. On 1920 x 1080 an outer
// size of 516 x 359 gives 960 - 258 = 702 and 540 - 179 = 361. A window wider than a 320 pixel
// screen gives 160 - 160 = 0, so its left edge stays on the screen instead of going negative.
POINT CentredOrigin(int screenWidth, int screenHeight, int outerWidth, int outerHeight) {
  const int usedWidth = outerWidth < screenWidth ? outerWidth : screenWidth;
  const int usedHeight = outerHeight < screenHeight ? outerHeight : screenHeight;
  return POINT{screenWidth / 2 - usedWidth / 2, screenHeight / 2 - usedHeight / 2};
}

bool OpenMainWindow(MainWindow& window) {
  // Forgets any handles held before without releasing them, so an open window has to go through
  // CloseMainWindow first.
  window = MainWindow{};
  HINSTANCE instance = GetModuleHandleA(nullptr);

  const LOGBRUSH faceColour{BS_SOLID, GetSysColor(COLOR_BTNFACE), 0};
  window.background = CreateBrushIndirect(&faceColour);
  WNDCLASSA windowClass{};
  windowClass.style = 0;
  windowClass.lpfnWndProc = MainWindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_PROGRAM));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = window.background;
  windowClass.lpszClassName = WindowClassName;
  // Fails also when the class is already registered, so a second window cannot be opened beside
  // the first. On this and the next failure the brush stays in `window`, where CloseMainWindow
  // finds it.
  if (RegisterClassA(&windowClass) == 0) return false;
  window.font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));

  const SIZE outer = OuterSize();
  const POINT origin = CentredOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), outer.cx, outer.cy);
  window.window = CreateWindowExA(0, WindowClassName, MainWindowTitle, MainWindowStyle, origin.x, origin.y, outer.cx,
                                  outer.cy, nullptr, nullptr, instance, &window);
  if (window.window == nullptr) return false;

  // Tab is the keyboard table's, not IsDialogMessage's: the dialog manager
  // moves within a group of options by the arrow keys, and here every option
  // stays a tab stop of its own that Tab visits.
  ACCEL keys[] = {
      {FVIRTKEY | FNOINVERT, VK_TAB, FocusNextCommand},
      {FVIRTKEY | FNOINVERT | FSHIFT, VK_TAB, FocusPreviousCommand},
  };
  window.keyboardTable = CreateAcceleratorTableA(keys, 2);

  bool previousWasOption = false;
  for (const ControlDescriptor& row : MainWindowControls) {
    DWORD style = row.style;
    const bool isOption = IsOption(row.id);
    // Only the first option of a run starts a group: Integer% gets WS_GROUP, String$ and Float# do
    // not. The automatic radio buttons clear each other within that group when clicked.
    if (isOption && !previousWasOption) style |= WS_GROUP;
    previousWasOption = isOption;
    // For a child window the menu argument carries the control's identifier, which
    // RecordControlNotification reads back through GWL_ID.
    HWND control = CreateWindowExA(row.extendedStyle, row.className, row.text, style, row.x, row.y, row.width,
                                   row.height, window.window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.id)),
                                   instance, nullptr);
    window.controls[row.id] = control;
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(window.font), TRUE);
  }
  SetChecked(window, IntegerOption, true);
  return true;
}

// The window goes first: its class cannot be unregistered while a window of it exists, and
// destroying it still sends messages to the procedure, which needs `window` intact. The children
// go with their parent, and the font is a stock object that needs no deletion.
void CloseMainWindow(MainWindow& window) {
  if (window.window) DestroyWindow(window.window);
  if (window.keyboardTable) DestroyAcceleratorTable(window.keyboardTable);
  UnregisterClassA(WindowClassName, GetModuleHandleA(nullptr));
  if (window.background) DeleteObject(window.background);
  window = MainWindow{};
}

void AppendRow(MainWindow& window, const std::string& text) {
  // Index -1 inserts at the end of the list.
  SendMessageA(Control(window, FunctionList), LB_INSERTSTRING, static_cast<WPARAM>(-1),
               reinterpret_cast<LPARAM>(text.c_str()));
}

void HoldListRedraw(MainWindow& window, bool hold) {
  HWND list = Control(window, FunctionList);
  SendMessageA(list, WM_SETREDRAW, hold ? FALSE : TRUE, 0);
  // Changes made while drawing was held were not painted, so the whole list is marked for
  // repainting once it is released.
  if (!hold) InvalidateRect(list, nullptr, TRUE);
}

int RowCount(const MainWindow& window) {
  return static_cast<int>(SendMessageA(Control(window, FunctionList), LB_GETCOUNT, 0, 0));
}

// An invalid row gives an empty string. LB_GETTEXTLEN may report more than the text really has, so
// the buffer is sized by it, plus the NUL, and then cut to what was copied.
std::string RowText(const MainWindow& window, int row) {
  HWND list = Control(window, FunctionList);
  const LRESULT length = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0);
  if (length == LB_ERR || length < 0) return std::string();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const LRESULT copied = SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(row),
                                      reinterpret_cast<LPARAM>(text.data()));
  if (copied == LB_ERR || copied < 0) return std::string();
  text.resize(std::min(static_cast<std::size_t>(copied), static_cast<std::size_t>(length)));
  return text;
}

// -1 when no row is selected.
int SelectedRow(const MainWindow& window) {
  return static_cast<int>(SendMessageA(Control(window, FunctionList), LB_GETCURSEL, 0, 0));
}

// Row -1 clears the selection. A selection set this way sends no LBN_SELCHANGE, so WaitEvent
// reports no event for it.
void SelectRow(MainWindow& window, int row) {
  SendMessageA(Control(window, FunctionList), LB_SETCURSEL, static_cast<WPARAM>(row), 0);
}

// Text beyond FieldTextLimit bytes is cut off; an id that is not a field gives an empty string.
std::string FieldText(const MainWindow& window, ControlId field) {
  if (!IsField(field)) return std::string();
  std::string text(FieldTextBufferSize, '\0');
  const int copied = GetWindowTextA(Control(window, field), text.data(), FieldTextBufferSize);
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

void SetFieldText(MainWindow& window, ControlId field, const std::string& text) {
  if (!IsField(field)) return;
  SetWindowTextA(Control(window, field), text.c_str());
}

bool IsChecked(const MainWindow& window, ControlId option) {
  if (!IsOption(option)) return false;
  return SendMessageA(Control(window, option), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// BM_SETCHECK changes this one button and leaves the rest of its group alone, unlike a click. A
// caller that checks one option must uncheck the others itself.
void SetChecked(MainWindow& window, ControlId option, bool state) {
  if (!IsOption(option)) return;
  SendMessageA(Control(window, option), BM_SETCHECK, state ? BST_CHECKED : BST_UNCHECKED, 0);
  KeepOptionsTabStops(window);
}

void FocusControl(MainWindow& window, ControlId control) {
  if (HWND target = Control(window, control)) SetFocus(target);
}

// Blocks until a message arrives, handles it, and returns the recorded event or, without one, the
// message's own number. A notification caused by the program between two calls, for instance by
// SetFieldText, stays pending and is returned with the next message.
int WaitEvent(MainWindow& window) {
  MSG message{};
  GetMessageA(&message, nullptr, 0, 0);
  bool consumed = false;
  // Keys are translated only while the main window is active. A translated Tab has already been
  // sent to the procedure as WM_COMMAND, so it must not be dispatched too, or the focused control
  // would receive it as well.
  if (window.window && GetActiveWindow() == window.window)
    consumed = TranslateAcceleratorA(window.window, window.keyboardTable, &message) != 0;
  if (!consumed) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  const int result = window.pendingEvent != 0 ? window.pendingEvent : static_cast<int>(message.message);
  // Cleared so that an event is returned once. eventControl is kept, for EventControl to read
  // after a ControlEvent.
  window.pendingEvent = 0;
  return result;
}

int EventControl(const MainWindow& window) { return window.eventControl; }

// Focuses the first tab stop after the current control, in one pass over the children. The first
// tab stop met before the current one is remembered for wrapping round: from Float# only the frame
// follows, so the focus goes to the list. With no child focused, the search takes the first tab
// stop.
void FocusNext(HWND activeWindow) {
  if (!activeWindow) return;
  HWND current = CurrentControl(activeWindow);
  bool pastCurrent = current == nullptr;
  HWND firstTabStop = nullptr;
  for (HWND child = GetWindow(activeWindow, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (child == current) {
      pastCurrent = true;
      continue;
    }
    if (!IsTabStop(child)) continue;
    if (pastCurrent) {
      SetFocus(child);
      return;
    }
    if (!firstTabStop) firstTabStop = child;
  }
  if (firstTabStop) SetFocus(firstTabStop);
}

// Keeps the latest tab stop seen and focuses it on reaching the current control. When the current
// one is the first, nothing has been seen yet, so the walk runs on and ends with the last tab
// stop: from the list the focus goes to Float#. The same happens when no child has the focus.
void FocusPrevious(HWND activeWindow) {
  if (!activeWindow) return;
  HWND current = CurrentControl(activeWindow);
  HWND lastSeen = nullptr;
  for (HWND child = GetWindow(activeWindow, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (current && child == current && lastSeen) {
      SetFocus(lastSeen);
      return;
    }
    if (IsTabStop(child)) lastSeen = child;
  }
  if (lastSeen) SetFocus(lastSeen);
}
