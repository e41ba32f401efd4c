#include "user_input.h"

#include <vector>

namespace {

INPUT KeyInput(WORD virtualKey, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

void AddModifiers(std::vector<INPUT>& inputs, unsigned modifiers, bool up) {
  if (modifiers & WithShift) inputs.push_back(KeyInput(VK_SHIFT, up));
  if (modifiers & WithCtrl) inputs.push_back(KeyInput(VK_CONTROL, up));
  if (modifiers & WithAlt) inputs.push_back(KeyInput(VK_MENU, up));
}

void Send(std::vector<INPUT>& inputs) { SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)); }

INPUT MouseInput(DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  return input;
}

INPUT MoveTo(POINT screenPoint) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  INPUT input = MouseInput(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
  // Absolute coordinates run from 0 to 65535 across the screen.
  input.mi.dx = (screenPoint.x * 65535 + width / 2) / (width - 1);
  input.mi.dy = (screenPoint.y * 65535 + height / 2) / (height - 1);
  return input;
}

// Moves the pointer and waits until the system has it there: a button
// pressed in the same breath may otherwise land where the pointer was.
void MovePointer(POINT screenPoint) {
  std::vector<INPUT> move{MoveTo(screenPoint)};
  Send(move);
  for (int i = 0; i < 200; ++i) {
    POINT now{};
    GetCursorPos(&now);
    if (now.x == screenPoint.x && now.y == screenPoint.y) return;
    Sleep(5);
  }
}

// Every button event carries the point itself: the program may still hand
// the system a pointer position that its display reported before the move
// (Wine does, for a window that has just come under the pointer), and a
// button without a point would be pressed wherever that put the pointer.
void ClickScreen(POINT screenPoint, int clicks) {
  MovePointer(screenPoint);
  std::vector<INPUT> inputs;
  for (int i = 0; i < clicks; ++i) {
    for (DWORD button : {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}) {
      INPUT input = MoveTo(screenPoint);
      input.mi.dwFlags |= button;
      inputs.push_back(input);
    }
  }
  Send(inputs);
}

POINT ToScreen(HWND window, int x, int y) {
  POINT point{x, y};
  ClientToScreen(window, &point);
  return point;
}

}  // namespace

void PressKey(WORD virtualKey, unsigned modifiers) {
  std::vector<INPUT> inputs;
  AddModifiers(inputs, modifiers, false);
  inputs.push_back(KeyInput(virtualKey, false));
  inputs.push_back(KeyInput(virtualKey, true));
  AddModifiers(inputs, modifiers, true);
  Send(inputs);
}

void TypeText(const std::string& text) {
  for (char c : text) {
    const SHORT key = VkKeyScanA(c);
    if (key == -1) continue;
    unsigned modifiers = NoModifier;
    if (key & 0x100) modifiers |= WithShift;
    PressKey(static_cast<WORD>(key & 0xFF), modifiers);
  }
}

void ClickAt(HWND window, int x, int y) { ClickScreen(ToScreen(window, x, y), 1); }
void DoubleClickAt(HWND window, int x, int y) { ClickScreen(ToScreen(window, x, y), 2); }

void ClickControl(HWND control) {
  RECT client{};
  GetClientRect(control, &client);
  ClickAt(control, client.right / 2, client.bottom / 2);
}

bool FindNonClientPoint(HWND window, LRESULT hitCode, POINT& screenPoint) {
  RECT frame{};
  GetWindowRect(window, &frame);
  POINT clientOrigin{0, 0};
  ClientToScreen(window, &clientOrigin);
  for (int y = frame.top; y < clientOrigin.y; ++y) {
    for (int x = frame.right - 1; x >= frame.left; --x) {
      const LRESULT hit = SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(x, y));
      if (hit == hitCode) {
        screenPoint = POINT{x + 2 >= frame.right ? x : x - 2, y + 2};
        if (SendMessageA(window, WM_NCHITTEST, 0, MAKELPARAM(screenPoint.x, screenPoint.y)) != hitCode)
          screenPoint = POINT{x, y};
        return true;
      }
    }
  }
  return false;
}

void ClickScreenPoint(POINT screenPoint) { ClickScreen(screenPoint, 1); }
