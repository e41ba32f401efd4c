// What one parse of a header, without errors, gives: the functions and
// variables it declares, the macros asked about that name one of them, and
// every file it read.
#pragma once

#include <clang-c/Index.h>

#include <string>
#include <vector>

#include "libclang_library.h"
#include "macro_probes.h"
#include "prototype_typing.h"

struct HeaderWalk {
  HeaderFunctions functions;
  std::vector<std::string> files;  // as HeaderReadResult::files
  // A macro asked about is function-like: only a parse with the
  // preprocessing record reads its definition.
  bool functionLikeMacro = false;
};

// Walks the parsed unit, taking what its probes show into `probes` on the
// way. `cplusplus`: the header is C++, whose functions count only with C
// linkage.
HeaderWalk WalkHeader(const Libclang& clang, CXTranslationUnit unit, bool cplusplus, MacroProbes& probes);
