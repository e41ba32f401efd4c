// The main window on a real display: its controls read back through their own
// messages, the keyboard table, the events that real input raises, and the
// state operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "declaration_table.h"
#include "main_window.h"
#include "program_driver.h"
#include "row_editor.h"
#include "user_input.h"
#include "window_text.h"

namespace {

// The title the window must show.
constexpr char ExpectedTitle[] = "Quarv library importer";

// One row of expectations, checked in two ways: against the arguments each control was created
// with, and against what the finished control reports. A change to the window's layout has to be
// matched here, in creation order, or both checks fail.
struct ExpectedControl {
  int id;
  const char* className;  // as GetClassNameA answers
  // The exact bits asked for at creation, compared as a whole. A live list box can report fewer,
  // so the test that reads controls back masks the scroll-bar bits for that one control.
  DWORD style;
  DWORD extendedStyle;
  // Position is relative to the main window's client area; width and height are those of the whole
  // control, its border included.
  int x, y, width, height;
  const char* text;
};

// The window's twelve controls in creation order.
const ExpectedControl ControlTable[] = {
    {0, "ListBox", 0x50330141, WS_EX_CLIENTEDGE, 0, 0, 500, 240, ""},
    {1, "Static", 0x50020000, 0, 10, 250, 90, 20, "Function name"},
    {2, "Edit", 0x50030080, WS_EX_CLIENTEDGE, 100, 250, 300, 20, ""},
    {3, "Edit", 0x50030080, WS_EX_CLIENTEDGE, 100, 270, 300, 20, ""},
    {4, "Static", 0x50020000, 0, 10, 270, 90, 20, "Input values"},
    {10, "Static", 0x50020000, 0, 10, 290, 90, 20, "Functions prefix"},
    {11, "Edit", 0x50030080, WS_EX_CLIENTEDGE, 100, 290, 100, 20, ""},
    {5, "Button", 0x50030000, 0, 300, 295, 100, 20, "Save *.decls"},
    {6, "Button", 0x50030009, 0, 420, 255, 60, 20, "Integer%"},
    {7, "Button", 0x50010009, 0, 420, 275, 60, 20, "String$"},
    {8, "Button", 0x50010009, 0, 420, 295, 60, 20, "Float#"},
    {9, "Button", 0x50020007, 0, 410, 240, 80, 80, "Return"},
};

// The circle that Tab walks. The first entry is where Tab enters when no control has the focus,
// and the last is where Shift+Tab enters, so the cycle test can index it modulo 8.
const int TabOrder[] = {FunctionList, NameField,     InputsField,  PrefixField,
                        SaveButton,   IntegerOption, StringOption, FloatOption};

// One event as Pump collects it. For a close request `control` is -1, because only control events
// name a control.
struct RaisedEvent {
  int code;
  int control;
};

// Every window created while the hook is set, as CreateWindowExA was asked.
struct CreatedWindow {
  // The handle exists before creation has finished, so it is enough to tell afterwards which
  // records belong to the main window.
  HWND window;
  HWND parent;
  std::string className;
  DWORD style;
  DWORD extendedStyle;
  // For a child window the menu argument of CreateWindowExA carries the control id, so `id` means
  // something only for children.
  int id, x, y, width, height;
  std::string text;
  bool parentVisible;
};
// A hook procedure gets no user data, so the records travel through this global. The test that
// sets the hook must clear it first.
std::vector<CreatedWindow> createdWindows;

// Runs on the creating thread inside CreateWindowExA. It only watches: the result of the next hook
// is passed on, since a nonzero answer to HCBT_CREATEWND would stop the window from being created.
LRESULT CALLBACK RecordCreation(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const CREATESTRUCTA* create = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs;
    HWND window = reinterpret_cast<HWND>(wParam);
    // The creation arguments are valid only during the call, so the title is copied into a string.
    // The class name is asked of the window itself because the class argument may be an atom
    // instead of text. The parent's visibility has to be sampled now; later it would say nothing
    // about the moment the control was made.
    createdWindows.push_back(CreatedWindow{
        window, create->hwndParent, ClassOf(window), static_cast<DWORD>(create->style), create->dwExStyle,
        static_cast<int>(reinterpret_cast<INT_PTR>(create->hMenu)), create->x, create->y, create->cx, create->cy,
        create->lpszName ? create->lpszName : "",
        create->hwndParent != nullptr && IsWindowVisible(create->hwndParent) != FALSE});
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// A timer that belongs to no window passes a null handle to its callback, so the window is handed
// over here.
HWND systemMenuWindow;
std::vector<UINT> systemMenuStates;  // Move, Close, Size, Minimize, Maximize
// An open menu runs its own message loop, so the test cannot continue until the menu closes, but
// that loop still dispatches timer messages. This callback uses that to look at the menu from
// inside. It kills its timer first, so it runs once.
VOID CALLBACK ReadSystemMenuAndCloseIt(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  HMENU menu = GetSystemMenu(systemMenuWindow, FALSE);
  // The order of this list fixes the indexes used by the test: 0 and 1 must be available, 2 to 4
  // must not. GetMenuState answers -1 for an item the menu does not have.
  for (UINT command : {SC_MOVE, SC_CLOSE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE})
    systemMenuStates.push_back(GetMenuState(menu, command, MF_BYCOMMAND));
  // Ends the menu's loop; without this the wait that opened the menu would not return.
  EndMenu();
}

// Opens a fresh main window for each test. Members are public because the action tables use
// lambdas without captures, stored as plain function pointers, which reach the fixture through a
// reference parameter.
class MainWindowTest : public ::testing::Test {
 public:
  void SetUp() override {
    OpenMainWindow(window);
    // Input from SendInput goes to the window in front, so no test may start before activation.
    // Each round lasts at least 10 ms, which gives the window about two seconds or more. If it
    // fails, the assertion skips the test body, while TearDown still closes the window.
    for (int i = 0; i < 200 && GetActiveWindow() != window.window; ++i) Pump(10);
    ASSERT_EQ(GetActiveWindow(), window.window) << "the main window did not become active";
    // Drains what opening and activation left in the queue, so that those events are not counted
    // as the result of a test's first action.
    Pump();
  }
  void TearDown() override { CloseMainWindow(window); }

  // Handles messages through WaitEvent until the queue has stayed empty for a
  // while, and returns the events that came out.
  std::vector<RaisedEvent> Pump(DWORD quietMilliseconds = 80) {
    // Two limits end the loop: the queue has been quiet for the given time, or 5 seconds have
    // passed in total, so a steady stream of messages cannot hold a test forever. The differences
    // are unsigned and stay right when the tick count wraps around.
    std::vector<RaisedEvent> events;
    DWORD lastMessage = GetTickCount();
    const DWORD start = lastMessage;
    while (GetTickCount() - lastMessage < quietMilliseconds && GetTickCount() - start < 5000) {
      MSG message;
      // Only looks, and leaves the message for WaitEvent to take. Peeking first keeps the loop
      // from entering a wait on an empty queue, where the time limits could not be checked.
      if (!PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        Sleep(5);
        continue;
      }
      // Other return values are plain message numbers and are dropped. The control has to be read
      // at once, because EventControl tells only about the latest event.
      const int code = WaitEvent(window);
      if (code == ControlEvent || code == CloseEvent)
        events.push_back(RaisedEvent{code, code == ControlEvent ? EventControl(window) : -1});
      // Taken after the message was handled, so a slow handler does not use up the quiet time.
      lastMessage = GetTickCount();
    }
    return events;
  }

  HWND Control(int id) const { return window.controls[id]; }
  // Gives -1 both when nothing has the focus and when the main window itself has it, since only
  // direct children count as controls.
  int FocusedId() const {
    HWND focus = GetFocus();
    if (!focus || GetParent(focus) != window.window) return -1;
    return static_cast<int>(GetWindowLongA(focus, GWL_ID));
  }
  // Pumps after appending, so that anything the new rows caused is gone before the test acts.
  void Fill(const std::vector<std::string>& rows) {
    for (const std::string& row : rows) AppendRow(window, row);
    Pump();
  }
  // The result is in the list's client coordinates, as ClickAt expects. It is a usable click
  // target only while the row is scrolled into view; for other rows the list reports a rectangle
  // outside its visible area.
  POINT RowCentre(int row) const {
    RECT item{};
    SendMessageA(Control(FunctionList), LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return POINT{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
  }
  void ClickRow(int row) {
    const POINT centre = RowCentre(row);
    ClickAt(Control(FunctionList), centre.x, centre.y);
  }

  MainWindow window;
};

// The events that carry meaning for the program: those of the list, the save
// button and the close request.
std::vector<int> MeaningfulEvents(const std::vector<RaisedEvent>& events) {
  // Control ids and CloseEvent share one list of numbers, which works because the ids kept here, 0
  // and 5, differ from CloseEvent, 16. Notifications from fields and options are dropped: an edit
  // in NameField followed by a click on the save button leaves {5}.
  std::vector<int> kept;
  for (const RaisedEvent& event : events) {
    if (event.code == CloseEvent) kept.push_back(CloseEvent);
    if (event.code == ControlEvent && (event.control == FunctionList || event.control == SaveButton))
      kept.push_back(event.control);
  }
  return kept;
}

std::string Describe(const std::vector<int>& values) {
  std::string text = "{";
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + std::to_string(values[i]);
  return text + "}";
}

// Works without the fixture because the hook must be in place before the window is opened.
TEST(MainWindowCreation, CreatesTheWindowThenTwelveControlsInTableOrder) {
  createdWindows.clear();
  // Limited to this thread, so windows created by other threads or programs are not recorded.
  HHOOK hook = SetWindowsHookExA(WH_CBT, RecordCreation, nullptr, GetCurrentThreadId());
  MainWindow window;
  OpenMainWindow(window);
  UnhookWindowsHookEx(hook);
  // Keeps the handles for telling the records apart after the window has been closed.
  const MainWindow opened = window;
  CloseMainWindow(window);

  // The system may create windows of its own (an input method window, for
  // one); only the main window and its children count.
  std::vector<CreatedWindow> ours;
  for (const CreatedWindow& created : createdWindows)
    if (created.window == opened.window || created.parent == opened.window) ours.push_back(created);
  // The main window plus twelve controls. It must be an assertion that stops the test, since the
  // code below indexes the records up to 12.
  ASSERT_EQ(ours.size(), 13u);
  createdWindows = ours;
  const CreatedWindow& main = createdWindows[0];
  EXPECT_EQ(main.window, opened.window);
  EXPECT_EQ(main.parent, nullptr);
  EXPECT_EQ(main.style, 0x10C80000u) << "WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE";
  // The system has added WS_EX_WINDOWEDGE, as for every window with a caption,
  // before the hook sees the creation.
  EXPECT_EQ(main.extendedStyle & ~WS_EX_WINDOWEDGE, 0u);
  EXPECT_EQ(main.text, ExpectedTitle);
  for (std::size_t i = 0; i < std::size(ControlTable); ++i) {
    const ExpectedControl& expected = ControlTable[i];
    // Record 0 is the main window, so row i of the table belongs to record i + 1. Comparing by
    // position is what checks the creation order.
    const CreatedWindow& got = createdWindows[i + 1];
    SCOPED_TRACE("control " + std::to_string(i + 1) + " of the table, id " + std::to_string(expected.id));
    EXPECT_EQ(got.parent, opened.window);
    EXPECT_EQ(got.className, expected.className);
    EXPECT_EQ(got.style, expected.style) << std::hex << "expected 0x" << expected.style << ", got 0x" << got.style;
    EXPECT_EQ(got.extendedStyle, expected.extendedStyle);
    EXPECT_EQ(got.id, expected.id);
    EXPECT_EQ(got.x, expected.x);
    EXPECT_EQ(got.y, expected.y);
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
    EXPECT_EQ(got.text, expected.text);
    EXPECT_TRUE(got.parentVisible) << "the window is visible before its controls exist";
  }
}

TEST_F(MainWindowTest, ControlsReadBackAsTheTableGivesThem) {
  HFONT defaultFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  // New child windows go to the bottom of the stacking order, so walking from the first child
  // downward meets them in the order they were created.
  HWND child = GetWindow(window.window, GW_CHILD);
  for (const ExpectedControl& expected : ControlTable) {
    SCOPED_TRACE("control id " + std::to_string(expected.id));
    ASSERT_NE(child, nullptr) << "fewer children than controls";
    EXPECT_EQ(child, GetDlgItem(window.window, expected.id)) << "children in creation order";
    EXPECT_EQ(ClassOf(child), expected.className);
    DWORD style = static_cast<DWORD>(GetWindowLongA(child, GWL_STYLE));
    DWORD expectedStyle = expected.style;
    if (expected.id == FunctionList) {
      // The system clears the scroll-bar bits while the bars are hidden; an
      // empty list needs neither.
      expectedStyle &= ~(WS_VSCROLL | WS_HSCROLL);
    }
    EXPECT_EQ(style, expectedStyle) << std::hex << "expected 0x" << expectedStyle << ", got 0x" << style;
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(child, GWL_EXSTYLE)), expected.extendedStyle);
    EXPECT_EQ(GetWindowLongA(child, GWL_ID), expected.id);
    RECT frame{};
    GetWindowRect(child, &frame);
    // Turns both corners of the screen rectangle into client coordinates of the main window, the
    // system the table uses.
    MapWindowPoints(nullptr, window.window, reinterpret_cast<POINT*>(&frame), 2);
    EXPECT_EQ(frame.left, expected.x);
    EXPECT_EQ(frame.top, expected.y);
    EXPECT_EQ(frame.right - frame.left, expected.width);
    EXPECT_EQ(frame.bottom - frame.top, expected.height);
    EXPECT_EQ(TextOf(child), expected.text);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(child, WM_GETFONT, 0, 0)), defaultFont);
    child = GetWindow(child, GW_HWNDNEXT);
  }
  EXPECT_EQ(child, nullptr) << "more children than controls";
  EXPECT_TRUE(IsChecked(window, IntegerOption));
  EXPECT_FALSE(IsChecked(window, StringOption));
  EXPECT_FALSE(IsChecked(window, FloatOption));
  EXPECT_EQ(FocusedId(), -1) << "no control has the focus when the window opens";
}

