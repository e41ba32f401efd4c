/*
 * Settles which exports of a library get a line and words what is told of the others.
 * ReadExportChoice comes first, as the other functions take the filled ExportChoice as settled.
 * WhyLeftOut then gives an export a single reason, CountLeftOut tallies it, and LeftOutSummary
 * turns the tallies into one sentence. NamesNotExported looks the other way, from the list to the
 * export table.
 */
#include "export_choice.h"

#include <string_view>
#include <unordered_set>

#include "decls_reader.h"
#include "messages.h"
#include "not_text.h"
#include "whole_file_reader.h"

namespace {

// The largest list of names read.
constexpr WholeReadLimit NameListLimit{LargestWholeRead, "a list of names"};

// Each line's name, blanks around it set aside; blank lines name nothing.
void TakeListedNames(std::string_view bytes, ExportChoice& choice) {
  // Left in place, the mark would become part of the first name, which would then match no export.
  if (bytes.starts_with(ByteOrderMark)) bytes.remove_prefix(ByteOrderMark.size());
  std::size_t start = 0, line = 0;
  // Blank lines advance `line` too, so the stored index is the line's place in the list, counted
  // from zero.
  for (; start < bytes.size(); ++line) {
    std::size_t end = bytes.find('\n', start);
    // A last line without a line feed runs to the end of the bytes; `start` then passes the size
    // and the loop ends.
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view name = bytes.substr(start, end - start);
    if (name.ends_with('\r')) name.remove_suffix(1);
    name = WithoutBlanksAround(name);
    // A repeated name keeps its first line and enters the order once: "Foo", a blank line, "Bar",
    // "Foo" gives Foo 0 and Bar 2, in that order.
    if (!name.empty() && choice.listed.try_emplace(std::string(name), line).second) choice.listOrder.emplace_back(name);
    start = end + 1;
  }
}

}  // namespace

bool ReadExportChoice(const CliRequest& request, ExportChoice& choice, std::FILE* err) {
  choice.typedOnly = request.typedOnly;
  choice.headerPath = request.header;
  // The two fields above are set before this return because --typed-only works without a list.
  if (!request.hasOnlyList) return true;
  const FileReadResult read = ReadWholeFile(request.onlyList, NameListLimit);
  if (!read.read) {
    Fail(err, "cannot read " + request.onlyList + ": " + read.reason);
    return false;
  }
  if (LooksLikeUtf16(read.bytes)) {
    Fail(err, "cannot read " + request.onlyList + ": " + std::string(Utf16TextRefusal));
    return false;
  }
  choice.byList = true;
  choice.listPath = request.onlyList;
  TakeListedNames(read.bytes, choice);
  return true;
}

bool Chooses(const ExportChoice& choice) { return choice.byList || choice.typedOnly; }

LeftOutFor WhyLeftOut(const ExportChoice& choice, const std::string& name, const ExportTyping& typing) {
  // The list is asked first, so an unlisted variable counts as not listed. A list that names
  // nothing leaves out every export, since `byList` is set all the same.
  if (choice.byList && choice.listed.count(name) == 0) return LeftOutFor::NotListed;
  if (typing.match == HeaderMatch::Variable) return LeftOutFor::Variable;
  // Without --typed-only, an export the header does not declare or cannot type still gets its
  // line.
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
    case LeftOutFor::Variable:
      ++counts.variables;
      break;
    case LeftOutFor::Nothing:
      break;
  }
}

std::string LeftOutSummary(const std::string& library, const ExportChoice& choice, const LeftOutCounts& counts,
                           std::size_t exportCount) {
  // Variables are left out without any choice made, so they alone are enough for a summary.
  if (!Chooses(choice) && counts.variables == 0) return {};
  // The sum is right only while each export is counted under one reason: 3 not listed and 1
  // variable of 10 exports read "4 of its 10 exports left out".
  const std::size_t leftOut = counts.notListed + counts.notDeclared + counts.notTyped + counts.variables;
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
    separator = ", ";
  }
  // "there" points back to the header path, which the --typed-only part has just named.
  if (counts.variables > 0)
    summary += separator + std::to_string(counts.variables) + " declared " +
               (choice.typedOnly ? "there" : "in " + choice.headerPath) +
               (counts.variables == 1 ? " as a variable" : " as variables");
  return summary;
}

std::vector<std::string> NamesNotExported(const std::string& library, const ExportChoice& choice,
                                          const std::vector<std::string>& exportNames) {
  std::vector<std::string> notes;
  if (!choice.byList) return notes;
  // The set holds views into `exportNames`, which must stay unchanged while the set is in use.
  const std::unordered_set<std::string_view> exported(exportNames.begin(), exportNames.end());
  for (const std::string& name : choice.listOrder) {
    if (exported.count(name) != 0) continue;
    notes.push_back(library + ": " + LineOf(choice.listPath, choice.listed.at(name)) + " names " + Quoted(name) +
                    ", which " + library + " does not export");
  }
  return notes;
}
