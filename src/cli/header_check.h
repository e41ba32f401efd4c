// --check FILE --header HEADER: each declaration of FILE held against the
// prototype of its function, as the header declares it.
#pragma once

#include <cstdio>
#include <string>

#include "decls_reader.h"
#include "header_types.h"

// Compares every declaration whose export the header declares as a function
// it types (matched as writing matches it) or as a variable; says each line
// that cannot call its function, with the first reason, then how many lines
// were compared. Whether none failed.
bool CheckAgainstHeader(const std::string& path, const DeclsFile& file, const RunHeader& header, std::FILE* err);
