#include "file_dialog.h"

#include <commdlg.h>

#include <algorithm>
#include <cstddef>

namespace {

// The buffer the dialog proposes its starting name in and writes the chosen
// path to: at most 9,999 bytes and a NUL.
constexpr std::size_t ResultBufferSize = 10000;

// The structure's size as the dialog was first given it, up to lpTemplateName
// (76 bytes); the fields added after it stay zero. The platform's macro is no
// constant expression, so the file dialog test checks the size handed over.
const DWORD OpenFileNameSize = OPENFILENAME_SIZE_VERSION_400A;

// Explorer style; only a path whose folder exists; the current directory left
// as it was; no read-only check box. Not asked for: that the file exists, a
// question before an existing file is named, several files, an extension.
constexpr DWORD DialogFlags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
static_assert(DialogFlags == 0x8080C, "the dialog's flags");

// The windows that open dialogs have disabled. Empty whenever no dialog is
// open: each call takes out again the records it made on its thread.
std::vector<DisabledWindowRecord> disabledWindows;

BOOL CALLBACK DisableIfThreadWindow(HWND window, LPARAM context) {
  auto& records = *reinterpret_cast<std::vector<DisabledWindowRecord>*>(context);
  const DWORD threadId = GetCurrentThreadId();
  if (GetWindowThreadProcessId(window, nullptr) == threadId && IsWindowVisible(window) && IsWindowEnabled(window)) {
    EnableWindow(window, FALSE);
    records.push_back({window, threadId});
  }
  // Every top-level window is visited, up to the last.
  return TRUE;
}

}  // namespace

std::string FilterList(const std::string& pattern) {
  std::string list(pattern.size() + 2, '\0');
  std::copy(pattern.begin(), pattern.end(), list.begin());
  std::replace(list.begin(), list.end(), '|', '\0');
  return list;
}

DefaultFileSplit SplitDefaultFile(const std::string& defaultFile) {
  const std::size_t cut = defaultFile.rfind('\\');
  if (cut == std::string::npos || cut == 0) return {"", defaultFile};
  return {defaultFile.substr(0, cut), defaultFile.substr(cut + 1)};
}

HWND DialogOwner() {
  HWND foreground = GetForegroundWindow();
  if (foreground == nullptr) return nullptr;
  DWORD processId = 0;
  GetWindowThreadProcessId(foreground, &processId);
  return processId == GetCurrentProcessId() ? foreground : nullptr;
}

void DisableThreadWindows(std::vector<DisabledWindowRecord>& records) {
  EnumWindows(DisableIfThreadWindow, reinterpret_cast<LPARAM>(&records));
}

void EnableRecordedWindows(std::vector<DisabledWindowRecord>& records) {
  const DWORD threadId = GetCurrentThreadId();
  for (const DisabledWindowRecord& record : records) {
    if (record.threadId == threadId) EnableWindow(record.window, TRUE);
  }
  std::erase_if(records, [threadId](const DisabledWindowRecord& record) { return record.threadId == threadId; });
}

std::string ShowFileDialog(FileDialogKind kind, const std::string& title, const std::string& defaultFile,
                           const std::string& pattern, int patternIndex) {
  std::string result(ResultBufferSize, '\0');
  const std::string filter = FilterList(pattern);
  const DefaultFileSplit split = SplitDefaultFile(defaultFile);
  // The last byte stays NUL, whatever the length of the starting name.
  split.startingName.copy(result.data(), ResultBufferSize - 1);

  OPENFILENAMEA settings{};
  settings.lStructSize = OpenFileNameSize;
  settings.hwndOwner = DialogOwner();
  settings.lpstrFilter = filter.c_str();
  settings.nFilterIndex = static_cast<DWORD>(patternIndex + 1);
  settings.lpstrFile = result.data();
  settings.nMaxFile = ResultBufferSize;
  // A default file without a folder part passes the empty folder, which is
  // not the same as none: only a call without a default file passes none.
  settings.lpstrInitialDir = defaultFile.empty() ? nullptr : split.startingFolder.c_str();
  settings.lpstrTitle = title.c_str();
  settings.Flags = DialogFlags;

  DisableThreadWindows(disabledWindows);
  const BOOL chosen = kind == FileDialogKind::Save ? GetSaveFileNameA(&settings) : GetOpenFileNameA(&settings);
  EnableRecordedWindows(disabledWindows);

  if (!chosen) return "";
  return std::string(result.c_str());
}

std::string ShowOpenDialog(const std::string& title, const std::string& defaultFile, const std::string& pattern,
                           int patternIndex) {
  return ShowFileDialog(FileDialogKind::Open, title, defaultFile, pattern, patternIndex);
}

std::string ShowSaveDialog(const std::string& title, const std::string& defaultFile, const std::string& pattern,
                           int patternIndex) {
  return ShowFileDialog(FileDialogKind::Save, title, defaultFile, pattern, patternIndex);
}
