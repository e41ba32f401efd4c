// The real program, started as its own process and used as a new user would:
// answering its dialogs, clicking rows and options, typing, saving, closing.
// Every wait is bounded, and a program left running is ended.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../scratch_directory.h"
#include "program_driver.h"
#include "system_error_text.h"
#include "user_input.h"

namespace {

class ProgramTest : public ::testing::Test {
 public:
  void TearDown() override { EndProgram(run); }

  void Start() {
    run = StartProgram(QUARV_PROGRAM_EXE, WindowsPath(QUARV_SAMPLE_DIR));
    ASSERT_TRUE(run.started) << "cannot start " << QUARV_PROGRAM_EXE;
  }
  DWORD Pid() const { return run.process.dwProcessId; }

  HWND WaitForDialog(const std::string& title) { return WaitForFileDialog(Pid(), title); }
  HWND Control(int id) const { return GetDlgItem(mainWindow, id); }
  // Where input goes now, for failure messages.
  std::string InputState(HWND target) const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(run.process.dwThreadId, &info);
    RECT frame{};
    GetWindowRect(target, &frame);
    POINT cursor{};
    GetCursorPos(&cursor);
    const POINT centre{(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
    char text[400];
    std::snprintf(text, sizeof text,
                  "target %p at (%ld,%ld), window there %p; foreground %p, main %p, active %p, focus %p, "
                  "capture %p, cursor (%ld,%ld), left button %s",
                  static_cast<void*>(target), centre.x, centre.y, static_cast<void*>(WindowFromPoint(centre)),
                  static_cast<void*>(GetForegroundWindow()), static_cast<void*>(mainWindow),
                  static_cast<void*>(info.hwndActive), static_cast<void*>(info.hwndFocus),
                  static_cast<void*>(info.hwndCapture), cursor.x, cursor.y,
                  (GetAsyncKeyState(VK_LBUTTON) & 0x8000) ? "down" : "up");
    return text;
  }
  HWND FocusedWindow() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(run.process.dwThreadId, &info);
    return info.hwndFocus;
  }
  std::string Field(int id) const { return TextOf(Control(id)); }
  bool Checked(int id) const { return SendMessageA(Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  int Selected() const { return static_cast<int>(SendMessageA(Control(0), LB_GETCURSEL, 0, 0)); }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    const int count = static_cast<int>(SendMessageA(Control(0), LB_GETCOUNT, 0, 0));
    // Across processes the list hands its text over as UTF-16.
    for (int row = 0; row < count; ++row) {
      wchar_t text[1024] = {};
      SendMessageW(Control(0), LB_GETTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(text));
      char bytes[4096] = {};
      WideCharToMultiByte(CP_ACP, 0, text, -1, bytes, sizeof bytes, nullptr, nullptr);
      rows.push_back(bytes);
    }
    return rows;
  }

  // Opens `library` through the open dialog and waits for its rows.
  void OpenLibrary(const std::string& library) {
    Start();
    HWND dialog = WaitForDialog("OPEN DLL");
    ASSERT_NE(dialog, nullptr) << "no open dialog";
    mainWindow = FindProcessWindow(Pid(), "Quarv library importer");
    ASSERT_NE(mainWindow, nullptr) << "the main window is on screen while the open dialog runs";
    EXPECT_FALSE(IsWindowEnabled(mainWindow)) << "the main window is disabled while the open dialog runs";
    AnswerDialog(dialog, library);
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(mainWindow) && !Field(11).empty(); }))
        << "the library's rows did not appear";
    ASSERT_TRUE(BringToFront(mainWindow));
  }

  void ClickRow(int row) {
    ASSERT_TRUE(BringToFront(mainWindow));
    const int top = static_cast<int>(SendMessageA(Control(0), LB_GETTOPINDEX, 0, 0));
    const int height = static_cast<int>(SendMessageA(Control(0), LB_GETITEMHEIGHT, 0, 0));
    ClickAt(Control(0), 30, (row - top) * height + height / 2);
    ASSERT_TRUE(WaitUntil([&] { return Selected() == row; })) << "row " << row << " was not selected";
  }
  // Replaces a field's text the way a user does: click, select all, type.
  void TypeInto(int id, const std::string& text) {
    ASSERT_TRUE(BringToFront(mainWindow));
    ClickControl(Control(id));
    ASSERT_TRUE(WaitUntil([&] { return FocusedWindow() == Control(id); }))
        << "field " << id << " took no focus: " << InputState(Control(id));
    PressKey(VK_HOME);
    PressKey(VK_END, WithShift);
    if (text.empty())
      PressKey(VK_DELETE);
    else
      TypeText(text);
    ASSERT_TRUE(WaitUntil([&] { return Field(id) == text; }))
        << "field " << id << ": expected \"" << text << "\", got \"" << Field(id) << "\"";
  }
  void ClickOption(int id) {
    ASSERT_TRUE(BringToFront(mainWindow));
    ClickControl(Control(id));
    ASSERT_TRUE(WaitUntil([&] { return Checked(id); })) << "option " << id << " was not checked";
  }

  // Presses the save button and answers the save dialog with `path`; returns
  // the name the dialog proposed.
  std::string Save(const std::string& path) {
    EXPECT_TRUE(BringToFront(mainWindow));
    ClickControl(Control(5));
    HWND dialog = WaitForDialog("Save decls");
    if (!dialog) {
      ADD_FAILURE() << "no save dialog: " << InputState(Control(5));
      return "";
    }
    EXPECT_FALSE(IsWindowEnabled(mainWindow)) << "the main window is disabled while the save dialog runs";
    const std::string proposed = TextOf(FileNameBox(dialog));
    AnswerDialog(dialog, path);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); })) << "the save dialog stayed";
    return proposed;
  }
  void WaitForSavedFile(const std::string& path, const std::string& expected) {
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(path) == expected; }))
        << path << ": expected\n" << expected << "got\n" << ReadFileBytes(path);
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(mainWindow) != FALSE; }));
  }

  void CloseWithTheCloseBox() {
    ASSERT_TRUE(BringToFront(mainWindow));
    POINT closeBox{};
    ASSERT_TRUE(FindNonClientPoint(mainWindow, HTCLOSE, closeBox));
    ClickScreenPoint(closeBox);
    EXPECT_EQ(WaitForExit(run), 0);
  }

  ProgramRun run;
  HWND mainWindow = nullptr;
};

