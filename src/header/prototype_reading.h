// From libclang's cursors and types to the plain records of c_prototype.h:
// a function's prototype from its declaration, and a type as the header
// writes it.
#pragma once

#include <clang-c/Index.h>

#include <string>

#include "c_prototype.h"
#include "libclang_library.h"

// The prototype of the function a declaration's cursor declares.
CPrototype ReadPrototype(const Libclang& clang, CXCursor function);

// A type as the header writes it, the same from every libclang.
std::string SpellingOf(const Libclang& clang, CXType type);

// Whether a C++ function or variable has C linkage: its symbol is its own
// name, decorated at most (_Name, _Name@N, @Name@N), not a mangled one.
bool HasCLinkage(const Libclang& clang, CXCursor declaration, const std::string& name);
