#include "program_flow.h"

#include <commctrl.h>

#include <vector>

#include "decls_writer.h"
#include "export_reader.h"
#include "file_dialog.h"
#include "path_rules.h"
#include "row_editor.h"

namespace {

// More than MAX_PATH (260), the longest path an ANSI call gives back.
constexpr int ModuleFileNameBufferSize = 500;

// The program's two messages, alike: what failed, the file, and the reason
// when there is one.
void ShowFailure(const MainWindow& window, const char* whatFailed, const std::string& path, const std::string& reason) {
  std::string text = whatFailed + std::string("\r\n") + path;
  if (!reason.empty()) text += "\r\n\r\n" + reason + ".";
  MessageBoxA(window.window, text.c_str(), MainWindowTitle, MB_OK | MB_ICONERROR);
}

// One empty row alone would not say why the library gave no names. The reason
// is quarv-decls' own for that library; here it starts a sentence.
void ShowUnreadableLibrary(const MainWindow& window, const std::string& libraryPath, const ExportReadResult& read) {
  std::string reason = WhyNoNamesToDeclare(read);
  if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z') reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
  ShowFailure(window, UnreadableLibraryMessage, libraryPath, reason);
}

// A save that did not reach the disk must not pass for one that did.
void ShowSaveFailure(const MainWindow& window, const std::string& outputPath, const FileWriteResult& result) {
  ShowFailure(window, SaveFailureMessage, outputPath, result.reason);
}

bool IsAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// The main window as the table builder sees it right after the list was
// filled. The list keeps its rows as UTF-16 and converts them from and to the
// ANSI code page; ASCII bytes come back unchanged in every ANSI code page, so
// a row appended as ASCII reads back as the very bytes appended, and only the
// other rows need the list's two messages each. Once the list did not take
// every row, all rows are read from the list.
struct FilledListView {
  MainWindow& window;
  const std::vector<std::string>& appended;
  bool everyRowTaken;
};

int RowCount(const FilledListView& view) { return RowCount(view.window); }
std::string RowText(const FilledListView& view, int row) {
  if (view.everyRowTaken && row >= 0 && static_cast<std::size_t>(row) < view.appended.size() &&
      IsAscii(view.appended[row]))
    return view.appended[row];
  return RowText(view.window, row);
}
int SelectedRow(const FilledListView& view) { return SelectedRow(view.window); }
void SelectRow(FilledListView& view, int row) { SelectRow(view.window, row); }
std::string FieldText(const FilledListView& view, ControlId field) { return FieldText(view.window, field); }
void SetFieldText(FilledListView& view, ControlId field, const std::string& text) {
  SetFieldText(view.window, field, text);
}
bool IsChecked(const FilledListView& view, ControlId option) { return IsChecked(view.window, option); }
void SetChecked(FilledListView& view, ControlId option, bool state) { SetChecked(view.window, option, state); }
void FocusControl(FilledListView& view, ControlId control) { FocusControl(view.window, control); }

}  // namespace

std::string ProgramFolder() {
  char buffer[ModuleFileNameBufferSize] = {};
  const DWORD length = GetModuleFileNameA(nullptr, buffer, ModuleFileNameBufferSize);
  const std::string path(buffer, length);  // never more than the buffer holds
  const std::size_t lastBackslash = path.rfind('\\');
  return lastBackslash == std::string::npos ? std::string() : path.substr(0, lastBackslash + 1);
}

bool PathExists(const std::string& path) {
  if (path.empty()) return false;
  if ((path.size() == 2 || path.size() == 3) && path[1] == ':') {
    const std::string root = path.size() == 2 ? path + "\\" : path;
    return GetDriveTypeA(root.c_str()) > DRIVE_NO_ROOT_DIR;
  }
  std::string name = path;
  if (name.back() == '\\') name.pop_back();
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(name.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

void LoadLibraryRows(MainWindow& window, DeclarationTable& table, const std::string& libraryPath) {
  ExportReadResult read = ReadExportNameList(libraryPath);
  std::vector<std::string>& rows = read.names;
  if (rows.empty()) {
    ShowUnreadableLibrary(window, libraryPath, read);
    rows.emplace_back();
  }
  // Drawn row by row, a visible list takes milliseconds per row; held off, the
  // whole list is drawn once when it is complete.
  HoldListRedraw(window, true);
  for (const std::string& row : rows) AppendRow(window, row);
  HoldListRedraw(window, false);

  FilledListView filled{window, rows, RowCount(window) == static_cast<int>(rows.size())};
  BuildDeclarationTable(table, filled);
  ShowFirstRow(table, window);
  SetFieldText(window, PrefixField, DeriveDefaultPrefix(DeriveLibraryBaseName(libraryPath)));
}

void RunSaveFlow(MainWindow& window, DeclarationTable& table, const std::string& libraryPath) {
  const std::string prefix = FieldText(window, PrefixField);
  const std::string outputPath = ShowSaveDialog(SaveDialogTitle, DeriveDefaultOutputName(libraryPath), "*.decls", 0);
  if (outputPath.empty()) return;
  CommitAndLoad(table, window);
  const FileWriteResult result = WriteDeclarationsFile(outputPath, libraryPath, prefix, table, window);
  if (!result.written) ShowSaveFailure(window, outputPath, result);
}

int RunProgram() {
  const std::string programFolder = ProgramFolder();
  InitCommonControls();
  MainWindow window;
  // Without its window the program could only wait for messages that never
  // come: it ends as every run ends.
  if (!OpenMainWindow(window)) {
    CloseMainWindow(window);
    return 0;
  }

  const std::string libraryPath = ShowOpenDialog(OpenDialogTitle, "*.dll", "*.dll", 0);
  // Once a library is chosen, the program's own folder becomes the current
  // folder and stays so for the whole run (the dialogs never change it): the
  // existence check finds a relative path there, and the save dialog, whose
  // default file names no folder, starts there.
  if (!libraryPath.empty()) SetCurrentDirectoryA(programFolder.c_str());
  if (!PathExists(libraryPath)) {
    CloseMainWindow(window);
    return 0;
  }

  DeclarationTable table;
  LoadLibraryRows(window, table, libraryPath);

  for (;;) {
    const int eventCode = WaitEvent(window);
    const int eventControl = eventCode == ControlEvent ? EventControl(window) : -1;
    if (eventControl == FunctionList) CommitAndLoad(table, window);
    if (eventControl == SaveButton) RunSaveFlow(window, table, libraryPath);
    if (eventCode == CloseEvent) break;
  }
  CloseMainWindow(window);
  return 0;
}
