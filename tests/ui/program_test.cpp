// The real program, started as its own process and used as a new user would:
// answering its dialogs, clicking rows and options, typing, saving, closing.
// Every wait is bounded, and a program left running is ended.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "control_ids.h"
#include "file_size_limit.h"
#include "held_file.h"
#include "pe_image_builder.h"
#include "process_start.h"
#include "program_driver.h"
#include "program_texts.h"
#include "scratch_directory.h"
#include "system_error_text.h"
#include "user_input.h"
#include "window_text.h"
#include "windows_path.h"
#include "wine.h"

namespace {

class ProgramTest : public ::testing::Test {
 public:
  void TearDown() override { EndProgram(run); }

  void Start() {
    if (fileSizeLimitBlocks > 0) return StartUnderFileSizeLimit();
    run = StartProgram(QUARV_PROGRAM_EXE, WindowsPath(QUARV_SAMPLE_DIR));
    ASSERT_TRUE(run.started) << "cannot start " << QUARV_PROGRAM_EXE;
  }
  // Starts the program through a Unix shell that gives it a file size limit
  // (in blocks of 512 bytes), with the signal for writes past it ignored:
  // such a write then fails as it does on a full disk. Wine runs a Unix
  // program that CreateProcess is given; the program is found by its open
  // dialog, as the shell's process is no Windows one to wait for.
  void StartUnderFileSizeLimit() {
    const std::string commandLine = "/bin/sh -c \"cd '" QUARV_SAMPLE_DIR "' && exec " +
                                    CommandUnderFileSizeLimit(fileSizeLimitBlocks, "wine '" QUARV_PROGRAM_EXE "'") +
                                    "\"";
    PROCESS_INFORMATION shell{};
    ASSERT_TRUE(StartProcess(commandLine, {}, shell)) << "cannot run " << commandLine;
    LetGo(shell);
    HWND dialog = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (dialog = FindWindowA("#32770", OpenDialogTitle)) != nullptr; }))
        << "the program did not start under the limit";
    run.process.hThread = nullptr;
    run.process.dwThreadId = GetWindowThreadProcessId(dialog, &run.process.dwProcessId);
    run.process.hProcess = OpenProcess(PROCESS_ALL_ACCESS, FALSE, run.process.dwProcessId);
    ASSERT_NE(run.process.hProcess, nullptr);
    run.started = true;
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
    char text[600];
    std::snprintf(text, sizeof text,
                  "target %p at (%ld,%ld), window there %p; foreground %p, main %p, active %p, focus %p "
                  "(%s %ld), capture %p, cursor (%ld,%ld), left button %s",
                  static_cast<void*>(target), centre.x, centre.y, static_cast<void*>(WindowFromPoint(centre)),
                  static_cast<void*>(GetForegroundWindow()), static_cast<void*>(mainWindow),
                  static_cast<void*>(info.hwndActive), static_cast<void*>(info.hwndFocus),
                  ClassOf(info.hwndFocus).c_str(), static_cast<long>(GetWindowLongA(info.hwndFocus, GWL_ID)),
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
  int Selected() const { return static_cast<int>(SendMessageA(Control(FunctionList), LB_GETCURSEL, 0, 0)); }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    const int count = static_cast<int>(SendMessageA(Control(FunctionList), LB_GETCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) rows.push_back(ListRowAcross(Control(FunctionList), row));
    return rows;
  }

  // Starts the program and answers its open dialog with `library`.
  void AnswerOpenDialog(const std::string& library) {
    Start();
    HWND dialog = WaitForDialog(OpenDialogTitle);
    ASSERT_NE(dialog, nullptr) << "no open dialog";
    mainWindow = FindProcessWindow(Pid(), MainWindowTitle);
    ASSERT_NE(mainWindow, nullptr) << "the main window is on screen while the open dialog runs";
    EXPECT_FALSE(IsWindowEnabled(mainWindow)) << "the main window is disabled while the open dialog runs";
    AnswerDialog(dialog, library);
  }
  void WaitForRows() {
    ASSERT_TRUE(WaitUntil([&] { return IsWindowEnabled(mainWindow) && !Field(PrefixField).empty(); }))
        << "the library's rows did not appear";
    ASSERT_TRUE(BringToFront(mainWindow));
  }
  // Opens `library` through the open dialog and waits for its rows.
  void OpenLibrary(const std::string& library) {
    ASSERT_NO_FATAL_FAILURE(AnswerOpenDialog(library));
    ASSERT_NO_FATAL_FAILURE(WaitForRows());
  }
  // Opens a library that gives no names: the program's message about it,
  // over a list still empty, says exactly `expectedText`; OK closes it, and
  // the rows follow.
  void OpenUnreadableLibrary(const std::string& library, const std::string& expectedText) {
    ASSERT_NO_FATAL_FAILURE(AnswerOpenDialog(library));
    HWND message = nullptr;
    // The open dialog, which the main window owns too, may still be closing.
    ASSERT_TRUE(WaitUntil([&] { return (message = MessageOwnedBy(Pid(), mainWindow, MainWindowTitle)) != nullptr; }))
        << "no message about the library";
    EXPECT_EQ(MessageText(message), expectedText);
    EXPECT_TRUE(Rows().empty()) << "the message comes before the list shows a row";
    ASSERT_TRUE(BringToFront(message));
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(message); })) << "the message stayed";
    ASSERT_NO_FATAL_FAILURE(WaitForRows());
  }
  // Presses the save button, answers the save dialog with `path`, and
  // expects the program's message that the save failed, naming `path` and
  // `reason`; OK closes it.
  void SaveAndExpectRefusal(const std::string& path, const std::string& reason) {
    Save(path);
    HWND message = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (message = MessageOwnedBy(Pid(), mainWindow)) != nullptr; }))
        << "no message about the refused save";
    const std::string shown = MessageText(message);
    EXPECT_NE(shown.find(path), std::string::npos) << "the message names the path: " << shown;
    EXPECT_NE(shown.find(reason), std::string::npos) << "and why: " << shown;
    ASSERT_TRUE(BringToFront(message));
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(message); }));
  }

  // Clicks a row and waits until the program has committed the row shown
  // before and shows this one: its name in NameField, and the focus there.
  // The list moves its selection on the button going down, before the
  // program has handled the click, so the selection alone proves nothing.
  void ClickRow(int row, const std::string& shownName) {
    ASSERT_TRUE(BringToFront(mainWindow));
    ASSERT_NE(Field(NameField), shownName) << "the click would show nothing new";
    const int top = static_cast<int>(SendMessageA(Control(FunctionList), LB_GETTOPINDEX, 0, 0));
    const int height = static_cast<int>(SendMessageA(Control(FunctionList), LB_GETITEMHEIGHT, 0, 0));
    ClickAt(Control(FunctionList), 30, (row - top) * height + height / 2);
    ASSERT_TRUE(WaitUntil([&] {
      return Selected() == row && Field(NameField) == shownName && FocusedWindow() == Control(NameField);
    })) << "row "
        << row << " was not shown: selected " << Selected() << ", NameField \"" << Field(NameField) << "\"; "
        << InputState(Control(FunctionList));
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
    ClickControl(Control(SaveButton));
    HWND dialog = WaitForDialog(SaveDialogTitle);
    if (!dialog) {
      ADD_FAILURE() << "no save dialog: " << InputState(Control(SaveButton));
      return "";
    }
    EXPECT_FALSE(IsWindowEnabled(mainWindow)) << "the main window is disabled while the save dialog runs";
    const std::string proposed = TextOf(FileNameBox(dialog));
    AnswerDialog(dialog, path);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); })) << "the save dialog stayed";
    return proposed;
  }
  void WaitForSavedFile(const std::string& path, const std::string& expected) {
    EXPECT_TRUE(WaitUntil([&] { return ReadFileBytes(path) == expected; })) << path << ": expected\n"
                                                                            << expected << "got\n"
                                                                            << ReadFileBytes(path);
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
  int fileSizeLimitBlocks = 0;  // none
};