TEST_F(ProgramTest, EditsAndSavesTheDeclarationsOfALibraryAsOftenAsWanted) {
  ScratchDirectory scratch;
  ASSERT_NO_FATAL_FAILURE(OpenLibrary(WindowsPath(QUARV_SAMPLE_LIBRARY)));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"AddNumbers", "GetVersion", "Scale"}));
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(Field(2), "AddNumbers");
  EXPECT_EQ(Field(3), "Int1%,Int2%");
  EXPECT_EQ(Field(11), "Mylib");
  EXPECT_TRUE(Checked(6));

  ClickRow(1);
  EXPECT_EQ(Field(2), "GetVersion");
  TypeInto(2, "Version");
  ClickOption(7);
  ClickRow(2);
  EXPECT_EQ(Field(2), "Scale");
  EXPECT_TRUE(Checked(6)) << "row 2 shows its own return type";
  TypeInto(3, "Factor#");
  ClickOption(8);
  TypeInto(11, "My");

  // The edits of the row still shown are committed by the save itself.
  const std::string first = scratch.PathFor("first.decls");
  EXPECT_EQ(Save(WindowsPath(first)), "MyLib.decls");
  WaitForSavedFile(first,
                   ".lib \"MyLib.dll\"\r\n"
                   "MyAddNumbers%(Int1%,Int2%):\"AddNumbers\"\r\n"
                   "MyVersion$(Int1%,Int2%):\"GetVersion\"\r\n"
                   "MyScale#(Factor#):\"Scale\"\r\n");

  // Saving again, to the same file, with a shorter content: no prefix, and
  // the first row left out.
  ClickRow(0);
  TypeInto(2, "");
  TypeInto(11, "");
  EXPECT_EQ(Save(WindowsPath(first)), "MyLib.decls") << "the proposal never comes from an earlier save";
  WaitForSavedFile(first,
                   ".lib \"MyLib.dll\"\r\n"
                   "Version$(Int1%,Int2%):\"GetVersion\"\r\n"
                   "Scale#(Factor#):\"Scale\"\r\n");
  EXPECT_EQ(Rows().size(), 3u) << "a row left out of the file stays in the list";
  CloseWithTheCloseBox();
}

