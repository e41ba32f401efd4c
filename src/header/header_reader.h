// Reads a C or C++ header's function prototypes with libclang, loaded when
// a header is first asked for and not before: a run without a header neither
// needs nor loads it. The header is read as a 32-bit Windows compiler reads
// it, with mingw-w64's headers as the system headers.
#pragma once

#include <string>
#include <vector>

#include "prototype_typing.h"

struct HeaderRequest {
  std::string path;
  std::vector<std::string> includeFolders;  // -I
  std::vector<std::string> definitions;     // -D NAME or NAME=VALUE
  // The folder of mingw-w64's headers the header is read with; empty: the
  // one installed (windows_headers.h).
  std::string windowsHeaders;
  // Names that may be macros naming a function (the exports of the run's
  // libraries): each one the header defines so, at its end, goes into
  // HeaderFunctions::macros.
  std::vector<std::string> macroNames;
};

struct HeaderReadResult {
  bool read = false;
  // Not read because what reads headers is missing (libclang, its builtin
  // headers, mingw-w64's headers): `problem` is one line that says what to
  // install or set.
  bool readerMissing = false;
  // Not read: why, in one or more lines without their line ends, the
  // compiler's first diagnostics as FILE:LINE:COLUMN: error: TEXT.
  std::vector<std::string> problem;
  HeaderFunctions functions;
  // Read: every file the parse read, the header itself and each file it
  // includes, directly or not (system headers among them), as libclang
  // names them: a run must not write over any of them.
  std::vector<std::string> files;
};

// Whether this build can read headers at all (the Windows build has no
// libclang).
bool CanReadHeaders();

// C, or C++ when the name ends in .hpp, .hxx or .hh (then the functions with C
// linkage count). Any error refuses the whole header: a parse that recovered
// from one would give declarations that are wrong without a sign.
HeaderReadResult ReadHeader(const HeaderRequest& request);
