// Driving the real program from another process: starting and ending it,
// finding its windows, answering its file dialogs. Every wait is bounded.
#pragma once

#include <windows.h>

#include <string>

#include "wait.h"

// A visible top-level window of the process with that title (and class).
HWND FindProcessWindow(DWORD processId, const std::string& title, const std::string& className = "");
HWND WaitForProcessWindow(DWORD processId, const std::string& title, const std::string& className = "");
// The visible message box (or dialog) of the process that `owner` owns, if
// any, with that title unless it is empty; and the text a message box shows.
HWND MessageOwnedBy(DWORD processId, HWND owner, const std::string& title = "");
std::string MessageText(HWND message);
// Input goes to the window in front; waits until `window` is there.
bool BringToFront(HWND window);

// A message to a window of another process, answered within `limit`; false
// when it was not. Text crosses processes as UTF-16, hence the wide message.
bool SendAcross(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                DWORD limit = WaitLimitMilliseconds);
// UTF-16 text as the bytes of the system's code page.
std::string AnsiBytes(const wchar_t* text, int length);
// A list box row of another process, as its bytes; "" when the list does not
// answer within `limit`.
std::string ListRowAcross(HWND list, int row, DWORD limit = WaitLimitMilliseconds);

struct ProgramRun {
  PROCESS_INFORMATION process{};
  bool started = false;
};
ProgramRun StartProgram(const std::string& programFile, const std::string& workingFolder);
// The exit code, or -1 when the program did not end in time.
long WaitForExit(ProgramRun& run, DWORD limit = WaitLimitMilliseconds);
// Ends the program if it still runs, and lets go of it.
void EndProgram(ProgramRun& run);

// The system file dialog of the process with that title, once it takes input.
HWND WaitForFileDialog(DWORD processId, const std::string& title);
HWND FileNameBox(HWND dialog);
// Puts a path into the dialog's file-name box and presses OK (BM_CLICK: the
// dialog lays itself out while it opens, so a click at a screen point could
// miss); or presses Cancel.
void AnswerDialog(HWND dialog, const std::string& path);
void CancelDialog(HWND dialog);
