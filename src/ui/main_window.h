// The tool's only window: twelve native controls, a keyboard table for Tab and
// Shift+Tab, and a single-slot event record that WaitEvent hands out.
#pragma once

#include <windows.h>

#include <string>

#include "control_ids.h"
#include "editor_view.h"
#include "program_texts.h"

// This window's own code for "a control reported a user action": fixed, as
// the flow and the tests compare with it, and the number of no message the
// window handles, so that it is never taken for one.
inline constexpr int ControlEvent = 13100;
// A close request is told by the number of the message that asks for it.
inline constexpr int CloseEvent = WM_CLOSE;
static_assert(CloseEvent == 16);
// One control per ControlId, numbered from 0 without a gap.
inline constexpr int ControlCount = PrefixField + 1;
static_assert(ControlCount == 12);
inline constexpr int ClientWidth = 500;
inline constexpr int ClientHeight = 320;

struct MainWindow {
  HWND window = nullptr;
  HWND controls[ControlCount] = {};  // indexed by ControlId
  HACCEL keyboardTable = nullptr;
  HFONT font = nullptr;
  HBRUSH background = nullptr;
  int pendingEvent = 0;
  int eventControl = -1;
};

// One row of the control table that drives creation.
struct ControlDescriptor {
  ControlId id;
  const char* className;
  DWORD style;
  DWORD extendedStyle;
  int x, y, width, height;
  const char* text;
};
extern const ControlDescriptor MainWindowControls[ControlCount];

inline constexpr DWORD MainWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;

// Where a window of outer size W x H goes on a screen of SW x SH: each half is
// taken before the subtraction, and a window larger than the screen starts at 0.
POINT CentredOrigin(int screenWidth, int screenHeight, int outerWidth, int outerHeight);

// False when the system made no window (its class or the window itself);
// CloseMainWindow then lets go of what was made.
bool OpenMainWindow(MainWindow& window);
void CloseMainWindow(MainWindow& window);

void AppendRow(MainWindow& window, const std::string& text);
// Holds off the list's redrawing while many rows are appended; the list is
// drawn once, complete, when the hold ends.
void HoldListRedraw(MainWindow& window, bool hold);

int RowCount(const MainWindow& window);
std::string RowText(const MainWindow& window, int row);
int SelectedRow(const MainWindow& window);
void SelectRow(MainWindow& window, int row);
std::string FieldText(const MainWindow& window, ControlId field);
void SetFieldText(MainWindow& window, ControlId field, const std::string& text);
bool IsChecked(const MainWindow& window, ControlId option);
void SetChecked(MainWindow& window, ControlId option, bool state);
void FocusControl(MainWindow& window, ControlId control);

int WaitEvent(MainWindow& window);
int EventControl(const MainWindow& window);

void FocusNext(HWND activeWindow);
void FocusPrevious(HWND activeWindow);

static_assert(EditorView<MainWindow>);
