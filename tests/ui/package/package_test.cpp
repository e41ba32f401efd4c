// The window program as the zip gives it, started from where the zip was
// extracted: it shows its main window and its open dialog, and cancelling the
// dialog ends it with code 0.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "program_driver.h"
#include "program_texts.h"
#include "windows_path.h"

namespace {

const std::string Extracted = QUARV_EXTRACTED_PACKAGE;

TEST(PackagedProgram, ShowsItsWindowAndOpenDialogAndEndsWithCodeZeroOnCancel) {
  const std::string program = Extracted + "/quarv-importer.exe";
  ProgramRun run = StartProgram(program, WindowsPath(Extracted));
  ASSERT_TRUE(run.started) << "cannot start " << program << ": error " << GetLastError();
  const DWORD pid = run.process.dwProcessId;

  HWND dialog = WaitForFileDialog(pid, OpenDialogTitle);
  EXPECT_NE(dialog, nullptr) << "no open dialog titled \"" << OpenDialogTitle << "\"";
  EXPECT_NE(WaitForProcessWindow(pid, MainWindowTitle), nullptr)
      << "no main window titled \"" << MainWindowTitle << "\"";
  if (dialog) {
    CancelDialog(dialog);
    EXPECT_EQ(WaitForExit(run), 0) << "exit code after cancelling the open dialog (-1: still running)";
  }
  EndProgram(run);
}

}  // namespace