TEST_F(ProgramTest, ASaveThatCannotBeWrittenIsToldAndLosesNothing) {
  ScratchDirectory scratch;
  const std::string held = scratch.Write("held.decls", std::string("old content\r\n"));
  ASSERT_NO_FATAL_FAILURE(OpenLibrary(WindowsPath(QUARV_SAMPLE_LIBRARY)));
  TypeInto(2, "Add");

  // Another program holds the file open and lets nobody write it.
  HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  Save(WindowsPath(held));
  HWND message = WaitForProcessWindow(Pid(), "Quarv library importer", "#32770");
  ASSERT_NE(message, nullptr) << "no message about the failed save";
  EXPECT_EQ(GetWindow(message, GW_OWNER), mainWindow) << "the message belongs to the main window";
  std::string shown;
  for (HWND child = GetWindow(message, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    if (ClassOf(child) == "Static") shown += TextOf(child);
  EXPECT_NE(shown.find(WindowsPath(held)), std::string::npos) << "the message names the path: " << shown;
  EXPECT_NE(shown.find(SystemErrorText(ERROR_SHARING_VIOLATION)), std::string::npos)
      << "and the system's reason: " << shown;
  ASSERT_TRUE(BringToFront(message));
  PressKey(VK_RETURN);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(message); }));
  CloseHandle(holder);
  EXPECT_EQ(ReadFileBytes(held), "old content\r\n");

  // Nothing else changed, and the next save works.
  EXPECT_EQ(Field(2), "Add");
  EXPECT_EQ(Selected(), 0);
  const std::string good = scratch.PathFor("good.decls");
  Save(WindowsPath(good));
  WaitForSavedFile(good,
                   ".lib \"MyLib.dll\"\r\n"
                   "MylibAdd%(Int1%,Int2%):\"AddNumbers\"\r\n"
                   "MylibGetVersion%(Int1%,Int2%):\"GetVersion\"\r\n"
                   "MylibScale%(Int1%,Int2%):\"Scale\"\r\n");
  CloseWithTheCloseBox();
}

TEST_F(ProgramTest, ALibraryWithoutNamesShowsOneEmptyRow) {
  ScratchDirectory scratch;
  const std::string notALibrary = scratch.Write("Notes.dll", std::string("just some text\r\n"));
  struct Case {
    std::string library;
    std::string header;
  } cases[] = {
      {WindowsPath(QUARV_ORDINAL_ONLY_LIBRARY), ".lib \"OrdinalOnly.dll\"\r\n"},
      {WindowsPath(notALibrary), ".lib \"Notes.dll\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    ASSERT_NO_FATAL_FAILURE(OpenLibrary(c.library));
    EXPECT_EQ(Rows(), std::vector<std::string>{""});
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(Field(2), "");
    EXPECT_EQ(Field(3), "Int1%,Int2%");
    const std::string path = scratch.PathFor("headerOnly.decls");
    Save(WindowsPath(path));
    WaitForSavedFile(path, c.header);

    // A name typed for the row declares a function with an empty export name.
    TypeInto(2, "Entry");
    Save(WindowsPath(path));
    WaitForSavedFile(path, c.header + (c.library == cases[0].library ? "Ordinalonly" : "Notes") +
                               "Entry%(Int1%,Int2%):\"\"\r\n");
    CloseWithTheCloseBox();
    EndProgram(run);
  }
}

TEST_F(ProgramTest, CancelOrAMissingFileAtStartEndsTheProgramWithCodeZeroAndNoFile) {
  ScratchDirectory scratch;
  const std::string missing = WindowsPath(scratch.PathFor("Missing.dll"));
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancel" : "a missing file");
    Start();
    HWND dialog = WaitForDialog("OPEN DLL");
    ASSERT_NE(dialog, nullptr);
    if (cancel)
      CancelDialog(dialog);
    else
      AnswerDialog(dialog, missing);
    EXPECT_EQ(WaitForExit(run), 0);
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path)) << "nothing is written";
    EndProgram(run);
  }
}

}  // namespace
