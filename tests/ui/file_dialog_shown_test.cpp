// The open and save dialogs on screen: real dialogs on this thread, worked
// from a watcher thread the way a user would (type into the file-name field,
// press OK or Cancel).
#include <gtest/gtest.h>

#include <windows.h>

#include <commdlg.h>
#include <dlgs.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "file_dialog.h"
#include "file_dialog_test_windows.h"
#include "process_start.h"
#include "scratch_directory.h"
#include "wait.h"
#include "window_text.h"

namespace fs = std::filesystem;

namespace {

// The longest a message to the dialog waits for its answer.
constexpr UINT kSendTimeoutMs = 5000;

// A message sent to a window of another thread, never waiting longer than a
// few seconds for it; false when it was not handled in that time.
bool SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result = nullptr) {
  DWORD_PTR ignored = 0;
  return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                             result != nullptr ? result : &ignored) != 0;
}

BOOL CALLBACK CollectProcessDialog(HWND window, LPARAM context) {
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId == GetCurrentProcessId() && IsWindowVisible(window) && ClassOf(window) == "#32770") {
    reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  }
  return TRUE;
}

// This process's visible dialog windows at the top level.
std::vector<HWND> ProcessDialogs() {
  std::vector<HWND> dialogs;
  EnumWindows(CollectProcessDialog, reinterpret_cast<LPARAM>(&dialogs));
  return dialogs;
}

HWND FindProcessDialog(const std::string& title) {
  for (HWND dialog : ProcessDialogs()) {
    char caption[256] = {};
    GetWindowTextA(dialog, caption, sizeof caption);
    if (title == caption) return dialog;
  }
  return nullptr;
}

// The dialog's file-name field: the edit inside the file-name combo box where
// the dialog has one, otherwise the edit control.
HWND FileNameEdit(HWND dialog) {
  HWND combo = GetDlgItem(dialog, cmb13);
  if (combo != nullptr && IsWindowVisible(combo)) {
    HWND edit = FindWindowExA(combo, nullptr, "Edit", nullptr);
    if (edit == nullptr) {
      HWND inner = FindWindowExA(combo, nullptr, "ComboBox", nullptr);
      if (inner != nullptr) edit = FindWindowExA(inner, nullptr, "Edit", nullptr);
    }
    if (edit != nullptr) return edit;
  }
  return GetDlgItem(dialog, edt1);
}

std::string FileNameText(HWND dialog) {
  HWND edit = FileNameEdit(dialog);
  return edit != nullptr ? TextOf(edit, kSendTimeoutMs) : "<no file-name field>";
}

