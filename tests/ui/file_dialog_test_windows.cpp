// The file dialogs' tests' shared pieces: the kind's name and the test
// windows, all of one window class of the test program's own.
#include "file_dialog_test_windows.h"

#include <atomic>

#include "wait.h"

namespace {

LRESULT CALLBACK TestWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

const char* TestWindowClass() {
  // A local static is initialized once even when two threads arrive together, so windows made on
  // different threads share one registration.
  static const char* name = [] {
    WNDCLASSA settings{};
    settings.lpfnWndProc = TestWindowProcedure;
    settings.hInstance = GetModuleHandleA(nullptr);
    settings.lpszClassName = "QuarvDialogTestWindow";
    RegisterClassA(&settings);
    return settings.lpszClassName;
  }();
  return name;
}

}  // namespace

const char* KindName(FileDialogKind kind) { return kind == FileDialogKind::Open ? "open" : "save"; }

TestWindow::TestWindow(const char* title, bool visible, bool enabled) {
  const DWORD style = WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0) | (enabled ? 0 : WS_DISABLED);
  window = CreateWindowExA(0, TestWindowClass(), title, style, 40, 40, 240, 120, nullptr, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

// DestroyWindow works only on the thread that created the window, so the object must end on the
// thread that made it.
TestWindow::~TestWindow() { DestroyWindow(window); }

OtherThreadWindow::OtherThreadWindow() {
  std::atomic<bool> ready{false};
  thread = std::thread([this, &ready] {
    threadId = GetCurrentThreadId();
    window = CreateWindowExA(0, TestWindowClass(), "other thread", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 40, 240, 120,
                             nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    // Set last, so that once the constructor sees it, threadId and window are already filled in.
    ready = true;
    for (;;) {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
      }
      // The queue is drained before each wait because input already seen does not wake it again.
      // New input returns WAIT_OBJECT_0 + 1 and goes round; the stop event returns WAIT_OBJECT_0
      // and ends the loop.
      if (MsgWaitForMultipleObjects(1, &stop, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0) break;
    }
    DestroyWindow(window);
  });
  WaitUntil([&] { return ready.load(); }, kWaitMs);
}

OtherThreadWindow::~OtherThreadWindow() {
  SetEvent(stop);
  thread.join();
  CloseHandle(stop);
}
