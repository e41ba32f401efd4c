// The window program as the zip gives it, started from where the zip was
// extracted: it shows its main window and its open dialog, and cancelling the
// dialog ends it with code 0; and quarv-decls from there says its version.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "process_start.h"
#include "program_driver.h"
#include "program_texts.h"
#include "scratch_directory.h"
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

// quarv-decls from the zip, run as the command-line process tests run the
// one the build makes, in an empty folder of its own.
TEST(PackagedQuarvDecls, PrintsItsVersion) {
  ScratchDirectory folder;
  CommandStart start;
  start.words = {WindowsPath(Extracted + "/quarv-decls.exe"), "--version"};
  start.workingFolder = folder.path.string();
  const CommandRun run = RunCommand(start);
  ASSERT_TRUE(run.started) << run.startFailure;
  EXPECT_TRUE(!run.timedOut && run.exitCode == 0)
      << "expected exit code 0, got " << run.Ending() << "; standard error [" << run.err << "]";
  EXPECT_EQ(run.out, "quarv-decls " QUARV_VERSION "\n") << "standard output";
}

}  // namespace
