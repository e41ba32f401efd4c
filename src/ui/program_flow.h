// The main program: one library per run, from the open dialog to the close box.
#pragma once

#include <string>

#include "declaration_table.h"
#include "main_window.h"

// The folder of the program file, ending with its backslash.
std::string ProgramFolder();

// Whether anything exists at `path`: a drive root ("C:" or "C:\") when the
// system knows that drive, otherwise a file or folder of that name (one
// trailing backslash ignored). The empty path does not exist.
bool PathExists(const std::string& path);

// Start-up after the open dialog: reads the library's export names into the
// list (one empty row when there is none, after a message that names the file
// and says why), builds the table, shows row 0 and proposes the prefix.
void LoadLibraryRows(MainWindow& window, DeclarationTable& table, const std::string& libraryPath);

// One press of the save button.
void RunSaveFlow(MainWindow& window, DeclarationTable& table, const std::string& libraryPath);

// The whole run; the process's exit code (always 0).
int RunProgram();
