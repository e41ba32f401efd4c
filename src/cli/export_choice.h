// --only and --typed-only: which of a library's exports get a line, and what
// is said of those left out. Names in the list are export names, compared
// byte for byte as the table holds them (so _Scale@8, not Scale), once the
// list's blanks around a name and a UTF-8 byte order mark at its start are
// set aside; a list that looks like UTF-16 is refused, as its names would
// match nothing.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "command_line.h"
#include "prototype_typing.h"

struct ExportChoice {
  bool byList = false;  // --only LIST
  std::string listPath;
  std::unordered_map<std::string, std::size_t> listed;  // each name, with the index of its first line
  std::vector<std::string> listOrder;                   // each name once, in the list's order
  bool typedOnly = false;                               // --typed-only
  std::string headerPath;
};

// The request's choice, reading its list when it names one: one name per
// line, LF or CR LF, spaces and tabs around it and blank lines skipped. False
// after saying why the list cannot be read or is refused, and then nothing
// is to be written.
bool ReadExportChoice(const CliRequest& request, ExportChoice& choice, std::FILE* err);

// Whether the choice makes a difference, so that names are read whole first.
bool Chooses(const ExportChoice& choice);

enum class LeftOutFor { Nothing, NotListed, NotDeclared, NotTyped, Variable };

// Why the export `name`, which the header gives `typing`, gets no line. One
// the header declares as a variable never gets one, whatever the choice.
LeftOutFor WhyLeftOut(const ExportChoice& choice, const std::string& name, const ExportTyping& typing);

struct LeftOutCounts {
  std::size_t notListed = 0, notDeclared = 0, notTyped = 0, variables = 0;
};

void CountLeftOut(LeftOutCounts& counts, LeftOutFor why);

// "LIB: K of its N exports left out: ..." with a count for each reason the
// choice has, and for the variables; empty when the choice makes no
// difference and no variable is left out.
std::string LeftOutSummary(const std::string& library, const ExportChoice& choice, const LeftOutCounts& counts,
                           std::size_t exportCount);

// "LIB: LIST:N names "Foo", which LIB does not export", for each name of the
// list that `exportNames` lacks, in the list's order: notes, not failures.
std::vector<std::string> NamesNotExported(const std::string& library, const ExportChoice& choice,
                                          const std::vector<std::string>& exportNames);
