// The lines that declare a function under the names of the header's
// macros that name it (--c-names): MessageBox%(hWnd%,...):"MessageBoxA"
// beside MessageBoxA's own line. A macro line never takes a name that an
// export of the library declares or is named by, nor one that another line
// takes, letters in any case: the export wins.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "declaration_signature.h"
#include "undecorate.h"

// What holds each declared name, by the name with its ASCII letters lowered:
// "the export GetTickCount", "line 3", "the macro line of MessageBox".
using TakenNames = std::unordered_map<std::string, std::string>;

// Marks the names the library's exports hold, `prefix` before each: the
// export's own name, and the name it is declared by when it is undecorated
// (`undecorated`: one per export, or none).
void TakeExportNames(TakenNames& taken, std::string_view prefix, const std::vector<std::string>& exportNames,
                     const std::vector<UndecoratedDeclaration>& undecorated);

struct MacroLine {
  std::string macro;
  std::string line;  // without its line end; empty when the macro gets none
  std::string why;   // no line: why
};

// The lines of `macros` for `exportName`, whose own line has `signature`;
// each line made takes its name in `taken`.
std::vector<MacroLine> MakeMacroLines(std::string_view prefix, const std::string& exportName,
                                      const DeclarationSignature& signature, const std::vector<std::string>& macros,
                                      TakenNames& taken);
