// The texts the program shows: its window's and its file dialogs' titles, and
// the first line of each of its messages.
#pragma once

#include "resource_ids.h"

inline constexpr char MainWindowTitle[] = PRODUCT_NAME_TEXT;
inline constexpr char OpenDialogTitle[] = "OPEN DLL";
inline constexpr char SaveDialogTitle[] = "Save decls";

// Each is followed by the file's path on the next line, then, after an empty
// line, the reason.
inline constexpr char UnreadableLibraryMessage[] = "The library's functions could not be read:";
inline constexpr char SaveFailureMessage[] = "The declarations file could not be saved:";