TEST_F(ProgramTest, EditsAndSavesTheDeclarationsOfALibraryAsOftenAsWanted) {
  ScratchDirectory scratch;
  ASSERT_NO_FATAL_FAILURE(OpenLibrary(WindowsPath(QUARV_SAMPLE_LIBRARY)));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"AddNumbers", "GetVersion", "Scale"}));
  EXPECT_EQ(Selected(), 0);
  EXPECT_EQ(Field(NameField), "AddNumbers");
  EXPECT_EQ(Field(InputsField), "Int1%,Int2%");
  EXPECT_EQ(Field(PrefixField), "Mylib");
  EXPECT_TRUE(Checked(IntegerOption));

  ClickRow(1, "GetVersion");
  TypeInto(NameField, "Version");
  ClickOption(StringOption);
  ClickRow(2, "Scale");
  EXPECT_TRUE(Checked(IntegerOption)) << "row 2 shows its own return type";
  TypeInto(InputsField, "Factor#");
  ClickOption(FloatOption);
  TypeInto(PrefixField, "My");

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
  ClickRow(0, "AddNumbers");
  TypeInto(NameField, "");
  TypeInto(PrefixField, "");
  EXPECT_EQ(Save(WindowsPath(first)), "MyLib.decls") << "the proposal never comes from an earlier save";
  WaitForSavedFile(first,
                   ".lib \"MyLib.dll\"\r\n"
                   "Version$(Int1%,Int2%):\"GetVersion\"\r\n"
                   "Scale#(Factor#):\"Scale\"\r\n");
  EXPECT_EQ(Rows().size(), 3u) << "a row left out of the file stays in the list";
  CloseWithTheCloseBox();
}

