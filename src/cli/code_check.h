// --check FILE --from-code: each declaration of FILE held against what its
// function's machine code takes off the stack.
#pragma once

#include <cstdio>
#include <string>

#include "code_verdict.h"
#include "decls_reader.h"

// Compares every declaration whose export's code pops N bytes (stdcall N):
// it must declare N / 4 parameters, each one slot of 4 bytes. A declaration
// of an export whose code is data fails: a call would jump into its data.
// Code that pops nothing may be cdecl with any count, and code that does not
// say gives nothing to compare: both are counted, not compared. Says each
// line that fails, then the count. Whether none failed.
bool CheckAgainstCode(const std::string& path, const std::string& library, const DeclsFile& file,
                      const LibraryCode& code, std::FILE* err);
