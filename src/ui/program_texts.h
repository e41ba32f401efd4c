// The titles the program shows: its window's and its file dialogs'.
#pragma once

#include "resource_ids.h"

inline constexpr char MainWindowTitle[] = PRODUCT_NAME_TEXT;
inline constexpr char OpenDialogTitle[] = "OPEN DLL";
inline constexpr char SaveDialogTitle[] = "Save decls";
