// A library's declarations made once its names are all read: with
// --undecorate, --header, --only, --typed-only or --from-code, and of an
// import library. Whether a name is undecorated, or left out as the twin of
// a plain one, depends on the others, and what the header and the code give
// each export and what is left out is told once the file is out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "code_verdict.h"
#include "command_line.h"
#include "export_choice.h"
#include "header_types.h"
#include "library_names.h"
#include "streamed_output.h"

// What a library's run made besides its text, to judge the file it replaces
// with and to tell once the file is out.
struct MadeDeclarations {
  std::size_t lines = 0;           // declaration lines written
  std::string leftOutLines;        // the lines of the exports the choice left out, as they would be
  std::vector<std::string> notes;  // the list's names not exported, then what the header gave each export
  std::string typedCount;          // with a header: how many it typed
  std::string leftOutSummary;      // with a choice: how many it left out, and why
  std::size_t dataLeftOut = 0;     // with --from-code: exports left out as data
  std::string codeSummary;         // with --from-code: the verdicts counted, the last word
};

// The header line and a line for each export of `names` that gets one, in
// `lines`; what is to be told of them in `made`. With --from-code, `code`
// holds the names and their verdicts.
void DeclareReadNames(const CliRequest& request, const RunHeader& header, const ExportChoice& choice,
                      const std::string& library, const LibraryNames& names, const LibraryCode& code,
                      StreamedOutput& lines, MadeDeclarations& made);