TEST_F(MainWindowTest, ListShowsItsVerticalScrollBarOnlyWhileRowsDoNotFitAndKeepsItsHeight) {
  // A hundred rows cannot fit: at 240 pixels each would have less than two and a half.
  Fill(std::vector<std::string>(100, "a row of the list"));
  const DWORD style = static_cast<DWORD>(GetWindowLongA(Control(FunctionList), GWL_STYLE));
  EXPECT_TRUE(style & WS_VSCROLL);
  EXPECT_FALSE(style & WS_HSCROLL) << "the horizontal extent is never set";
  RECT frame{};
  GetWindowRect(Control(FunctionList), &frame);
  // A list box without the style that forbids it shrinks to a whole number of rows; the unchanged
  // 240 shows that this does not happen.
  EXPECT_EQ(frame.bottom - frame.top, 240);
}

TEST_F(MainWindowTest, WindowHasItsClientSizeFrameClassAndPlace) {
  RECT client{};
  GetClientRect(window.window, &client);
  EXPECT_EQ(client.right, 500);
  EXPECT_EQ(client.bottom, 320);
  EXPECT_EQ(TextOf(window.window), ExpectedTitle);
  EXPECT_EQ(GetParent(window.window), nullptr);
  EXPECT_EQ(GetWindow(window.window, GW_OWNER), nullptr);
  EXPECT_EQ(GetMenu(window.window), nullptr);

  const DWORD style = static_cast<DWORD>(GetWindowLongA(window.window, GWL_STYLE));
  for (DWORD bit : {WS_CAPTION, WS_SYSMENU, WS_VISIBLE}) EXPECT_TRUE(style & bit) << std::hex << bit;
  for (DWORD bit : {static_cast<DWORD>(WS_THICKFRAME), static_cast<DWORD>(WS_MINIMIZEBOX),
                    static_cast<DWORD>(WS_MAXIMIZEBOX), static_cast<DWORD>(WS_CHILD)})
    EXPECT_FALSE(style & bit) << std::hex << bit;
  // The system adds WS_EX_WINDOWEDGE to every window with a caption.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window.window, GWL_EXSTYLE)) & ~WS_EX_WINDOWEDGE, 0u);

  RECT frame{};
  GetWindowRect(window.window, &frame);
  // The origin is computed from the measured frame, because caption and border sizes differ
  // between systems.
  const POINT origin = CentredOrigin(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                     frame.right - frame.left, frame.bottom - frame.top);
  EXPECT_EQ(frame.left, origin.x);
  EXPECT_EQ(frame.top, origin.y);

  EXPECT_EQ(GetClassLongA(window.window, GCL_STYLE), 0u);
  EXPECT_EQ(GetClassLongA(window.window, GCL_CBCLSEXTRA), 0u);
  EXPECT_EQ(GetClassLongA(window.window, GCL_CBWNDEXTRA), 0u);
  EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(window.window, GCLP_HCURSOR)), LoadCursorA(nullptr, IDC_ARROW));
  LOGBRUSH brush{};
  // A result of 0 means the class background is not a real brush object, and then the fields read
  // below would be meaningless.
  ASSERT_NE(GetObjectA(reinterpret_cast<HBRUSH>(GetClassLongPtrA(window.window, GCLP_HBRBACKGROUND)), sizeof brush,
                       &brush),
            0);
  EXPECT_EQ(brush.lbStyle, static_cast<UINT>(BS_SOLID));
  EXPECT_EQ(brush.lbColor, GetSysColor(COLOR_BTNFACE));

  // The system sets the states of the system menu's items when it opens the
  // menu: read them while Alt+Space holds it open.
  systemMenuWindow = window.window;
  systemMenuStates.clear();
  // Must be set before the key press, since the thread is held in the menu's loop once the menu
  // opens. The 400 ms quiet time given to Pump is longer than this 300 ms delay, so Pump is still
  // handling messages when the timer comes due.
  SetTimer(nullptr, 0, 300, ReadSystemMenuAndCloseIt);
  PressKey(VK_SPACE, WithAlt);
  Pump(400);
  ASSERT_EQ(systemMenuStates.size(), 5u) << "the system menu did not open";
  for (int i : {0, 1}) EXPECT_EQ(systemMenuStates[i] & (MF_GRAYED | MF_DISABLED), 0u) << "Move and Close are offered";
  for (int i : {2, 3, 4}) {
    const UINT state = systemMenuStates[i];
    // An item counts as not offered when it is absent (-1) or when it is greyed or disabled.
    EXPECT_TRUE(state == static_cast<UINT>(-1) || (state & (MF_GRAYED | MF_DISABLED)))
        << "item " << i << " (Size, Minimize, Maximize) is offered: state 0x" << std::hex << state;
  }
}

