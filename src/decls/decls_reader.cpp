// How a declarations file is read back. The writer's format is the rule;
// what a hand edit may add around it is allowed: LF line ends, blank lines,
// spaces and tabs around a line. A declaration's export name is the text
// after the last "):\"" up to the final quote, since the writer escapes
// nothing and a parameter list is free text. A line that fits no form is
// Unreadable: its caller keeps it as it is, never drops it.
#include "decls_reader.h"

#include <algorithm>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view line) {
  while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsBlank(line.back())) line.remove_suffix(1);
  return line;
}

bool IsReturnSuffix(char c) { return c == '%' || c == '$' || c == '#'; }

// .lib "FILE", one or more blanks after .lib, no quote inside FILE.
bool ReadHeader(std::string_view text, DeclsLine& line) {
  constexpr std::string_view keyword = ".lib";
  if (!text.starts_with(keyword) || text.size() <= keyword.size() || !IsBlank(text[keyword.size()])) return false;
  const std::string_view quoted = Trimmed(text.substr(keyword.size()));
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  const std::string_view file = quoted.substr(1, quoted.size() - 2);
  if (file.find('"') != std::string_view::npos) return false;
  line.kind = DeclsLineKind::Header;
  line.libraryFile = file;
  return true;
}

// NAME SUFFIX ( PARAMETERS ) : "EXPORT"
bool ReadDeclaration(std::string_view text, DeclsLine& line) {
  if (text.size() < 7 || text.back() != '"') return false;
  // The closing quote of the export name is the last byte, after "):\"".
  const std::size_t close = text.rfind("):\"", text.size() - 4);
  if (close == std::string_view::npos) return false;
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos || open < 2 || open > close || !IsReturnSuffix(text[open - 1])) return false;
  line.kind = DeclsLineKind::Declaration;
  line.declaredName = text.substr(0, open - 1);
  line.exportName = text.substr(close + 3, text.size() - 1 - (close + 3));
  return true;
}

}  // namespace

DeclsLine ReadDeclarationsLine(std::string_view lineText) {
  DeclsLine line;
  line.text = lineText;
  const std::string_view text = Trimmed(lineText);
  if (text.empty()) return line;
  if (!ReadHeader(text, line) && !ReadDeclaration(text, line)) line.kind = DeclsLineKind::Unreadable;
  return line;
}

DeclsFile ReadDeclarationsText(std::string_view bytes) {
  DeclsFile file;
  file.holdsNul = bytes.find('\0') != std::string_view::npos;
  bool headerSeen = false;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view text = bytes.substr(start, end - start);
    if (text.ends_with('\r')) text.remove_suffix(1);
    DeclsLine line = ReadDeclarationsLine(text);
    if (line.kind == DeclsLineKind::Header) {
      if (headerSeen) line.kind = DeclsLineKind::Unreadable;
      headerSeen = true;
    }
    file.lines.push_back(std::move(line));
    start = end + 1;
  }
  return file;
}

bool LooksLikeDeclarationsFile(const DeclsFile& file) {
  if (file.holdsNul) return false;
  const auto readable = [](const DeclsLine& line) {
    return line.kind == DeclsLineKind::Header || line.kind == DeclsLineKind::Declaration;
  };
  const auto unreadable = [](const DeclsLine& line) { return line.kind == DeclsLineKind::Unreadable; };
  return std::any_of(file.lines.begin(), file.lines.end(), readable) ||
         std::none_of(file.lines.begin(), file.lines.end(), unreadable);
}
