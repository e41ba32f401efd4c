/*
 * Drives a program from outside, through its process and its windows. A search walks the top-level
 * windows with a callback that fills a search record, and waiting for a window repeats the search
 * until it succeeds or time runs out. A run is started first; its process id then finds the dialog
 * to answer or cancel, and the run is ended last. List rows are read with messages that carry a
 * time limit.
 */
#include "program_driver.h"

#include <algorithm>

#include "process_start.h"
#include "window_text.h"
#include "windows_path.h"

namespace {

constexpr int FileNameCombo = 0x47C;  // cmb13: the dialogs' file-name box
constexpr int FileNameEdit = 0x480;   // edt1, where there is no combo box

struct WindowSearch {
  DWORD processId;
  std::string title;
  std::string className;  // empty: any
  HWND found;
};

// TRUE goes on to the next window and FALSE ends the walk, so found is the first match or stays
// null. Hidden windows never match; an empty title or class name leaves that test out.
BOOL CALLBACK MatchWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId != search->processId || !IsWindowVisible(window)) return TRUE;
  if (!search->title.empty() && TextOf(window) != search->title) return TRUE;
  if (!search->className.empty() && ClassOf(window) != search->className) return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

HWND FindProcessWindow(DWORD processId, const std::string& title, const std::string& className) {
  WindowSearch search{processId, title, className, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

namespace {

struct OwnedWindowSearch {
  DWORD processId;
  HWND owner;
  std::string title;  // empty: any
  HWND found;
};

BOOL CALLBACK MatchOwnedMessage(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<OwnedWindowSearch*>(data);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  // Message boxes and file dialogs share the class #32770, so the owner tells a box raised by a
  // dialog from one raised by the main window.
  if (processId != search->processId || !IsWindowVisible(window) || ClassOf(window) != "#32770" ||
      GetWindow(window, GW_OWNER) != search->owner || (!search->title.empty() && TextOf(window) != search->title))
    return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

HWND MessageOwnedBy(DWORD processId, HWND owner, const std::string& title) {
  OwnedWindowSearch search{processId, owner, title, nullptr};
  EnumWindows(MatchOwnedMessage, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string MessageText(HWND message) {
  std::string shown;
  for (HWND child = GetWindow(message, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (ClassOf(child) == "Static") shown += TextOf(child);
  return shown;
}

HWND WaitForProcessWindow(DWORD processId, const std::string& title, const std::string& className) {
  HWND found = nullptr;
  WaitUntil([&] { return (found = FindProcessWindow(processId, title, className)) != nullptr; });
  return found;
}

bool BringToFront(HWND window) {
  return WaitUntil([&] {
    if (GetForegroundWindow() == window) return true;
    // The system may refuse this, so success is reported only when a later round finds the window
    // in front.
    SetForegroundWindow(window);
    return false;
  });
}

HWND FileNameBox(HWND dialog) {
  if (HWND combo = GetDlgItem(dialog, FileNameCombo)) return combo;
  return GetDlgItem(dialog, FileNameEdit);
}

ProgramRun StartProgram(const std::string& programFile, const std::string& workingFolder) {
  ProgramRun run;
  ChildSettings settings;
  settings.workingFolder = workingFolder;
  run.started = StartProcess(Quoted(WindowsPath(programFile)), settings, run.process);
  return run;
}

long WaitForExit(ProgramRun& run, DWORD limit) { return WaitForExitCode(run.process, limit); }

void EndProgram(ProgramRun& run) {
  if (!run.started) return;
  EndProcess(run.process, 0);
  // Makes a second call do nothing, so a test and its teardown may both end the run.
  run.started = false;
}

HWND WaitForFileDialog(DWORD processId, const std::string& title) {
  HWND dialog = WaitForProcessWindow(processId, title, "#32770");
  if (dialog) WaitUntil([&] { return FileNameBox(dialog) != nullptr && IsWindowEnabled(dialog); });
  return dialog;
}

void AnswerDialog(HWND dialog, const std::string& path) {
  // Sent, so the text is in place before the click. The click is posted, so the caller does not
  // wait while the dialog handles it, for instance while it shows a message of its own.
  SendMessageA(FileNameBox(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
}

void CancelDialog(HWND dialog) { PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0); }

bool SendAcross(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD limit) {
  DWORD_PTR answer = 0;
  const LRESULT sent = SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, limit, &answer);
  result = static_cast<LRESULT>(answer);
  // Tells whether an answer came, which result cannot, since 0 is also a valid answer.
  return sent != 0;
}

std::string AnsiBytes(const wchar_t* text, int length) {
  if (length <= 0) return "";
  const int size = WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return "";
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::string ListRowAcross(HWND list, int row, DWORD limit) {
  LRESULT length = 0;
  if (!SendAcross(list, LB_GETTEXTLEN, static_cast<WPARAM>(row), 0, length, limit) || length <= 0) return "";
  // One more for the NUL that LB_GETTEXT writes: "Scale" has length 5 and needs 6.
  std::wstring wide(static_cast<std::size_t>(length) + 1, L'\0');
  LRESULT copied = 0;
  if (!SendAcross(list, LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(wide.data()), copied, limit))
    return "";
  // The count leaves the NUL out, 5 for "Scale"; a failed copy gives LB_ERR, -1, which becomes "".
  return AnsiBytes(wide.data(), static_cast<int>(std::min(copied, length)));
}
