/*
 * Settles which exports get a line and tallies the rest. ReadExportChoice turns the request into
 * an ExportChoice, WhyLeftOut judges one export against it, CountLeftOut adds that verdict to the
 * counts, and LeftOutSummary words the totals. The judging functions leave the choice unchanged,
 * so one choice can serve several libraries, provided each library starts with counts of its own.
 */
#include "export_choice.h"

#include "messages.h"
#include "whole_file_reader.h"

bool ReadExportChoice(const CliRequest& request, ExportChoice& choice, std::FILE* err) {
  choice.typedOnly = request.typedOnly;
  choice.headerPath = request.header;
  if (!request.hasOnlyList) return true;
  const FileReadResult read = ReadWholeFile(request.onlyList);
  if (!read.read) {
    Fail(err, "cannot read " + request.onlyList + ": " + read.reason);
    return false;
  }
  choice.byList = true;
  choice.listPath = request.onlyList;
  std::size_t start = 0;
  // For "a\r\n\nb" the lines end at 2, 3 and 5: the first loses its CR and gives "a", the second
  // is blank, and the last has no LF, so the end of the text closes it and start becomes 6, which
  // ends the loop.
  while (start < read.bytes.size()) {
    std::size_t end = read.bytes.find('\n', start);
    if (end == std::string::npos) end = read.bytes.size();
    std::size_t nameEnd = end;
    if (nameEnd > start && read.bytes[nameEnd - 1] == '\r') --nameEnd;
    if (nameEnd > start) choice.listed.insert(read.bytes.substr(start, nameEnd - start));
    start = end + 1;
  }
  return true;
}

bool Chooses(const ExportChoice& choice) { return choice.byList || choice.typedOnly; }

LeftOutFor WhyLeftOut(const ExportChoice& choice, const std::string& name, const ExportTyping& typing) {
  // The list is asked first, so an export that is both unlisted and untyped counts once, as
  // NotListed. A list without names leaves out every export.
  if (choice.byList && choice.listed.count(name) == 0) return LeftOutFor::NotListed;
  if (!choice.typedOnly || typing.match == HeaderMatch::Typed) return LeftOutFor::Nothing;
  return typing.match == HeaderMatch::NotDeclared ? LeftOutFor::NotDeclared : LeftOutFor::NotTyped;
}

void CountLeftOut(LeftOutCounts& counts, LeftOutFor why) {
  switch (why) {
    case LeftOutFor::NotListed:
      ++counts.notListed;
      break;
    case LeftOutFor::NotDeclared:
      ++counts.notDeclared;
      break;
    case LeftOutFor::NotTyped:
      ++counts.notTyped;
      break;
    case LeftOutFor::Nothing:
      break;
  }
}

std::string LeftOutSummary(const std::string& library, const ExportChoice& choice, const LeftOutCounts& counts,
                           std::size_t exportCount) {
  if (!Chooses(choice)) return {};
  const std::size_t leftOut = counts.notListed + counts.notDeclared + counts.notTyped;
  std::string summary = library + ": " + std::to_string(leftOut) + " of its " + std::to_string(exportCount) +
                        " exports left out: ";
  const char* separator = "";
  if (choice.byList) {
    summary += std::to_string(counts.notListed) + " not named in " + choice.listPath;
    separator = ", ";
  }
  if (choice.typedOnly) {
    summary += separator + std::to_string(counts.notDeclared) + " not declared in " + choice.headerPath + ", " +
               std::to_string(counts.notTyped) + " declared there but not typed";
  }
  return summary;
}