// What a save aimed at a fault comes to through the window. The save dialog
// sees the path first: it takes a folder's path as the folder to show, and
// refuses a path it finds no folder for (a missing folder, and a device name
// such as Wine's Z:\dev\full); the other paths reach the writer.
enum class Through {
  ProgramTellsTheFailure,  // the program's message names the file and the reason
  DialogRefusesThePath,    // the dialog's own message; the dialog stays open
  DialogOpensTheFolder,    // the dialog shows the folder and stays open
};

struct WindowFault {
  const char* what;
  Through through;
  DWORD error;  // the reason the program's message gives
};

constexpr DWORD NoError = 0;

// A declarations file, which a save may replace: what keeps it is the fault.
const std::string OldContent = ".lib \"Old.dll\"\r\nOldThing%(Int1%,Int2%):\"Thing\"\r\n";

TEST_F(ProgramTest, ASaveThatCannotBeWrittenIsToldAndLosesNothing) {
  ScratchDirectory scratch;
  const std::string saved =
      ".lib \"MyLib.dll\"\r\n"
      "MylibAdd%(Int1%,Int2%):\"AddNumbers\"\r\n"
      "MylibGetVersion%(Int1%,Int2%):\"GetVersion\"\r\n"
      "MylibScale%(Int1%,Int2%):\"Scale\"\r\n";
  const std::string folder = WindowsPath(scratch.PathFor("target.decls"));
  std::filesystem::create_directory(folder);
  scratch.Write("target.decls/inside.txt", std::string("kept"));
  const std::string missing = WindowsPath(scratch.PathFor("missing")) + "\\x.decls";
  const std::string held = WindowsPath(scratch.PathFor("held.decls"));
  const std::string locked = WindowsPath(scratch.PathFor("locked.decls"));
  // Wine's name for the device that is always full.
  const std::string fullDevice = WineDrivePath("/dev/full");

  // A read-only file is refused, as Windows refuses it: the attribute is
  // asked for, so Wine run by root, which root's rights would let write it,
  // refuses it too.
  scratch.Write("locked.decls", OldContent);
  SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_READONLY);

  struct Row {
    std::string path;                   // as typed into the save dialog
    std::string holdAccess, holdShare;  // another program holds `path` so
    WindowFault fault;
    std::function<void()> expectLeft;
    bool onlyUnderWine = false;
  };
  auto oldContentKept = [](const std::string& path) {
    return [path] { EXPECT_EQ(ReadFileBytes(path), OldContent) << path; };
  };
  const std::vector<Row> rows = {
      {folder,
       "",
       "",
       {"the path of a folder", Through::DialogOpensTheFolder, NoError},
       [&] {
         EXPECT_TRUE(std::filesystem::is_directory(folder));
         EXPECT_EQ(ReadFileBytes(scratch.path / "target.decls" / "inside.txt"), "kept");
       }},
      {missing,
       "",
       "",
       {"a path in a missing folder", Through::DialogRefusesThePath, NoError},
       [&] { EXPECT_FALSE(std::filesystem::exists(scratch.path / "missing")); }},
      {held,
       "read",
       "none",
       {"a file another program holds open sharing nothing", Through::ProgramTellsTheFailure, ERROR_SHARING_VIOLATION},
       oldContentKept(held)},
      {held,
       "write",
       "readwrite",
       {"a file another program holds open for writing", Through::ProgramTellsTheFailure, ERROR_SHARING_VIOLATION},
       oldContentKept(held)},
      {locked,
       "",
       "",
       {"a read-only file", Through::ProgramTellsTheFailure, ERROR_ACCESS_DENIED},
       oldContentKept(locked)},
      // The dialog finds no file attributes for the device and takes its
      // folder for missing: a full disk does not reach the writer this way.
      {fullDevice,
       "",
       "",
       {"a full disk (Z:\\dev\\full)", Through::DialogRefusesThePath, NoError},
       [&] {
         HANDLE device = CreateFileA(fullDevice.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
         EXPECT_NE(device, INVALID_HANDLE_VALUE) << "the device is still there";
         if (device != INVALID_HANDLE_VALUE) CloseHandle(device);
       },
       true},
  };

  ASSERT_NO_FATAL_FAILURE(OpenLibrary(WindowsPath(QUARV_SAMPLE_LIBRARY)));
  TypeInto(NameField, "Add");
  for (const Row& row : rows) {
    if (row.onlyUnderWine && SkipRowUnlessWine(row.fault.what, "Wine's drive Z: shows the Unix device")) continue;
    SCOPED_TRACE(row.fault.what);
    HeldFile holder;
    if (!row.holdAccess.empty()) {
      scratch.Write("held.decls", OldContent);
      HoldFile(holder, QUARV_FILE_HOLDER, row.path, row.holdAccess, row.holdShare);
      ASSERT_TRUE(holder.held) << holder.holderOutput;
    }
    ASSERT_TRUE(BringToFront(mainWindow));
    ClickControl(Control(SaveButton));
    HWND dialog = WaitForDialog(SaveDialogTitle);
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    AnswerDialog(dialog, row.path);

    // What the dialog does with the path: it closes, it says something, or
    // it stays and shows a folder with an empty file name box.
    HWND dialogMessage = nullptr;
    EXPECT_TRUE(WaitUntil([&] {
      if (!IsWindow(dialog) || !IsWindowVisible(dialog)) return true;
      if ((dialogMessage = MessageOwnedBy(Pid(), dialog)) != nullptr) return true;
      return TextOf(FileNameBox(dialog)).empty();
    })) << "the dialog neither closed, nor spoke, nor showed a folder";
    const bool closed = !IsWindow(dialog) || !IsWindowVisible(dialog);
    const std::string dialogSaid = dialogMessage ? MessageText(dialogMessage) : "";
    const Through expectedAtTheDialog = closed ? Through::ProgramTellsTheFailure
                                               : (dialogMessage ? Through::DialogRefusesThePath
                                                                : Through::DialogOpensTheFolder);
    EXPECT_EQ(static_cast<int>(expectedAtTheDialog), static_cast<int>(row.fault.through))
        << "the dialog "
        << (closed          ? "closed"
            : dialogMessage ? "said: " + dialogSaid
                            : "showed a folder");
    if (dialogMessage) {
      EXPECT_FALSE(dialogSaid.empty());
      ASSERT_TRUE(BringToFront(dialogMessage));
      PressKey(VK_RETURN);
      EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialogMessage); }));
    }
    if (!closed) {
      EXPECT_TRUE(IsWindowVisible(dialog)) << "the dialog stays open after refusing";
      CancelDialog(dialog);
      EXPECT_TRUE(WaitUntil([&] { return !IsWindow(dialog) || !IsWindowVisible(dialog); }));
    }

    HWND message = nullptr;
    if (row.fault.through == Through::ProgramTellsTheFailure) {
      EXPECT_TRUE(WaitUntil([&] { return (message = MessageOwnedBy(Pid(), mainWindow)) != nullptr; }))
          << "no message about the failed save";
      if (message) {
        EXPECT_EQ(TextOf(message), "Quarv library importer");
        const std::string shown = MessageText(message);
        EXPECT_NE(shown.find(row.path), std::string::npos) << "the message names the path: " << shown;
        EXPECT_NE(shown.find(SystemErrorText(row.fault.error)), std::string::npos)
            << "and the system's reason: " << shown;
        ASSERT_TRUE(BringToFront(message));
        PressKey(VK_RETURN);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(message); }));
      }
    }
    EXPECT_TRUE(WaitUntil([&] { return IsWindowEnabled(mainWindow) != FALSE; }));
    ReleaseFile(holder);
    row.expectLeft();
    EXPECT_EQ(MessageOwnedBy(Pid(), mainWindow), nullptr) << "a message is still open";

    // Nothing else changed, and the next save works.
    EXPECT_EQ(Field(NameField), "Add");
    EXPECT_EQ(Selected(), 0);
    const std::string good = scratch.PathFor("good.decls");
    std::filesystem::remove(good);
    Save(WindowsPath(good));
    WaitForSavedFile(good, saved);
  }
  SetFileAttributesA(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
  CloseWithTheCloseBox();
}