TEST(MainWindowClass, IsRegisteredWhileTheWindowIsOpenAndUnregisteredAfter) {
  char className[64] = {};
  MainWindow window;
  OpenMainWindow(window);
  // The name has to be fetched while the window exists; it is then used to ask for the class after
  // the close.
  GetClassNameA(window.window, className, sizeof className);
  WNDCLASSA found{};
  EXPECT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), className, &found));
  CloseMainWindow(window);
  EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), className, &found)) << className;
  // It opens again after a close.
  OpenMainWindow(window);
  EXPECT_TRUE(IsWindow(window.window));
  CloseMainWindow(window);
}

// The window on the screen it runs on: the build also runs this on screens
// smaller than the window (QUARV_SCREEN names the size it was started on).
TEST_F(MainWindowTest, KeepsItsFullOuterSizeAndClientAreaOnAnyScreen) {
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const std::string screen = std::to_string(screenWidth) + "x" + std::to_string(screenHeight);
  if (const char* expected = std::getenv("QUARV_SCREEN")) {
    // Stops here when the screen differs from the one asked for, since the size checks would then
    // pass or fail for the wrong screen. Without the variable any screen is accepted.
    ASSERT_EQ(screen, expected) << "the test runs on another screen than it was started for";
  }
  // Starts from the wanted client area and lets the system add caption and borders. The outer size
  // is thus derived independently of the window under test.
  RECT full{0, 0, 500, 320};
  AdjustWindowRect(&full, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, FALSE);
  const int fullWidth = full.right - full.left;
  const int fullHeight = full.bottom - full.top;

  RECT frame{}, client{};
  GetWindowRect(window.window, &frame);
  GetClientRect(window.window, &client);

  SCOPED_TRACE("on a " + screen + " screen");
  EXPECT_EQ(frame.right - frame.left, fullWidth) << "outer width";
  EXPECT_EQ(frame.bottom - frame.top, fullHeight) << "outer height";
  EXPECT_EQ(client.right, 500) << "client width";
  EXPECT_EQ(client.bottom, 320) << "client height";
  const POINT origin = CentredOrigin(screenWidth, screenHeight, fullWidth, fullHeight);
  EXPECT_EQ(frame.left, origin.x) << "left edge";
  EXPECT_EQ(frame.top, origin.y) << "top edge";
  // Applies only on small screens, where plain centring would give a negative position; the
  // expected origin is then 0.
  if (screenWidth < fullWidth) {
    EXPECT_EQ(frame.left, 0) << "a window wider than the screen starts at its left edge";
  }
  if (screenHeight < fullHeight) {
    EXPECT_EQ(frame.top, 0) << "a window taller than the screen starts at its top edge";
  }
}

