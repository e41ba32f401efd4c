// Opens the sample library in the real program and edits one row, as a user
// would, for the README's screenshot; then writes the main window's screen
// rectangle ("x y width height") to RECTANGLE_FILE and leaves the program
// running. (A file, not standard output: the program would hold that pipe
// open for as long as it runs.)
//
//   screenshot_driver PROGRAM.exe SAMPLE_FOLDER RECTANGLE_FILE
#include <windows.h>

#include <cstdio>
#include <string>

#include "program_driver.h"
#include "program_texts.h"
#include "user_input.h"
#include "window_text.h"
#include "windows_path.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: screenshot_driver PROGRAM.exe SAMPLE_FOLDER RECTANGLE_FILE\n");
    return 2;
  }
  const std::string folder = WindowsPath(argv[2]);
  ProgramRun run = StartProgram(argv[1], folder);
  if (!run.started) return 1;
  const DWORD pid = run.process.dwProcessId;
  HWND dialog = WaitForFileDialog(pid, OpenDialogTitle);
  HWND window = FindProcessWindow(pid, MainWindowTitle);
  if (!dialog || !window) return 1;
  AnswerDialog(dialog, folder + "\\MyLib.dll");
  HWND list = GetDlgItem(window, 0);
  if (!WaitUntil([&] { return SendMessageA(list, LB_GETCOUNT, 0, 0) == 3 && IsWindowEnabled(window); })) return 1;
  if (!BringToFront(window)) return 1;

  // Row 1 renamed, returning a string.
  const int height = static_cast<int>(SendMessageA(list, LB_GETITEMHEIGHT, 0, 0));
  ClickAt(list, 30, height + height / 2);
  WaitUntil([&] { return TextOf(GetDlgItem(window, 2)) == "GetVersion"; });
  PressKey(VK_HOME);
  PressKey(VK_END, WithShift);
  TypeText("Version");
  ClickControl(GetDlgItem(window, 7));
  WaitUntil([&] { return SendMessageA(GetDlgItem(window, 7), BM_GETCHECK, 0, 0) == BST_CHECKED; });
  Sleep(300);

  RECT frame{};
  GetWindowRect(window, &frame);
  std::FILE* out = std::fopen(argv[3], "w");
  if (!out) return 1;
  std::fprintf(out, "%ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
  return std::fclose(out) == 0 ? 0 : 1;
}
