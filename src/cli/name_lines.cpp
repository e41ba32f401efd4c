/*
 * Turns export names into lines of text, one sink call per name. With a stream set, `text` is
 * written and emptied each time it reaches a block; without one, everything stays in `text` for
 * the caller. After the last name a streaming caller still has to call PutText, or the lines short
 * of a block are lost.
 */
#include "name_lines.h"

#include "decls_writer.h"

namespace {

constexpr std::size_t OutputBlockSize = 64 * 1024;

}  // namespace

void StreamTo(NameLines& lines, std::FILE* stream) {
  lines.stream = stream;
  lines.text.reserve(OutputBlockSize + 4096);
}

bool PutText(NameLines& lines) {
  if (lines.stream != nullptr && !lines.text.empty()) {
    const bool put = std::fwrite(lines.text.data(), 1, lines.text.size(), lines.stream) == lines.text.size();
    // One short write marks the output as failed for good, even if later blocks go out.
    lines.failed = lines.failed || !put;
    lines.text.clear();
  }
  return !lines.failed;
}

void PutHeading(NameLines& lines) {
  lines.text += lines.heading;
  lines.heading.clear();
}

void LineDone(NameLines& lines) {
  ++lines.row;
  if (lines.stream != nullptr && lines.text.size() >= OutputBlockSize) PutText(lines);
}

void TakeListedName(void* context, std::string_view name) {
  NameLines& lines = *static_cast<NameLines*>(context);
  if (lines.row == 0) PutHeading(lines);
  lines.text += name;
  lines.text += '\n';
  LineDone(lines);
}

void TakeDeclaredName(void* context, std::string_view name) {
  NameLines& lines = *static_cast<NameLines*>(context);
  // A library without names gives no file at all.
  if (lines.row == 0) AppendHeaderLine(lines.text, lines.libraryPath);
  AppendUneditedDeclarationLine(lines.text, lines.prefix, lines.row, name);
  LineDone(lines);
}