// Each side is halved, rounding down, before subtracting. For width 507 on 1366 that is 683 - 253
// = 430, while halving the difference 859 would give 429. For 506 on 400 it is 200 - 253 = -53,
// which becomes 0.
TEST(MainWindowPlacement, CentresEachHalfBeforeTheSubtraction) {
  struct Case {
    int screenWidth, screenHeight, outerWidth, outerHeight, left, top;
  } cases[] = {
      {1024, 768, 506, 346, 259, 211}, {1366, 768, 507, 346, 430, 211},
      {400, 300, 506, 346, 0, 0},  // larger than the screen: at 0, full size kept
      {506, 346, 506, 346, 0, 0},      {1280, 1024, 506, 346, 387, 339},
  };
  for (const Case& c : cases) {
    const POINT origin = CentredOrigin(c.screenWidth, c.screenHeight, c.outerWidth, c.outerHeight);
    EXPECT_EQ(origin.x, c.left) << c.screenWidth << "x" << c.screenHeight << " screen, window " << c.outerWidth << "x"
                                << c.outerHeight;
    EXPECT_EQ(origin.y, c.top) << c.screenWidth << "x" << c.screenHeight << " screen, window " << c.outerWidth << "x"
                               << c.outerHeight;
  }
}

// Records every Tab that reaches a control instead of the keyboard table.
WNDPROC originalProcedures[ControlCount];
int tabsSeenByControls = 0;
// Stands in front of each control's own procedure and passes every message on, so the controls
// behave as before. Both the key press and the character are counted, as either would show that
// the keyboard table did not take the Tab. The control id is the index of the saved procedure, so
// ids must stay below ControlCount.
LRESULT CALLBACK CountTabs(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  if ((message == WM_KEYDOWN || message == WM_CHAR) && (wParam == VK_TAB || wParam == '\t')) ++tabsSeenByControls;
  const int id = static_cast<int>(GetWindowLongA(control, GWL_ID));
  return CallWindowProcA(originalProcedures[id], control, message, wParam, lParam);
}

