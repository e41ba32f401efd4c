// The program's start-up steps on a real window: the existence check and the
// loading of a library's rows, table, first row and prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "control_ids.h"
#include "import_hook.h"
#include "pe_image_builder.h"
#include "program_flow.h"
#include "scratch_directory.h"
#include "window_text.h"
#include "windows_path.h"

namespace {

// A drive letter that names no drive here, as "Q:".
std::string MissingDrive() {
  // Tries Y down to D. The drive type is asked of a root such as "Q:\", and the first two
  // characters, "Q:", are returned; "" means that none was free.
  for (char letter = 'Y'; letter > 'C'; --letter) {
    const std::string root = std::string(1, letter) + ":\\";
    if (GetDriveTypeA(root.c_str()) == DRIVE_NO_ROOT_DIR) return root.substr(0, 2);
  }
  return "";
}

TEST(PathExists, TreatsDriveRootsFilesAndFoldersAsTheRulesSay) {
  ScratchDirectory scratch;
  const std::string file = WindowsPath(scratch.Write("Present.dll", std::string("x")));
  const std::string folder = WindowsPath(scratch.path.string());
  const std::string missingDrive = MissingDrive();
  // With an empty drive the last two cases would test "" and "\" instead of a missing drive.
  ASSERT_FALSE(missingDrive.empty()) << "every drive letter is taken";
  struct Case {
    std::string path;
    bool exists;
  } cases[] = {
      {"", false},
      {file, true},
      {file + "\\", true},  // one trailing backslash is ignored
      {folder, true},
      {folder + "\\", true},
      {folder + "\\Missing.dll", false},
      {folder + "\\Missing\\Present.dll", false},
      {"C:", true},
      {"C:\\", true},
      {missingDrive, false},
      {missingDrive + "\\", false},
  };
  for (const Case& c : cases) EXPECT_EQ(PathExists(c.path), c.exists) << "\"" << c.path << "\"";
}

TEST(ProgramFolder, IsTheFolderOfTheProgramFileWithItsBackslash) {
  const std::string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  // Ties the test to the name of its own executable: renaming that file makes this check fail
  // although the folder is right.
  EXPECT_NE(GetFileAttributesA((folder + "program_flow_tests.exe").c_str()), INVALID_FILE_ATTRIBUTES) << folder;
}

// What one library must show once loaded. A library that gives no names still has one row, with an
// empty text.
struct LoadCase {
  std::string name;
  std::string library;
  std::vector<std::string> rows;
  std::string prefix;
};

// Loads the library straight into a real window, with no dialog, and compares three views of each
// row: the list, the table and, for row 0, the edit fields.
void ExpectLoaded(const LoadCase& c) {
  SCOPED_TRACE(c.name);
  MainWindow window;
  OpenMainWindow(window);
  DeclarationTable table;
  LoadLibraryRows(window, table, c.library);

  std::vector<std::string> shown;
  for (int row = 0; row < RowCount(window); ++row) shown.push_back(RowText(window, row));
  // Stops here on a different count, since the loop below indexes the expected rows by the rows
  // shown.
  ASSERT_EQ(shown.size(), c.rows.size()) << "rows shown: " << ::testing::PrintToString(shown);
  for (int row = 0; row < RowCount(window); ++row) {
    EXPECT_EQ(RowText(window, row), c.rows[row]) << "row " << row;
    // The table's default names are the rows as the list holds them.
    EXPECT_EQ(DeclaredName(table, row), RowText(window, row)) << "row " << row;
    EXPECT_EQ(ParameterList(table, row), "Int1%,Int2%");
    EXPECT_EQ(ReturnSuffix(table, row), "%");
  }
  // The last row is an index, not a count: three names give 2, and the single empty row gives 0.
  EXPECT_EQ(LastRow(table), RowCount(window) - 1);
  EXPECT_EQ(table.currentRow, 0);
  EXPECT_EQ(SelectedRow(window), 0);
  EXPECT_EQ(FieldText(window, NameField), RowText(window, 0));
  EXPECT_EQ(FieldText(window, InputsField), "Int1%,Int2%");
  EXPECT_EQ(FieldText(window, PrefixField), c.prefix);
  EXPECT_TRUE(IsChecked(window, IntegerOption));
  CloseMainWindow(window);
}

// The prefix is the file name without its extension, first letter upper case and the rest lower:
// "MIXED.DLL" gives "Mixed" and "gone.dll" gives "Gone". The repeated "Dup" must stay two rows.
TEST(LoadLibraryRows, ListsTheNamesBuildsTheTableShowsRowZeroAndProposesThePrefix) {
  ScratchDirectory scratch;
  // Names that are not ASCII go through the list's conversion and are read
  // back from it; the rest are the bytes appended.
  const std::vector<std::string> mixed{"Plain", "Caf\xE9", "Dup", "Dup", "\xC4rger", "\x81\x8D\x8F"};
  const PeImage image = BuildPeImageWithNames(mixed);
  const std::string mixedLibrary = scratch.Write("MIXED.DLL", image.bytes);
  const LoadCase cases[] = {
      {"a linked library", WindowsPath(QUARV_SAMPLE_LIBRARY), {"AddNumbers", "GetVersion", "Scale"}, "Mylib"},
      {"names only by ordinal", WindowsPath(QUARV_ORDINAL_ONLY_LIBRARY), {""}, "Ordinalonly"},
      {"a missing file", scratch.PathFor("gone.dll"), {""}, "Gone"},
      {"names of every kind", mixedLibrary, mixed, "Mixed"},
  };
  for (const LoadCase& c : cases) ExpectLoaded(c);
}

// The whole run in this process, its two dialogs caught at the system call:
// the open dialog chooses a library (or is cancelled), a press of the save
// button follows, and the save dialog, cancelled, asks the window to close.
struct CaughtRun {
  std::string chosenLibrary;  // empty: the open dialog is cancelled
  std::vector<FileDialogSettings> calls;
};
// Shared state, because the system's function signatures leave the replacements no parameter for
// the test's own data. Each case resets it before RunProgram.
CaughtRun caughtRun;

BOOL CALLBACK FindMainWindow(HWND window, LPARAM data) {
  if (TextOf(window) != MainWindowTitle) return TRUE;
  *reinterpret_cast<HWND*>(data) = window;
  return FALSE;
}

// Looks only at this thread's windows, which suffices because RunProgram is called on the test's
// thread. Null when there is no main window.
HWND ThreadMainWindow() {
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindMainWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Stands in for the open dialog, so it needs the same signature and calling convention. The
// settings are copied first, before the chosen path overwrites the starting name in the result
// buffer.
BOOL WINAPI ChooseLibraryThenPressSave(OPENFILENAMEA* settings) {
  caughtRun.calls.push_back(CopyFileDialogSettings(*settings));
  if (caughtRun.chosenLibrary.empty()) return FALSE;
  // Copies at most nMaxFile characters, the terminating NUL included, so a long path is cut
  // instead of overrunning the program's buffer.
  lstrcpynA(settings->lpstrFile, caughtRun.chosenLibrary.c_str(), static_cast<int>(settings->nMaxFile));
  HWND main = ThreadMainWindow();
  // Posted, not sent: the click waits in the queue until this call has returned and the program
  // takes messages again. Sent, it would start the save while the open dialog still counts as
  // running, before the library is loaded.
  PostMessageA(main, WM_COMMAND, MAKEWPARAM(SaveButton, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(main, SaveButton)));
  return TRUE;
}

BOOL WINAPI CancelSaveThenClose(OPENFILENAMEA* settings) {
  caughtRun.calls.push_back(CopyFileDialogSettings(*settings));
  // Without this message the program would go on waiting for input after the cancelled save, and
  // RunProgram would not return.
  PostMessageA(ThreadMainWindow(), WM_CLOSE, 0, 0);
  return FALSE;
}

TEST(RunProgram, AsksWithItsTwoDialogsAndMakesTheProgramFolderCurrentOnceALibraryIsChosen) {
  ScratchDirectory scratch;
  const std::string startFolder = WindowsPath(scratch.path.string());
  std::string programFolder = ProgramFolder();
  programFolder.pop_back();  // the current directory reads back without its backslash
  const std::string before = CurrentDirectory();
  ImportHook open("comdlg32.dll", "GetOpenFileNameA", reinterpret_cast<void*>(ChooseLibraryThenPressSave));
  ImportHook save("comdlg32.dll", "GetSaveFileNameA", reinterpret_cast<void*>(CancelSaveThenClose));
  // Checked before the run: with an entry not swapped, the real dialog would open and wait for a
  // user.
  ASSERT_GT(open.replaced, 0);
  ASSERT_GT(save.replaced, 0);

  // Both dialogs start in the empty folder: their default files have no
  // folder part.
  struct ExpectedCall {
    std::string title, file, filter;
    std::string currentDirectory;  // the process's, when the dialog is shown
  };
  // The count is needed because a plain literal would end at its first NUL. Five characters and
  // two NULs make 7, just what FilterText keeps; "*.decls" makes 9 in the same way.
  const ExpectedCall openCall{"OPEN DLL", "*.dll", std::string("*.dll\0\0", 7), startFolder};
  const ExpectedCall saveCall{"Save decls", "MyLib.decls", std::string("*.decls\0\0", 9), programFolder};
  struct Case {
    const char* name;
    std::string chosenLibrary;
    std::vector<ExpectedCall> calls;
    std::string folderAtTheEnd;
  } cases[] = {
      {"open dialog cancelled", "", {openCall}, startFolder},
      {"library chosen", WindowsPath(QUARV_SAMPLE_LIBRARY), {openCall, saveCall}, programFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, since a run that chooses a library leaves the program's folder
    // current.
    ASSERT_TRUE(SetCurrentDirectoryA(startFolder.c_str()));
    caughtRun = CaughtRun{c.chosenLibrary, {}};
    EXPECT_EQ(RunProgram(), 0);
    // One call when the open dialog is cancelled, two when a library is chosen. A different count
    // stops the test before the loop indexes past either list.
    ASSERT_EQ(caughtRun.calls.size(), c.calls.size());
    for (std::size_t i = 0; i < c.calls.size(); ++i) {
      const FileDialogSettings& got = caughtRun.calls[i];
      const ExpectedCall& expected = c.calls[i];
      SCOPED_TRACE(expected.title);
      EXPECT_EQ(got.title, expected.title);
      EXPECT_EQ(got.file, expected.file);
      EXPECT_EQ(got.filter, expected.filter);
      EXPECT_EQ(got.nFilterIndex, 1u);
      EXPECT_TRUE(got.hasInitialDir) << "a starting folder is passed";
      // Together with the check above, this asks for a pointer to an empty text, not for a null
      // pointer.
      EXPECT_EQ(got.initialDir, "");
      EXPECT_EQ(got.currentDirectory, expected.currentDirectory)
          << "the folder the program started in, until a library is chosen; then the program's own";
    }
    EXPECT_EQ(CurrentDirectory(), c.folderAtTheEnd);
  }
  // The current directory belongs to the whole process, so later tests would otherwise start in
  // the folder this one left.
  SetCurrentDirectoryA(before.c_str());
}

// A system that makes no window: the run ends at once with code 0, before
// any dialog, instead of waiting for messages that never come.
ImportHook* windowHook = nullptr;

// Zero is how RegisterClassA reports failure, and the error code is set as the system would set
// it.
ATOM WINAPI RefuseClass(const WNDCLASSA*) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return 0;
}

HWND WINAPI RefuseMainWindow(DWORD extendedStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                             int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
  // Only the main window's exact title is refused. Windows with another title, or none, are still
  // made, so the failure stays limited to the one under test.
  if (title != nullptr && lstrcmpA(title, MainWindowTitle) == 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Calling CreateWindowExA by name would go through the swapped import entry and come straight
  // back here without end, so the saved address is called.
  return reinterpret_cast<decltype(&CreateWindowExA)>(windowHook->original)(extendedStyle, className, title, style, x,
                                                                            y, width, height, parent, menu, instance,
                                                                            parameter);
}

// Should the dialog be asked for after all, this records the call and cancels, so the mistake
// shows as a wrong count and not as a dialog waiting for a user.
BOOL WINAPI RecordOpenThenCancel(OPENFILENAMEA* settings) {
  caughtRun.calls.push_back(CopyFileDialogSettings(*settings));
  return FALSE;
}

TEST(RunProgram, EndsAtOnceWithCodeZeroWhenTheSystemMakesNoWindow) {
  struct Case {
    const char* name;
    const char* function;
    void* replacement;
  } cases[] = {
      {"no window class", "RegisterClassA", reinterpret_cast<void*>(RefuseClass)},
      {"no main window", "CreateWindowExA", reinterpret_cast<void*>(RefuseMainWindow)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one case only, so the class refusal is undone before the window refusal is put in
    // place.
    ImportHook refusal("user32.dll", c.function, c.replacement);
    windowHook = &refusal;
    ImportHook open("comdlg32.dll", "GetOpenFileNameA", reinterpret_cast<void*>(RecordOpenThenCancel));
    ASSERT_GT(refusal.replaced, 0);
    ASSERT_GT(open.replaced, 0);
    // Clears calls left by an earlier test or case, which would otherwise be counted below.
    caughtRun = CaughtRun{};
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_EQ(caughtRun.calls.size(), 0u) << "the open dialog was shown with no main window";
    EXPECT_EQ(ThreadMainWindow(), nullptr) << "a main window is left behind";
    windowHook = nullptr;
  }
}

}  // namespace
