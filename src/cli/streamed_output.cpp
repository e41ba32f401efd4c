/*
 * Gathers the lines made from export names and hands them to a stream in large writes, or keeps
 * them when there is none. `row` steers this: it is 0 until the first line is done, which tells a
 * sink to put the heading or header line first.
 */
#include "streamed_output.h"

#include "decls_writer.h"

namespace {

constexpr std::size_t OutputBlockSize = 64 * 1024;

}  // namespace

void StreamTo(StreamedOutput& output, std::FILE* stream) {
  output.stream = stream;
  output.text.reserve(OutputBlockSize + 4096);
}

bool PutText(StreamedOutput& output) {
  if (output.stream != nullptr && !output.text.empty()) {
    const bool put = std::fwrite(output.text.data(), 1, output.text.size(), output.stream) == output.text.size();
    output.failed = output.failed || !put;
    output.text.clear();
  }
  return !output.failed;
}

void PutHeading(StreamedOutput& output) {
  output.text += output.heading;
  output.heading.clear();
}

void LineDone(StreamedOutput& output) {
  ++output.row;
  // Tested only after a whole line, so `text` can pass the block size: 65530 bytes and a 20-byte
  // line make 65550, which go out in one write.
  if (output.stream != nullptr && output.text.size() >= OutputBlockSize) PutText(output);
}

void TakeListedName(void* context, std::string_view name) {
  StreamedOutput& output = *static_cast<StreamedOutput*>(context);
  if (output.row == 0) PutHeading(output);
  output.text += name;
  output.text += '\n';
  LineDone(output);
}

void TakeDeclaredName(void* context, std::string_view name) {
  StreamedOutput& output = *static_cast<StreamedOutput*>(context);
  // A library without names gives no file at all.
  if (output.row == 0) AppendHeaderLine(output.text, output.libraryPath);
  AppendUneditedDeclarationLine(output.text, output.prefix, output.row, name);
  LineDone(output);
}
