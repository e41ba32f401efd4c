// What the file dialogs' tests share: the bound on every wait, the dialog
// kind's name for messages, and top-level windows of this thread and of
// another to disable, enable and bring to the foreground.
#pragma once

#include <windows.h>

#include <thread>

#include "file_dialog.h"

// Every wait for the dialog is bounded by this, so that no test can hang.
inline constexpr DWORD kWaitMs = 10000;

const char* KindName(FileDialogKind kind);

// A top-level window of the calling thread, destroyed at the end of the test.
struct TestWindow {
  HWND window = nullptr;
  TestWindow(const char* title, bool visible, bool enabled);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
};

// A visible, enabled top-level window made and served by a thread of its own.
struct OtherThreadWindow {
  HWND window = nullptr;
  DWORD threadId = 0;
  HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread thread;
  OtherThreadWindow();
  ~OtherThreadWindow();
  OtherThreadWindow(const OtherThreadWindow&) = delete;
  OtherThreadWindow& operator=(const OtherThreadWindow&) = delete;
};
