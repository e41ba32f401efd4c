// What quarv-decls says on standard error: one line per failure or note,
// each starting with the program's name, its control bytes shown as \xNN.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "export_reader.h"
#include "whole_file_writer.h"

// A byte below 0x20, or 0x7F: one that no message shows as it is, and no
// line of a declarations file may hold.
inline bool IsControlByte(char byte) {
  const unsigned char value = static_cast<unsigned char>(byte);
  return value < 0x20 || value == 0x7F;
}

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
// it cannot, and whether it cannot: `.lib "FILE"` holds no '"' in FILE, and
// names FILE in the ANSI code page, which must hold every character of it.
// Every command that writes declarations for a library asks first.
bool TellWhyNotDeclarable(const std::string& library, std::FILE* err);
// Why, as TellWhyNotDeclarable says it after "not written: "; empty when it
// can.
std::string WhyNotDeclarable(const std::string& library);

// The most bytes of a line or a name that a message quotes: a longer one is
// cut, so that a line of megabytes is not echoed whole to the terminal.
inline constexpr std::size_t QuotedTextLimit = 200;

// `text` as a message quotes it: whole when it has at most QuotedTextLimit
// bytes, otherwise its first QuotedTextLimit bytes, fewer where that would cut
// a UTF-8 character, then "…".
std::string Excerpt(std::string_view text);
// A name in quotes, as Excerpt cuts it: "Name".
std::string Quoted(std::string_view name);

// What is said when standard output takes not every byte.
inline constexpr const char* CannotWriteStandardOutput = "cannot write to standard output";

// Why no line may call an export that is data, said after how it is known.
inline constexpr const char* CallIntoData = "a call would jump into its data";

// What is said of an export that is data, `whyData` telling how that is
// known: it gets no line (`leftOut`), or an update keeps the user's:
// "LIB: "Name" gets no line: WHY: a call would jump into its data".
std::string DataExportNote(const std::string& library, std::string_view exportName, bool leftOut,
                           const std::string& whyData);

// "FILE:N" for line index `index`, as compilers name a line.
std::string LineOf(const std::string& file, std::size_t index);

// Says why `path` was not written, as `result` gives it; the exit status.
int FailWrite(std::FILE* err, const std::string& path, const FileWriteResult& result);
