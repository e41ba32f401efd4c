// The system's modal open and save dialogs, with the program's own windows
// disabled for as long as one is open.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum class FileDialogKind { Open, Save };

// The full path the user chose, or "" when the dialog was cancelled or failed.
std::string ShowFileDialog(FileDialogKind kind, const std::string& title, const std::string& defaultFile,
                           const std::string& pattern, int patternIndex);
std::string ShowOpenDialog(const std::string& title, const std::string& defaultFile, const std::string& pattern,
                           int patternIndex);
std::string ShowSaveDialog(const std::string& title, const std::string& defaultFile, const std::string& pattern,
                           int patternIndex);

// The pattern's "|"-separated texts, each ended by NUL, then one more NUL.
std::string FilterList(const std::string& pattern);

// The default file cut at its last "\" (not the first byte) into the folder the
// dialog starts in and the name it proposes.
struct DefaultFileSplit {
  std::string startingFolder;
  std::string startingName;
};
DefaultFileSplit SplitDefaultFile(const std::string& defaultFile);

// The foreground window when it belongs to this process, otherwise none.
HWND DialogOwner();

// One window that a dialog call disabled, and the thread that disabled it.
struct DisabledWindowRecord {
  HWND window;
  DWORD threadId;
};

// Disables the calling thread's visible, enabled top-level windows, recording
// each; and enables again the windows the calling thread recorded.
void DisableThreadWindows(std::vector<DisabledWindowRecord>& records);
void EnableRecordedWindows(std::vector<DisabledWindowRecord>& records);
