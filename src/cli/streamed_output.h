// The streamed output of quarv-decls, and its export name sinks: what a
// library's names become while they are read, lines gathered in `text`,
// which goes out to `stream` (when there is one) whenever it holds a block,
// so that standard output takes few large writes and nothing waits for the
// whole list. This is all the work done per name, in a file of its own
// so that the compiler keeps its appends inline.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

struct StreamedOutput {
  std::string libraryPath, prefix;  // for declarations
  std::string heading;              // goes out before the first listed name, even when no name comes
  std::FILE* stream = nullptr;
  std::string text;
  std::uint64_t row = 0;
  bool failed = false;  // a write to `stream` failed
};

// The lines go to `stream` in blocks as they come.
void StreamTo(StreamedOutput& output, std::FILE* stream);

// Sends what `text` holds to the stream, if there is one; false once a write
// has failed.
bool PutText(StreamedOutput& output);

void PutHeading(StreamedOutput& output);

// After each name's line: a full block goes out.
void LineDone(StreamedOutput& output);

// Export name sinks: one name per line, or the declaration line the window
// saves for it when nothing is edited, the header coming with the first.
void TakeListedName(void* context, std::string_view name);
void TakeDeclaredName(void* context, std::string_view name);