TEST_F(MainWindowTest, TabAndShiftTabCycleThroughTheEightTabStopsAndNeverReachAControl) {
  Fill({"First", "Second", "Third"});
  for (int id = 0; id < ControlCount; ++id)
    originalProcedures[id] = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(Control(id), GWLP_WNDPROC,
                                                                         reinterpret_cast<LONG_PTR>(CountTabs)));
  tabsSeenByControls = 0;

  auto checkCycles = [&](const char* when) {
    SCOPED_TRACE(when);
    // Gives the focus to the main window itself, so no control has it and the next Tab enters the
    // circle from outside.
    SetFocus(window.window);
    PressKey(VK_TAB);
    Pump();
    EXPECT_EQ(FocusedId(), FunctionList) << "Tab with no control focused";
    // The first Tab already reached entry 0, so step 1 expects entry 1 and step 8 wraps round to
    // entry 0 again.
    for (int step = 1; step <= 8; ++step) {
      PressKey(VK_TAB);
      Pump();
      EXPECT_EQ(FocusedId(), TabOrder[step % 8]) << "Tab step " << step;
    }
    // Walks back from entry 0: step 1 expects (8 - 1) % 8 = 7, the last option, and step 8 returns
    // to entry 0.
    for (int step = 1; step <= 8; ++step) {
      PressKey(VK_TAB, WithShift);
      Pump();
      EXPECT_EQ(FocusedId(), TabOrder[(8 - step) % 8]) << "Shift+Tab step " << step;
    }
    SetFocus(window.window);
    PressKey(VK_TAB, WithShift);
    Pump();
    EXPECT_EQ(FocusedId(), FloatOption) << "Shift+Tab with no control focused";
  };
  checkCycles("at start");

  // The row editor unchecks all three options and checks one; the button
  // control would take the Tab stop away from the unchecked two.
  DeclarationTable table;
  BuildDeclarationTable(table, window);
  ShowFirstRow(table, window);
  ClickRow(2);
  Pump();
  CommitAndLoad(table, window);
  Pump();
  ClickControl(Control(StringOption));
  Pump();
  checkCycles("after a list event and an option click");
  EXPECT_EQ(tabsSeenByControls, 0) << "a control received Tab";

  FocusControl(window, NameField);
  PressKey(VK_TAB, WithCtrl);
  Pump();
  EXPECT_EQ(FocusedId(), NameField) << "Ctrl+Tab matches neither entry of the keyboard table";
  // Gives the controls their own procedures back before the fixture destroys them.
  for (int id = 0; id < ControlCount; ++id)
    SetWindowLongPtrA(Control(id), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(originalProcedures[id]));
}