// A disk that fills up while the file is written: the program says so, names
// the file and the system's reason, and leaves no incomplete file, nor any
// new file beside an earlier one, which stays byte for byte; a save that fits
// goes through.
TEST_F(ProgramTest, ASaveThatFillsTheDiskIsToldAndLosesNothing) {
  if (!RunningUnderWine())
    GTEST_SKIP() << "only under Wine: the file size limit comes from a Unix shell that Wine starts";
  ScratchDirectory scratch;
  std::string earlierContent = ".lib \"MyLib.dll\"\r\n";
  for (int line = 0; line < 100; ++line) earlierContent += "MyAddNumbers" + std::to_string(line) + "%():\"Add\"\r\n";
  scratch.Write("earlier.decls", earlierContent);
  fileSizeLimitBlocks = 1;
  ASSERT_NO_FATAL_FAILURE(OpenLibrary(WindowsPath(QUARV_SAMPLE_LIBRARY)));
  // Three lines that start with it outgrow the limit.
  const std::string longPrefix(200, 'p');
  TypeInto(PrefixField, longPrefix);
  for (const char* name : {"partial.decls", "earlier.decls"}) {
    SCOPED_TRACE(name);
    const std::string path = WindowsPath(scratch.PathFor(name));
    Save(path);
    HWND message = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (message = MessageOwnedBy(Pid(), mainWindow)) != nullptr; }))
        << "no message about the failed save";
    const std::string shown = MessageText(message);
    EXPECT_NE(shown.find(path), std::string::npos) << "the message names the path: " << shown;
    EXPECT_NE(shown.find(SystemErrorText(ERROR_DISK_FULL)), std::string::npos) << "and the system's reason: " << shown;
    ASSERT_TRUE(BringToFront(message));
    PressKey(VK_RETURN);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(message); }));
    EXPECT_FALSE(std::filesystem::exists(scratch.PathFor("partial.decls"))) << "an incomplete file was left";
    EXPECT_TRUE(ReadFileBytes(scratch.PathFor("earlier.decls")) == earlierContent) << "the earlier file changed";
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path))
      left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"earlier.decls"}) << "nothing is left beside the earlier file";
    EXPECT_EQ(Field(PrefixField), longPrefix);
  }

  TypeInto(PrefixField, "My");
  const std::string good = scratch.PathFor("good.decls");
  Save(WindowsPath(good));
  WaitForSavedFile(good,
                   ".lib \"MyLib.dll\"\r\n"
                   "MyAddNumbers%(Int1%,Int2%):\"AddNumbers\"\r\n"
                   "MyGetVersion%(Int1%,Int2%):\"GetVersion\"\r\n"
                   "MyScale%(Int1%,Int2%):\"Scale\"\r\n");
  CloseWithTheCloseBox();
}

