// Keyboard and mouse input as the system delivers it: through SendInput, to
// whichever window is in front, so hit-testing, activation, focus and the
// keyboard state all take their real course.
#pragma once

#include <windows.h>

#include <string>

enum KeyModifier : unsigned { NoModifier = 0, WithShift = 1, WithCtrl = 2, WithAlt = 4 };

void PressKey(WORD virtualKey, unsigned modifiers = NoModifier);
// Types printable ASCII text key by key.
void TypeText(const std::string& text);
// Clicks, or double-clicks, the left button at a point in `window`'s client
// coordinates.
void ClickAt(HWND window, int x, int y);
void DoubleClickAt(HWND window, int x, int y);
// Clicks the middle of a child control.
void ClickControl(HWND control);
// The screen point of `window` that answers WM_NCHITTEST with `hitCode` (for
// example HTCLOSE), searched along its title bar; false when there is none.
bool FindNonClientPoint(HWND window, LRESULT hitCode, POINT& screenPoint);
void ClickScreenPoint(POINT screenPoint);