TEST_F(MainWindowTest, UserActionsRaiseTheEventsOfTheListTheButtonAndTheCloseRequest) {
  Fill({"Alpha", "Beta", "Gamma", "Delta", "Epsilon"});
  // The cases run in order on one window, and each relies on the selection and focus the one
  // before left. The click selects row 2, Down moves to 3, End to 4, Home to 0, and "g" jumps to
  // Gamma in row 2. Inserting or moving a case changes what the later ones start from.
  struct Case {
    const char* action;
    void (*perform)(MainWindowTest&);
    std::vector<int> events;  // FunctionList 0, SaveButton 5, CloseEvent 16
    int selectedRow;          // -2: not checked
    // clang-format off
  } cases[] = {
      {"click row 2 while NameField has the focus",
       [](MainWindowTest& t) { FocusControl(t.window, NameField); t.Pump(); t.ClickRow(2); }, {FunctionList}, 2},
      {"arrow down in the list", [](MainWindowTest&) { PressKey(VK_DOWN); }, {FunctionList}, 3},
      {"End in the list", [](MainWindowTest&) { PressKey(VK_END); }, {FunctionList}, 4},
      {"Home in the list", [](MainWindowTest&) { PressKey(VK_HOME); }, {FunctionList}, 0},
      {"a row's first letter", [](MainWindowTest&) { TypeText("g"); }, {FunctionList}, 2},
      {"double-click row 1",
       [](MainWindowTest& t) {
         // Two list events are expected, as the first click selects the row and the second is
         // reported as a double-click.
         const POINT centre = t.RowCentre(1);
         DoubleClickAt(t.Control(FunctionList), centre.x, centre.y);
       },
       {FunctionList, FunctionList}, 1},
      {"focus out of the list to NameField", [](MainWindowTest&) { PressKey(VK_TAB); }, {}, 1},
      {"focus back into the list", [](MainWindowTest&) { PressKey(VK_TAB, WithShift); }, {}, 1},
      {"click the save button", [](MainWindowTest& t) { ClickControl(t.Control(SaveButton)); }, {SaveButton}, 1},
      {"Space on the save button", [](MainWindowTest& t) { FocusControl(t.window, SaveButton); t.Pump(); PressKey(VK_SPACE); },
       {SaveButton}, 1},
      {"Enter on the save button", [](MainWindowTest&) { PressKey(VK_RETURN); }, {}, 1},
      {"typing into NameField", [](MainWindowTest& t) { FocusControl(t.window, NameField); t.Pump(); TypeText("Abc"); }, {}, 1},
      {"SelectRow, SetChecked and SetFieldText",
       [](MainWindowTest& t) {
         // Changes made by the program must not look like user actions. Setting the field may
         // still raise an event for that field, which MeaningfulEvents drops; the list must stay
         // silent although its selection moves to row 4.
         SelectRow(t.window, 4);
         SetChecked(t.window, FloatOption, true);
         SetFieldText(t.window, InputsField, "x");
       },
       {}, 4},
      {"Alt+F4", [](MainWindowTest&) { PressKey(VK_F4, WithAlt); }, {CloseEvent}, -2},
      {"Close in the system menu",
       [](MainWindowTest& t) { PostMessageA(t.window.window, WM_SYSCOMMAND, SC_CLOSE, 0); }, {CloseEvent}, -2},
      {"the close box",
       [](MainWindowTest& t) {
         POINT closeBox{};
         // A failed assertion returns from this lambda only; the loop then still compares the
         // events and reports the case.
         ASSERT_TRUE(FindNonClientPoint(t.window.window, HTCLOSE, closeBox));
         ClickScreenPoint(closeBox);
       },
       {CloseEvent}, -2},
  };
  // clang-format on
  for (const Case& c : cases) {
    c.perform(*this);
    const std::vector<int> got = MeaningfulEvents(Pump());
    EXPECT_EQ(got, c.events) << c.action << ": expected " << Describe(c.events) << ", got " << Describe(got);
    if (c.selectedRow != -2) {
      EXPECT_EQ(SelectedRow(window), c.selectedRow) << c.action;
    }
    // Several cases ask for a close in a row, so each must leave the window standing for the next
    // one.
    EXPECT_TRUE(IsWindowVisible(window.window)) << c.action << ": a close request leaves the window on screen";
  }
}