// Nothing but a declarations file is written over: a save aimed at the
// library the program read, at another program's library, or at a file of
// text whose first line is no .lib header, is told, naming the file and why,
// and leaves it byte for byte.
TEST_F(ProgramTest, ASaveOverAFileThatIsNoDeclarationsFileIsToldAndLeavesItWhole) {
  ScratchDirectory scratch;
  const std::string libraryBytes = ReadFileBytes(QUARV_SAMPLE_LIBRARY);
  const std::string otherBytes = ReadFileBytes(QUARV_ORDINAL_ONLY_LIBRARY);
  ASSERT_FALSE(libraryBytes.empty());
  const std::string howToUseBytes =
      "How to use the importer\r\n"
      "\r\n"
      "Start quarv-importer.exe, choose a library and save its declarations.\r\n";
  const std::string sourceBytes =
      "#include <windows.h>\r\n"
      "\r\n"
      "__declspec(dllexport) int AddNumbers(int a, int b) { return a + b; }\r\n";
  const std::string library = WindowsPath(scratch.Write("MyLib.dll", libraryBytes));
  const std::string notADeclarationsFile = "It is not a declarations file: ";
  const std::string noHeaderFirst = notADeclarationsFile + "its first line is not a .lib header line.";
  struct Row {
    std::string path;
    std::string reason;
    std::string bytes;
  } rows[] = {
      {library, "It is the library being read.", libraryBytes},
      {WindowsPath(scratch.Write("Other.dll", otherBytes)),
       notADeclarationsFile + "it starts with \"MZ\", as a program or library does.", otherBytes},
      {WindowsPath(scratch.Write("how-to-use.txt", howToUseBytes)), noHeaderFirst, howToUseBytes},
      {WindowsPath(scratch.Write("mylib.c", sourceBytes)), noHeaderFirst, sourceBytes},
  };
  ASSERT_NO_FATAL_FAILURE(OpenLibrary(library));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    ASSERT_NO_FATAL_FAILURE(SaveAndExpectRefusal(row.path, row.reason));
    EXPECT_TRUE(ReadFileBytes(row.path) == row.bytes) << "the file changed";
  }
  const std::string good = scratch.PathFor("good.decls");
  Save(WindowsPath(good));
  WaitForSavedFile(good,
                   ".lib \"MyLib.dll\"\r\n"
                   "MylibAddNumbers%(Int1%,Int2%):\"AddNumbers\"\r\n"
                   "MylibGetVersion%(Int1%,Int2%):\"GetVersion\"\r\n"
                   "MylibScale%(Int1%,Int2%):\"Scale\"\r\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path), std::filesystem::directory_iterator()),
            static_cast<std::ptrdiff_t>(std::size(rows)) + 1)
      << "the files refused and the file saved, nothing else";
  CloseWithTheCloseBox();
}