void TypeFileName(HWND dialog, const std::string& text) {
  SendBounded(FileNameEdit(dialog), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void PressButton(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// The folder the dialog lists, as the dialog reports it.
std::string FolderOf(HWND dialog) {
  char folder[MAX_PATH] = {};
  if (!SendBounded(dialog, CDM_GETFOLDERPATH, sizeof folder, reinterpret_cast<LPARAM>(folder))) return "<no answer>";
  return folder;
}

bool WaitForFolder(HWND dialog, const std::string& folder) {
  return WaitUntil([&] { return FolderOf(dialog) == folder; }, kWaitMs);
}

// Closes a window that a dialog opened on top of itself (a warning or a
// question) without saying yes to anything.
void Dismiss(HWND box) {
  for (int id : {IDCANCEL, IDNO, IDOK}) {
    if (!IsWindow(box)) return;
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    WaitUntil([&] { return !IsWindow(box) || !IsWindowVisible(box); }, 2000);
  }
}

BOOL CALLBACK AppendStaticText(HWND child, LPARAM context) {
  char text[512] = {};
  if (ClassOf(child) == "Static" && GetWindowTextA(child, text, sizeof text) > 0) {
    *reinterpret_cast<std::string*>(context) += std::string(" ") + text;
  }
  return TRUE;
}

// A window's caption and the texts it shows, to name it in a message.
std::string Describe(HWND window) {
  std::string description = "\"" + TextOf(window, kSendTimeoutMs) + "\":";
  EnumChildWindows(window, AppendStaticText, reinterpret_cast<LPARAM>(&description));
  return description;
}

std::vector<HWND> OtherDialogs(HWND dialog) {
  std::vector<HWND> others = ProcessDialogs();
  std::erase(others, dialog);
  return others;
}

struct DialogCall {
  FileDialogKind kind;
  std::string title;
  std::string defaultFile;
  std::string pattern;
  int patternIndex;
};

struct DialogRun {
  std::string result;
  // Empty when the dialog appeared, took what the watcher did and closed on
  // its own with nothing else opened; otherwise what went differently.
  std::string problem;
};

// Shows the dialog on this thread while `drive` works it from a watcher
// thread. `drive` gets the dialog once it is ready and returns after its last
// action (typically a press of OK or Cancel). The watcher then waits for the
// dialog to close; a further window it opened (a question, a warning) or the
// dialog still being open counts as a problem, and both are closed so that the
// call returns.
DialogRun RunDialog(const DialogCall& call, const std::function<void(HWND)>& drive) {
  DialogRun run;
  std::atomic<bool> returned{false};
  std::string problem;
  std::thread watcher([&] {
    HWND dialog = nullptr;
    WaitUntil([&] { return returned || (dialog = FindProcessDialog(call.title)) != nullptr; }, kWaitMs);
    if (dialog == nullptr) {
      problem = returned ? "the call returned without showing a dialog titled \"" + call.title + "\""
                         : "no dialog titled \"" + call.title + "\" appeared";
    } else if (!WaitUntil([&] { return SendBounded(dialog, WM_NULL, 0, 0) && FileNameEdit(dialog) != nullptr; },
                          kWaitMs)) {
      problem = "the dialog never became ready";
    } else {
      drive(dialog);
      std::vector<HWND> others;
      WaitUntil(
          [&] {
            others = OtherDialogs(dialog);
            return returned || !others.empty();
          },
          kWaitMs);
      for (HWND other : others) {
        problem += "the dialog opened a further window " + Describe(other) + "; ";
        Dismiss(other);
      }
      if (!returned && others.empty()) problem += "the dialog was still open after the last action";
    }
    // Whatever is still open is cancelled, so that the call on the test thread returns.
    WaitUntil(
        [&] {
          for (HWND open : ProcessDialogs()) Dismiss(open);
          return returned.load();
        },
        30000);
  });
  run.result = ShowFileDialog(call.kind, call.title, call.defaultFile, call.pattern, call.patternIndex);
  returned = true;
  watcher.join();
  run.problem = problem;
  return run;
}

std::string Join(const fs::path& folder, const std::string& name) { return folder.string() + "\\" + name; }

// ---------------------------------------------------------------------------
// Windows of other processes, and the foreground

// A window of another process, the program that ships with the system for
// editing text; ended at the end of the test.
struct OtherProcessWindow {
  HWND window = nullptr;
  PROCESS_INFORMATION process{};
  OtherProcessWindow() {
    if (!StartProcess("notepad.exe", {}, process)) return;
    WaitForInputIdle(process.hProcess, 10000);
    WaitUntil(
        [&] {
          EnumWindows(FindOwnWindow, reinterpret_cast<LPARAM>(this));
          return window != nullptr;
        },
        kWaitMs);
  }
  static BOOL CALLBACK FindOwnWindow(HWND candidate, LPARAM context) {
    auto* self = reinterpret_cast<OtherProcessWindow*>(context);
    DWORD processId = 0;
    GetWindowThreadProcessId(candidate, &processId);
    if (processId == self->process.dwProcessId && IsWindowVisible(candidate)) self->window = candidate;
    return self->window == nullptr;
  }
  ~OtherProcessWindow() { EndProcess(process, 0); }
  OtherProcessWindow(const OtherProcessWindow&) = delete;
  OtherProcessWindow& operator=(const OtherProcessWindow&) = delete;
};

bool MakeForeground(HWND window) {
  return WaitUntil(
      [&] {
        if (GetForegroundWindow() == window) return true;
        SetForegroundWindow(window);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        return GetForegroundWindow() == window;
      },
      kWaitMs);
}

// ---------------------------------------------------------------------------
// Real dialogs

struct FileDialogShown : testing::Test {
  ScratchDirectory scratch;
  void SetUp() override {
    // A dialog left open by an earlier test would be taken for this test's.
    ASSERT_TRUE(ProcessDialogs().empty()) << "a dialog of an earlier test is still open";
  }
};

TEST_F(FileDialogShown, CancelGivesTheEmptyText) {
  for (FileDialogKind kind : {FileDialogKind::Open, FileDialogKind::Save}) {
    const std::string title = std::string("cancel ") + KindName(kind);
    const DialogRun run = RunDialog({kind, title, Join(scratch.path, "proposed.dll"), "*.dll", 0},
                                    [](HWND dialog) { PressButton(dialog, IDCANCEL); });
    EXPECT_EQ(run.problem, "") << title;
    EXPECT_EQ(run.result, "") << title;
  }
}

TEST_F(FileDialogShown, ReturnsTheTypedPathAsItIsWithoutQuestions) {
  scratch.Write("existing.decls", "old");
  scratch.Write("existing.dll", "old");
  struct TypedCase {
    FileDialogKind kind;
    std::string pattern;
    std::string typed;
  };
  const std::vector<TypedCase> cases = {
      // The open dialog does not ask for the file to exist.
      {FileDialogKind::Open, "*.dll", "missing.dll"},
      {FileDialogKind::Open, "*.dll", "existing.dll"},
      // The save dialog names an existing file without asking.
      {FileDialogKind::Save, "*.decls", "existing.decls"},
      {FileDialogKind::Save, "*.decls", "missing.decls"},
      // No extension is added, whatever the pattern.
      {FileDialogKind::Open, "*.dll", "plain"},
      {FileDialogKind::Save, "*.decls", "plain"},
  };
  for (const TypedCase& c : cases) {
    const std::string title = std::string("typed ") + KindName(c.kind) + " " + c.typed;
    const DialogRun run = RunDialog({c.kind, title, Join(scratch.path, ""), c.pattern, 0}, [&](HWND dialog) {
      TypeFileName(dialog, c.typed);
      PressButton(dialog, IDOK);
    });
    EXPECT_EQ(run.problem, "") << title;
    EXPECT_EQ(run.result, Join(scratch.path, c.typed)) << title;
  }
  EXPECT_EQ(ReadFileBytes(scratch.PathFor("existing.decls")), "old") << "the dialog itself changed the file";
  EXPECT_FALSE(fs::exists(scratch.PathFor("missing.decls"))) << "the dialog itself made the file";
}

TEST_F(FileDialogShown, StartsInTheStartingFolderWithTheStartingName) {
  fs::create_directory(scratch.path / "libs");
  const fs::path libs = scratch.path / "libs";
  struct StartCase {
    FileDialogKind kind;
    std::string defaultFile;
    std::string folder;
    std::string name;
  };
  // One call after the other: a shorter name after a longer one shows nothing
  // of the earlier call.
  const std::vector<StartCase> cases = {
      {FileDialogKind::Save, Join(libs, "a-rather-long-name.decls"), libs.string(), "a-rather-long-name.decls"},
      {FileDialogKind::Save, Join(libs, "b.decls"), libs.string(), "b.decls"},
      {FileDialogKind::Open, Join(scratch.path, "c.dll"), scratch.path.string(), "c.dll"},
  };
  for (const StartCase& c : cases) {
    const std::string title = std::string("start ") + KindName(c.kind) + " " + c.name;
    std::string folderShown, nameShown;
    const DialogRun run = RunDialog({c.kind, title, c.defaultFile, "*.*", 0}, [&](HWND dialog) {
      folderShown = FolderOf(dialog);
      nameShown = FileNameText(dialog);
      PressButton(dialog, IDOK);
    });
    EXPECT_EQ(run.problem, "") << title;
    EXPECT_EQ(folderShown, c.folder) << title << ": folder the dialog lists";
    EXPECT_EQ(nameShown, c.name) << title << ": proposed name";
    EXPECT_EQ(run.result, Join(fs::path(c.folder), c.name)) << title << ": path returned for the proposed name";
  }

  // A default file that ends in a backslash proposes no name in its folder.
  std::string folderShown, nameShown;
  const DialogRun run = RunDialog({FileDialogKind::Open, "start folder only", Join(libs, ""), "*.*", 0},
                                  [&](HWND dialog) {
                                    folderShown = FolderOf(dialog);
                                    nameShown = FileNameText(dialog);
                                    PressButton(dialog, IDCANCEL);
                                  });
  EXPECT_EQ(run.problem, "");
  EXPECT_EQ(folderShown, libs.string()) << "folder only: folder the dialog lists";
  EXPECT_EQ(nameShown, "") << "folder only: proposed name";
}

TEST_F(FileDialogShown, SelectsTheEntryOfThePatternIndex) {
  const std::string pattern = "Libraries|*.dll|All files|*.*";
  struct IndexCase {
    int patternIndex;
    std::string selectedText;
  };
  const std::vector<IndexCase> cases = {{0, "Libraries"}, {1, "All files"}};
  for (const IndexCase& c : cases) {
    const std::string title = "pattern index " + std::to_string(c.patternIndex);
    DWORD_PTR count = 0, selected = 0;
    std::string firstText, selectedText;
    const DialogRun run = RunDialog({FileDialogKind::Open, title, "", pattern, c.patternIndex}, [&](HWND dialog) {
      HWND types = GetDlgItem(dialog, cmb1);
      SendBounded(types, CB_GETCOUNT, 0, 0, &count);
      SendBounded(types, CB_GETCURSEL, 0, 0, &selected);
      char text[256] = {};
      SendBounded(types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
      firstText = text;
      text[0] = '\0';
      SendBounded(types, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(text));
      selectedText = text;
      PressButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(run.problem, "") << title;
    EXPECT_EQ(count, 2u) << title << ": entries in the file-type list";
    EXPECT_EQ(firstText, "Libraries") << title << ": first entry";
    EXPECT_EQ(selected, static_cast<DWORD_PTR>(c.patternIndex)) << title << ": selected entry";
    EXPECT_EQ(selectedText, c.selectedText) << title << ": selected entry's text";
  }
}

TEST_F(FileDialogShown, ShowsNoReadOnlyBox) {
  for (FileDialogKind kind : {FileDialogKind::Open, FileDialogKind::Save}) {
    const std::string title = std::string("read-only box ") + KindName(kind);
    bool boxShown = true;
    const DialogRun run = RunDialog({kind, title, Join(scratch.path, "x.dll"), "*.dll", 0}, [&](HWND dialog) {
      HWND box = GetDlgItem(dialog, chx1);
      boxShown = box != nullptr && IsWindowVisible(box);
      PressButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(run.problem, "") << title;
    EXPECT_FALSE(boxShown) << title << ": the read-only check box is shown";
  }
}

TEST_F(FileDialogShown, RefusesAPathWhoseFolderDoesNotExist) {
  for (FileDialogKind kind : {FileDialogKind::Open, FileDialogKind::Save}) {
    const std::string title = std::string("missing folder ") + KindName(kind);
    bool warned = false, stayedOpen = false;
    const DialogRun run = RunDialog({kind, title, Join(scratch.path, ""), "*.*", 0}, [&](HWND dialog) {
      TypeFileName(dialog, Join(scratch.path / "no-such-folder", "x.dll"));
      PressButton(dialog, IDOK);
      std::vector<HWND> others;
      warned = WaitUntil([&] { return !(others = OtherDialogs(dialog)).empty(); }, kWaitMs);
      for (HWND other : others) Dismiss(other);
      stayedOpen = IsWindow(dialog) && IsWindowVisible(dialog);
      PressButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(run.problem, "") << title;
    EXPECT_TRUE(warned) << title << ": no warning about the folder";
    EXPECT_TRUE(stayedOpen) << title << ": the dialog closed on a path whose folder does not exist";
    EXPECT_EQ(run.result, "") << title;
  }
}

// The current directory as the process sees it, set for the test and put back after.
struct CurrentDirectory {
  fs::path previous = fs::current_path();
  explicit CurrentDirectory(const fs::path& folder) { fs::current_path(folder); }
  ~CurrentDirectory() { fs::current_path(previous); }
};

TEST_F(FileDialogShown, LeavesTheCurrentDirectoryWhereverTheUserWent) {
  const fs::path here = scratch.path / "here";
  const fs::path start = scratch.path / "start";
  const fs::path elsewhere = scratch.path / "elsewhere";
  for (const fs::path& folder : {here, start, elsewhere}) fs::create_directory(folder);
  CurrentDirectory current(here);
  const std::string before = fs::current_path().string();

  for (FileDialogKind kind : {FileDialogKind::Open, FileDialogKind::Save}) {
    const std::string title = std::string("browse ") + KindName(kind);
    bool wentElsewhere = false;
    const DialogRun run = RunDialog({kind, title, Join(start, "x.dll"), "*.*", 0}, [&](HWND dialog) {
      // Typing a folder and pressing OK goes into that folder.
      TypeFileName(dialog, elsewhere.string());
      PressButton(dialog, IDOK);
      wentElsewhere = WaitForFolder(dialog, elsewhere.string());
      TypeFileName(dialog, "chosen.dll");
      PressButton(dialog, IDOK);
    });
    EXPECT_EQ(run.problem, "") << title;
    EXPECT_TRUE(wentElsewhere) << title << ": the dialog did not go to " << elsewhere.string();
    EXPECT_EQ(run.result, Join(elsewhere, "chosen.dll")) << title;
    EXPECT_EQ(fs::current_path().string(), before) << title << ": current directory after the dialog";
  }
}

TEST_F(FileDialogShown, DisablesTheThreadsWindowsOnlyWhileItIsOpen) {
  TestWindow foreground("foreground", true, true);
  TestWindow plain("plain", true, true);
  TestWindow disabled("disabled", true, false);
  TestWindow hidden("hidden", false, true);
  OtherThreadWindow other;
  ASSERT_TRUE(MakeForeground(foreground.window)) << "the test window did not come to the foreground";

  struct WindowCase {
    const char* name;
    HWND window;
    bool enabledWhileOpen;
    bool enabledAfter;
  };
  const std::vector<WindowCase> cases = {
      {"foreground", foreground.window, false, true},
      // Not the dialog's owner: only the routine disables it.
      {"plain", plain.window, false, true},
      {"disabled before", disabled.window, false, false},
      {"hidden", hidden.window, true, true},
      {"other thread", other.window, true, true},
  };

  for (FileDialogKind kind : {FileDialogKind::Open, FileDialogKind::Save}) {
    for (int button : {IDCANCEL, IDOK}) {
      const std::string title = std::string("disable ") + KindName(kind) + (button == IDOK ? " ok" : " cancel");
      std::vector<bool> enabledWhileOpen;
      HWND owner = nullptr;
      const DialogRun run = RunDialog({kind, title, Join(scratch.path, "x.dll"), "*.dll", 0}, [&](HWND dialog) {
        owner = GetWindow(dialog, GW_OWNER);
        for (const WindowCase& c : cases) enabledWhileOpen.push_back(IsWindowEnabled(c.window) != FALSE);
        PressButton(dialog, button);
      });
      EXPECT_EQ(run.problem, "") << title;
      EXPECT_EQ(owner, foreground.window) << title << ": owner of the dialog";
      ASSERT_EQ(enabledWhileOpen.size(), cases.size()) << title;
      for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(enabledWhileOpen[i], cases[i].enabledWhileOpen)
            << title << ": " << cases[i].name << " window enabled while the dialog is open";
        EXPECT_EQ(IsWindowEnabled(cases[i].window) != FALSE, cases[i].enabledAfter)
            << title << ": " << cases[i].name << " window enabled after the dialog";
      }
      EXPECT_FALSE(IsWindowVisible(hidden.window)) << title << ": hidden window was shown";
    }
  }
}

TEST_F(FileDialogShown, OwnerIsTheForegroundWindowOnlyWhenThisProcessHasIt) {
  TestWindow own("own thread", true, true);
  OtherThreadWindow otherThread;
  OtherProcessWindow otherProcess;
  ASSERT_NE(otherProcess.window, nullptr) << "no window of another process to put in the foreground";

  struct OwnerCase {
    const char* name;
    HWND foreground;
    HWND owner;
  };
  const std::vector<OwnerCase> cases = {
      {"window of this thread", own.window, own.window},
      {"window of another thread of this process", otherThread.window, otherThread.window},
      {"window of another process", otherProcess.window, nullptr},
  };
  for (const OwnerCase& c : cases) {
    ASSERT_TRUE(MakeForeground(c.foreground)) << c.name << ": did not come to the foreground";
    EXPECT_EQ(DialogOwner(), c.owner) << c.name << ": DialogOwner";
    const std::string title = std::string("owner: ") + c.name;
    HWND owner = reinterpret_cast<HWND>(-1);
    const DialogRun run = RunDialog({FileDialogKind::Open, title, "", "*.dll", 0}, [&](HWND dialog) {
      owner = GetWindow(dialog, GW_OWNER);
      PressButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(run.problem, "") << title;
    EXPECT_EQ(owner, c.owner) << title << ": owner of the dialog";
  }
}

}  // namespace