TEST_F(MainWindowTest, ClickedRowEventNamesTheList) {
  Fill({"Alpha", "Beta"});
  // Starts with the focus elsewhere, so the click also moves the focus. That may add events of
  // other controls, which is why only the last event is examined.
  FocusControl(window, PrefixField);
  Pump();
  ClickRow(1);
  const std::vector<RaisedEvent> events = Pump();
  ASSERT_FALSE(events.empty());
  const RaisedEvent& last = events.back();
  EXPECT_EQ(last.code, ControlEvent);
  EXPECT_EQ(last.control, FunctionList);
  EXPECT_EQ(EventControl(window), FunctionList);
}

// A click clears the other options of the group, while SetChecked touches just the one named. So
// after a click on FloatOption, setting IntegerOption leaves both checked, and the next click on
// an option brings the group back to one.
TEST_F(MainWindowTest, OptionsChangeByClicksAsAGroupAndBySetCheckedOneByOne) {
  struct Step {
    const char* action;
    void (*perform)(MainWindowTest&);
    bool integer, string, floating;
  } steps[] = {
      {"at start", [](MainWindowTest&) {}, true, false, false},
      {"click StringOption", [](MainWindowTest& t) { ClickControl(t.Control(StringOption)); }, false, true, false},
      {"click FloatOption", [](MainWindowTest& t) { ClickControl(t.Control(FloatOption)); }, false, false, true},
      {"SetChecked IntegerOption true", [](MainWindowTest& t) { SetChecked(t.window, IntegerOption, true); }, true,
       false, true},
      {"SetChecked all false",
       [](MainWindowTest& t) {
         SetChecked(t.window, IntegerOption, false);
         SetChecked(t.window, StringOption, false);
         SetChecked(t.window, FloatOption, false);
       },
       false, false, false},
      {"SetChecked StringOption true", [](MainWindowTest& t) { SetChecked(t.window, StringOption, true); }, false, true,
       false},
      {"click IntegerOption", [](MainWindowTest& t) { ClickControl(t.Control(IntegerOption)); }, true, false, false},
  };
  for (const Step& step : steps) {
    step.perform(*this);
    Pump();
    EXPECT_EQ(IsChecked(window, IntegerOption), step.integer) << step.action;
    EXPECT_EQ(IsChecked(window, StringOption), step.string) << step.action;
    EXPECT_EQ(IsChecked(window, FloatOption), step.floating) << step.action;
    // Automatic radio buttons lose their Tab stop when they are unchecked, so the style is checked
    // after every step, including the one with no option checked.
    for (int id : {IntegerOption, StringOption, FloatOption})
      EXPECT_TRUE(GetWindowLongA(Control(id), GWL_STYLE) & WS_TABSTOP) << step.action << ": option " << id;
  }
}

TEST_F(MainWindowTest, RowsKeepTheirOrderAndAnIndexOutsideTheListReadsEmpty) {
  // The repeated and the empty row, in unsorted order, would expose a list that sorts, merges
  // equal rows or skips empty ones.
  Fill({"Beta", "", "Alpha", "Beta"});
  EXPECT_EQ(RowCount(window), 4);
  const std::vector<std::string> expected{"Beta", "", "Alpha", "Beta"};
  for (int row = 0; row < 4; ++row) EXPECT_EQ(RowText(window, row), expected[row]) << "row " << row;
  EXPECT_EQ(RowText(window, 4), "");
  EXPECT_EQ(RowText(window, -1), "");
  EXPECT_EQ(SelectedRow(window), -1);
  SelectRow(window, 2);
  EXPECT_EQ(SelectedRow(window), 2);
}

TEST_F(MainWindowTest, FieldsHoldWhatIsSetAndYieldAtMostTheirLimit) {
  SetFieldText(window, NameField, "AddNumbers");
  EXPECT_EQ(FieldText(window, NameField), "AddNumbers");
  SetFieldText(window, NameField, "");
  EXPECT_EQ(FieldText(window, NameField), "");
  const std::string high("\xC4\xD6\xDC\xE9", 4);
  SetFieldText(window, PrefixField, high);
  EXPECT_EQ(FieldText(window, PrefixField), high) << "bytes are passed unchanged";

  std::string longText(40000, 'x');
  // Marks the last character that may be returned. A text cut one too short would lose the 'y',
  // and one cut too late would carry an extra 'x'.
  longText[FieldTextLimit - 1] = 'y';
  SetFieldText(window, InputsField, longText);
  const std::string got = FieldText(window, InputsField);
  EXPECT_EQ(got.size(), static_cast<std::size_t>(FieldTextLimit));
  EXPECT_EQ(got, longText.substr(0, FieldTextLimit));
}