// An empty file, and a declarations file (one whose first line that is not
// blank, after a byte order mark if there is one, is a .lib header), are
// replaced without a question: the save dialog closes without asking, and no
// message follows.
TEST_F(ProgramTest, ASaveOverAnEmptyFileOrADeclarationsFileReplacesIt) {
  ScratchDirectory scratch;
  const std::string saved =
      ".lib \"MyLib.dll\"\r\n"
      "MylibAddNumbers%(Int1%,Int2%):\"AddNumbers\"\r\n"
      "MylibGetVersion%(Int1%,Int2%):\"GetVersion\"\r\n"
      "MylibScale%(Int1%,Int2%):\"Scale\"\r\n";
  struct Row {
    const char* what;
    std::string fileName;
    std::string bytes;
  } rows[] = {
      {"an empty file", "empty.decls", ""},
      {"an earlier declarations file of another library", "other.decls",
       ".lib \"Other.dll\"\r\nOtherThing%(Int1%,Int2%):\"Thing\"\r\n"},
      {"a declarations file with a byte order mark and a blank line first", "marked.decls",
       "\xEF\xBB\xBF\r\n  .lib \"MyLib.dll\"\r\nMylibScale#(Factor#):\"Scale\"\r\n"},
  };
  ASSERT_NO_FATAL_FAILURE(OpenLibrary(WindowsPath(QUARV_SAMPLE_LIBRARY)));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string path = scratch.Write(row.fileName, row.bytes);
    Save(WindowsPath(path));
    WaitForSavedFile(path, saved);
    EXPECT_EQ(MessageOwnedBy(Pid(), mainWindow, MainWindowTitle), nullptr) << "a message came with the save";
  }
  CloseWithTheCloseBox();
}

// The text the program shows about `library`, which gives no names: the
// file, and the reason quarv-decls gives after its path, as a sentence.
std::string UnreadableLibraryText(const std::string& library, const std::string& reason) {
  return std::string(UnreadableLibraryMessage) + "\r\n" + library + "\r\n\r\n" + reason;
}

