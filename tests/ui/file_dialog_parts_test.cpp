// The file dialog routine's pieces, tested without a dialog on screen: the
// filter list and the default file's split as tables, disabling and enabling
// the thread's windows, and what the routine hands the system, caught at the
// call.
#include <gtest/gtest.h>

#include <windows.h>

#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_dialog.h"
#include "file_dialog_test_windows.h"
#include "import_hook.h"

namespace {

// The bytes with each NUL written as \0, for messages.
std::string Visible(const std::string& bytes) {
  std::string shown;
  for (char c : bytes) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
  return shown;
}

// ---------------------------------------------------------------------------
// The filter list and the split of the default file

TEST(FileDialogFilterList, TurnsEveryBarIntoNulAndEndsWithAnEmptyText) {
  struct FilterCase {
    std::string pattern;
    std::string list;
  };
  using namespace std::string_literals;
  const std::vector<FilterCase> cases = {
      {"*.dll", "*.dll\0\0"s},
      {"*.decls", "*.decls\0\0"s},
      {"Libraries|*.dll|All files|*.*", "Libraries\0*.dll\0All files\0*.*\0\0"s},
      // Bars next to each other and at either end are texts of their own, empty.
      {"a||b", "a\0\0b\0\0"s},
      {"|*.dll", "\0*.dll\0\0"s},
      {"x|", "x\0\0\0"s},
      {"", "\0\0"s},
  };
  for (const FilterCase& c : cases) {
    const std::string list = FilterList(c.pattern);
    EXPECT_EQ(list, c.list) << "pattern \"" << c.pattern << "\": expected " << Visible(c.list) << ", got "
                            << Visible(list);
  }
}

TEST(FileDialogSplit, CutsAtTheLastBackslashUnlessItIsTheFirstByte) {
  struct SplitCase {
    std::string defaultFile;
    std::string folder;
    std::string name;
  };
  const std::vector<SplitCase> cases = {
      {"*.dll", "", "*.dll"},
      {"MyLib.decls", "", "MyLib.decls"},
      {R"(C:\libs\MyLib.dll)", R"(C:\libs)", "MyLib.dll"},
      {R"(C:\a\b\c.dll)", R"(C:\a\b)", "c.dll"},
      {R"(C:\libs\)", R"(C:\libs)", ""},
      {R"(C:\)", "C:", ""},
      {R"(\MyLib.dll)", "", R"(\MyLib.dll)"},
      {R"(\)", "", R"(\)"},
      {R"(\\server\share\x.dll)", R"(\\server\share)", "x.dll"},
      // Only the backslash separates.
      {"C:/libs/MyLib.dll", "", "C:/libs/MyLib.dll"},
      {"", "", ""},
  };
  for (const SplitCase& c : cases) {
    const DefaultFileSplit split = SplitDefaultFile(c.defaultFile);
    EXPECT_EQ(split.startingFolder, c.folder) << "default file \"" << c.defaultFile << "\": folder";
    EXPECT_EQ(split.startingName, c.name) << "default file \"" << c.defaultFile << "\": name";
  }
}

// ---------------------------------------------------------------------------
// Disabling and enabling the thread's windows, without a dialog

TEST(FileDialogWindows, DisablesOnlyTheThreadsVisibleEnabledWindowsAndEnablesOnlyItsOwnRecords) {
  TestWindow first("first", true, true);
  TestWindow second("second", true, true);
  TestWindow third("third", true, true);
  TestWindow hidden("hidden", false, true);
  TestWindow disabled("disabled", true, false);
  OtherThreadWindow other;
  ASSERT_NE(other.window, nullptr);

  std::vector<DisabledWindowRecord> records;
  DisableThreadWindows(records);

  std::vector<HWND> recorded;
  for (const DisabledWindowRecord& record : records) {
    EXPECT_EQ(record.threadId, GetCurrentThreadId()) << "record of window " << record.window;
    recorded.push_back(record.window);
  }
  std::sort(recorded.begin(), recorded.end());
  std::vector<HWND> expected = {first.window, second.window, third.window};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(recorded, expected) << "recorded windows: expected the three visible, enabled ones of this thread";

  struct StateCase {
    const char* name;
    HWND window;
    bool enabled;
  };
  const std::vector<StateCase> during = {
      {"first", first.window, false},  {"second", second.window, false},     {"third", third.window, false},
      {"hidden", hidden.window, true}, {"disabled", disabled.window, false}, {"other thread", other.window, true},
  };
  for (const StateCase& c : during) {
    EXPECT_EQ(IsWindowEnabled(c.window) != FALSE, c.enabled) << c.name << " window after disabling";
  }
  EXPECT_FALSE(IsWindowVisible(hidden.window)) << "hidden window became visible";

  // A record another thread made stays, and its window stays as it is.
  const DWORD otherThread = other.threadId;
  records.push_back({disabled.window, otherThread});
  EnableRecordedWindows(records);
  ASSERT_EQ(records.size(), 1u) << "records left: expected only the other thread's";
  EXPECT_EQ(records[0].window, disabled.window);
  EXPECT_EQ(records[0].threadId, otherThread);

  const std::vector<StateCase> after = {
      {"first", first.window, true},   {"second", second.window, true},      {"third", third.window, true},
      {"hidden", hidden.window, true}, {"disabled", disabled.window, false}, {"other thread", other.window, true},
  };
  for (const StateCase& c : after) {
    EXPECT_EQ(IsWindowEnabled(c.window) != FALSE, c.enabled) << c.name << " window after enabling again";
  }
}

// What the routine hands the system dialog, caught at the call; the call then
// answers as a cancelled dialog does.
struct CaughtCall {
  FileDialogKind kind;
  FileDialogSettings settings;
};
std::vector<CaughtCall> caughtCalls;
BOOL WINAPI CatchOpenCall(OPENFILENAMEA* settings) {
  caughtCalls.push_back({FileDialogKind::Open, CopyFileDialogSettings(*settings)});
  return FALSE;
}
BOOL WINAPI CatchSaveCall(OPENFILENAMEA* settings) {
  caughtCalls.push_back({FileDialogKind::Save, CopyFileDialogSettings(*settings)});
  return FALSE;
}

TEST(FileDialogCall, HandsTheSystemItsRecordWithTheStartingFolderAndName) {
  struct Case {
    FileDialogKind kind;
    std::string defaultFile;
    bool hasInitialDir;
    std::string initialDir, startingName;
  } cases[] = {
      // The program's two calls: a default file without a folder part starts
      // in the empty folder.
      {FileDialogKind::Open, "*.dll", true, "", "*.dll"},
      {FileDialogKind::Save, "MyLib.decls", true, "", "MyLib.decls"},
      {FileDialogKind::Open, "C:\\Libs\\MyLib.dll", true, "C:\\Libs", "MyLib.dll"},
      {FileDialogKind::Save, "C:\\Libs\\", true, "C:\\Libs", ""},
      {FileDialogKind::Open, "\\MyLib.dll", true, "", "\\MyLib.dll"},
      // Without a default file no starting folder is passed at all.
      {FileDialogKind::Save, "", false, "", ""},
  };
  ImportHook open("comdlg32.dll", "GetOpenFileNameA", reinterpret_cast<void*>(CatchOpenCall));
  ImportHook save("comdlg32.dll", "GetSaveFileNameA", reinterpret_cast<void*>(CatchSaveCall));
  ASSERT_GT(open.replaced, 0) << "the open dialog's call is not caught";
  ASSERT_GT(save.replaced, 0) << "the save dialog's call is not caught";
  for (const Case& c : cases) {
    const std::string what = std::string(KindName(c.kind)) + " dialog, default file \"" + c.defaultFile + "\"";
    caughtCalls.clear();
    const HWND owner = DialogOwner();
    EXPECT_EQ(ShowFileDialog(c.kind, "Title", c.defaultFile, "*.dll", 0), "") << what;
    ASSERT_EQ(caughtCalls.size(), 1u) << what;
    EXPECT_EQ(caughtCalls[0].kind, c.kind) << what;
    const FileDialogSettings& got = caughtCalls[0].settings;
    EXPECT_EQ(got.lStructSize, 76u) << what;
    EXPECT_EQ(got.hwndOwner, owner) << what;
    EXPECT_EQ(Visible(got.filter), Visible(std::string("*.dll\0\0", 7))) << what;
    EXPECT_EQ(got.nFilterIndex, 1u) << what;
    EXPECT_EQ(got.file, c.startingName) << what;
    EXPECT_EQ(got.nMaxFile, 10000u) << what;
    EXPECT_EQ(got.hasInitialDir, c.hasInitialDir) << what << ": a starting folder passed";
    EXPECT_EQ(got.initialDir, c.initialDir) << what;
    EXPECT_EQ(got.title, "Title") << what;
    EXPECT_EQ(got.flags, 0x8080Cu) << what;
    EXPECT_EQ(got.otherFields, 0u) << what << ": the fields left empty";
  }
}

}  // namespace
