// What quarv-decls says on standard error: one line per failure or note,
// each starting with the program's name.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "export_reader.h"
#include "whole_file_writer.h"

// Says `message` as a failure; the exit status it gives.
int Fail(std::FILE* err, const std::string& message);
// A note on standard error that is not a failure of its own.
void Tell(std::FILE* err, const std::string& message);

// Says why a library gives nothing, and whether that is a failure: a list
// may be empty for a library that exports nothing by name; declarations may
// not.
bool TellWhyNothing(const std::string& library, const ExportReadResult& result, bool needNames, std::FILE* err);

// "FILE:N" for line index `index`, as compilers name a line.
std::string LineOf(const std::string& file, std::size_t index);

// Says why `path` was not written, as `result` gives it; the exit status.
int FailWrite(std::FILE* err, const std::string& path, const FileWriteResult& result);