// A library that gives no names is told, naming the file and why; then the
// window goes on as for any library: one empty row, its defaults, the prefix
// from the file name, and saves that work.
TEST_F(ProgramTest, ALibraryThatGivesNoNamesIsToldThenShowsOneEmptyRow) {
  ScratchDirectory scratch;
  PeImage sixtyFourBit = BuildPeImageWithNames({"Alpha"});
  Put16(sixtyFourBit.bytes, sixtyFourBit.at.Magic, 0x20B);
  PeImage noExportTable = BuildPeImageWithNames({"Alpha"});
  Put32(noExportTable.bytes, noExportTable.at.exportEntryVirtualAddress, 0);
  PeImage damaged = BuildPeImageWithNames({"Alpha"});
  Put32(damaged.bytes, damaged.at.AddressOfNames, 0x90000);
  const std::string heldLibrary = WindowsPath(scratch.Write("Held.dll", BuildPeImageWithNames({"Alpha"}).bytes));
  struct Case {
    std::string library;
    std::string reason;
    std::string prefix;
    bool held = false;  // another program holds it open, sharing nothing
  } cases[] = {
      {WindowsPath(scratch.Write("Notes.dll", std::string("just some text\r\n"))),
       "Not a Windows executable file: no MZ signature at file offset 0.", "Notes"},
      {WindowsPath(scratch.Write("Wide.dll", sixtyFourBit.bytes)),
       "A 64-bit library (PE32+): Quarv programs are 32-bit and can call only 32-bit libraries.", "Wide"},
      {WindowsPath(scratch.Write("Bare.dll", noExportTable.bytes)),
       "Nothing to declare: no export table: the library exports no functions.", "Bare"},
      {WindowsPath(QUARV_ORDINAL_ONLY_LIBRARY),
       "Nothing to declare: exports 2 functions by ordinal only; none has a name.", "Ordinalonly"},
      {WindowsPath(scratch.Write("Broken.dll", damaged.bytes)),
       "Damaged: export name pointer table at RVA 0x90000 is in no section of the file.", "Broken"},
      {heldLibrary, "Cannot open the file: " + SystemErrorText(ERROR_SHARING_VIOLATION) + ".", "Held", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    HeldFile holder;
    if (c.held) {
      HoldFile(holder, QUARV_FILE_HOLDER, c.library, "read", "none");
      ASSERT_TRUE(holder.held) << holder.holderOutput;
    }
    ASSERT_NO_FATAL_FAILURE(OpenUnreadableLibrary(c.library, UnreadableLibraryText(c.library, c.reason)));
    ReleaseFile(holder);
    EXPECT_EQ(Rows(), std::vector<std::string>{""});
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(Field(NameField), "");
    EXPECT_EQ(Field(InputsField), "Int1%,Int2%");
    EXPECT_EQ(Field(PrefixField), c.prefix);
    EXPECT_TRUE(Checked(IntegerOption));
    const std::string header = ".lib \"" + std::filesystem::path(c.library).filename().string() + "\"\r\n";
    const std::string path = scratch.PathFor("headerOnly.decls");
    Save(WindowsPath(path));
    WaitForSavedFile(path, header);

    // A name typed for the row declares a function with an empty export name.
    TypeInto(NameField, "Entry");
    Save(WindowsPath(path));
    WaitForSavedFile(path, header + c.prefix + "Entry%(Int1%,Int2%):\"\"\r\n");
    CloseWithTheCloseBox();
    EndProgram(run);
  }
}

// A table of names damaged part way still gives the names before the damage:
// they are listed, and nothing is told.
TEST_F(ProgramTest, ALibraryDamagedPartWayShowsTheNamesBeforeTheDamageUntold) {
  ScratchDirectory scratch;
  PeImageDescription description;
  description.exports = {{"Alpha", ""}, {"Bravo", ""}};
  description.namePointerTableLast = true;
  PeImage image = BuildPeImage(description);
  Put32(image.bytes, image.at.NumberOfNames, 3);
  ASSERT_NO_FATAL_FAILURE(OpenLibrary(WindowsPath(scratch.Write("Cut.dll", image.bytes))));
  EXPECT_EQ(MessageOwnedBy(Pid(), mainWindow, MainWindowTitle), nullptr) << "a message came with the rows";
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Alpha", "Bravo"}));
  EXPECT_EQ(Field(NameField), "Alpha");
  EXPECT_EQ(Field(PrefixField), "Cut");
  const std::string path = scratch.PathFor("Cut.decls");
  Save(WindowsPath(path));
  WaitForSavedFile(path,
                   ".lib \"Cut.dll\"\r\n"
                   "CutAlpha%(Int1%,Int2%):\"Alpha\"\r\n"
                   "CutBravo%(Int1%,Int2%):\"Bravo\"\r\n");
  CloseWithTheCloseBox();
}

TEST_F(ProgramTest, CancelOrAMissingFileAtStartEndsTheProgramWithCodeZeroAndNoFile) {
  ScratchDirectory scratch;
  const std::string missing = WindowsPath(scratch.PathFor("Missing.dll"));
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancel" : "a missing file");
    Start();
    HWND dialog = WaitForDialog(OpenDialogTitle);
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