TEST_F(MainWindowTest, StateRequestsToOtherControlsDoNothingAndReadZero) {
  // None of these is an option, so the request must be ignored and reading must give false instead
  // of some unrelated answer from the control.
  for (ControlId id : {NameLabel, NameField, SaveButton, ReturnFrame, FunctionList}) {
    SetChecked(window, id, true);
    EXPECT_FALSE(IsChecked(window, id)) << "control " << id;
  }
  for (ControlId id : {NameLabel, SaveButton, ReturnFrame}) {
    const std::string before = TextOf(Control(id));
    SetFieldText(window, id, "changed");
    EXPECT_EQ(TextOf(Control(id)), before) << "control " << id;
  }
  // Shows that the ignored requests did not reach the option group either.
  EXPECT_TRUE(IsChecked(window, IntegerOption));
}

TEST_F(MainWindowTest, WaitEventHandlesOneMessagePerCallAndReturnsItsNumberWhenNoEventIsRaised) {
  // Private message numbers that raise no event, so each can be recognised by its return value.
  // Two are queued before the first wait: the first call must return without consuming the second.
  PostMessageA(window.window, WM_USER + 7, 0, 0);
  PostMessageA(window.window, WM_USER + 8, 0, 0);
  EXPECT_EQ(WaitEvent(window), WM_USER + 7);
  EXPECT_EQ(WaitEvent(window), WM_USER + 8);

  // A notification raised while the program itself changes a control comes
  // out of the next wait whose message raises nothing.
  SetFieldText(window, NameField, "changed");
  PostMessageA(window.window, WM_USER + 9, 0, 0);
  // The edit box notifies its parent during SetFieldText, outside any wait. That pending event is
  // returned in place of the number of the message just handled, so WM_USER + 9 is used up here
  // and does not appear again.
  EXPECT_EQ(WaitEvent(window), ControlEvent);
  EXPECT_EQ(EventControl(window), NameField);
  PostMessageA(window.window, WM_USER + 10, 0, 0);
  EXPECT_EQ(WaitEvent(window), WM_USER + 10);
  EXPECT_EQ(EventControl(window), NameField) << "the control of the last event stays";
}

TEST_F(MainWindowTest, RowEditorWorksOnTheRealControls) {
  Fill({"AddNumbers", "GetVersion", "Scale"});
  DeclarationTable table;
  BuildDeclarationTable(table, window);
  ShowFirstRow(table, window);
  Pump();
  EXPECT_EQ(SelectedRow(window), 0);
  EXPECT_EQ(FieldText(window, NameField), "AddNumbers");
  EXPECT_EQ(FieldText(window, InputsField), "Int1%,Int2%");
  // Plays the part of the program's own loop: every list event commits the row being edited and
  // loads the newly selected one. Pump collects all events first, so the commits happen after the
  // input has been handled.
  auto runListEvents = [&] {
    for (const RaisedEvent& event : Pump())
      if (event.code == ControlEvent && event.control == FunctionList) CommitAndLoad(table, window);
  };

  FocusControl(window, FunctionList);
  PressKey(VK_DOWN);
  runListEvents();
  EXPECT_EQ(SelectedRow(window), 1);
  EXPECT_EQ(FocusedId(), NameField) << "the row editor puts the focus into NameField";
  // Selects the whole text, so that typing replaces "GetVersion" instead of adding to it.
  SendMessageA(Control(NameField), EM_SETSEL, 0, -1);
  TypeText("Version");
  // The next arrow key goes to NameField, not to the list.
  PressKey(VK_DOWN);
  runListEvents();
  EXPECT_EQ(SelectedRow(window), 1);
  EXPECT_EQ(FieldText(window, NameField), "Version");
  // The option and the typed name exist only in the controls until a list event commits them. The
  // click on row 2 provides that event, which stores "Version" and "$" for row 1 before row 2 is
  // loaded.
  ClickControl(Control(StringOption));
  ClickRow(2);
  runListEvents();

  EXPECT_EQ(table.declaredNames, (std::vector<std::string>{"AddNumbers", "Version", "Scale"}));
  EXPECT_EQ(table.returnSuffixes, (std::vector<std::string>{"%", "$", "%"}));
  EXPECT_EQ(table.currentRow, 2);
  EXPECT_EQ(FieldText(window, NameField), "Scale");
  // Row 2 has its own suffix "%", so loading it must turn the option back from the "$" chosen for
  // row 1.
  EXPECT_TRUE(IsChecked(window, IntegerOption));
  EXPECT_FALSE(IsChecked(window, StringOption));
}

}  // namespace
