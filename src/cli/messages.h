// What quarv-decls says on standard error: one line per failure or note,
// each starting with the program's name, its control bytes shown as \xNN.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "export_reader.h"
#include "whole_file_writer.h"

// Says `message` on standard error, in one line: a note that is not a
// failure of its own.
void Tell(std::FILE* err, const std::string& message);
// Says `message` as Tell does, as a failure; the exit status it gives.
int Fail(std::FILE* err, const std::string& message);

// Says why the command line is wrong, in one line, and where the usage is;
// the exit status it gives.
int FailUsage(std::FILE* err, const std::string& problem);

// Says why a library gives nothing, or not all of its names, and whether
// that is a failure: a list may be empty for a library that exports nothing
// by name; declarations may not. A name pointer table damaged part way is a
// failure either way; a list tells it after the names that were read.
bool TellWhyNothing(const std::string& library, const ExportReadResult& result, bool needNames, std::FILE* err);

// Says why the header line of a declarations file cannot name `library`, if
// it cannot, and whether it cannot: `.lib "FILE"` holds no '"' in FILE.
// Every command that writes declarations for a library asks first.
bool TellWhyNotDeclarable(const std::string& library, std::FILE* err);

// "FILE:N" for line index `index`, as compilers name a line.
std::string LineOf(const std::string& file, std::size_t index);

// Says why `path` was not written, as `result` gives it; the exit status.
int FailWrite(std::FILE* err, const std::string& path, const FileWriteResult& result);
