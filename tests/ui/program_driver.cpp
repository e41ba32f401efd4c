#include "program_driver.h"

std::string WindowsPath(const std::string& path) {
  char full[MAX_PATH] = {};
  GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return full;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD limit) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > limit) return false;
    Sleep(20);
  }
  return true;
}

std::string TextOf(HWND window) {
  char text[4096] = {};
  SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
  return text;
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

namespace {

constexpr int FileNameCombo = 0x47C;  // cmb13: the dialogs' file-name box
constexpr int FileNameEdit = 0x480;   // edt1, where there is no combo box

struct WindowSearch {
  DWORD processId;
  std::string title;
  std::string className;  // empty: any
  HWND found;
};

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
  HWND found;
};

BOOL CALLBACK MatchOwnedMessage(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<OwnedWindowSearch*>(data);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId != search->processId || !IsWindowVisible(window) || ClassOf(window) != "#32770" ||
      GetWindow(window, GW_OWNER) != search->owner)
    return TRUE;
  search->found = window;
  return FALSE;
}

}  // namespace

HWND MessageOwnedBy(DWORD processId, HWND owner) {
  OwnedWindowSearch search{processId, owner, nullptr};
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
  std::string commandLine = "\"" + WindowsPath(programFile) + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  run.started = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               workingFolder.c_str(), &startup, &run.process) != FALSE;
  return run;
}

long WaitForExit(ProgramRun& run, DWORD limit) {
  if (WaitForSingleObject(run.process.hProcess, limit) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(run.process.hProcess, &code);
  return static_cast<long>(code);
}

void EndProgram(ProgramRun& run) {
  if (!run.started) return;
  if (WaitForSingleObject(run.process.hProcess, 0) != WAIT_OBJECT_0) {
    TerminateProcess(run.process.hProcess, 99);
    WaitForSingleObject(run.process.hProcess, 5000);
  }
  CloseHandle(run.process.hThread);
  CloseHandle(run.process.hProcess);
  run.started = false;
}

HWND WaitForFileDialog(DWORD processId, const std::string& title) {
  HWND dialog = WaitForProcessWindow(processId, title, "#32770");
  if (dialog) WaitUntil([&] { return FileNameBox(dialog) != nullptr && IsWindowEnabled(dialog); });
  return dialog;
}

void AnswerDialog(HWND dialog, const std::string& path) {
  SendMessageA(FileNameBox(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
  PostMessageA(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
}

void CancelDialog(HWND dialog) { PostMessageA(GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0); }
