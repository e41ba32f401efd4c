// How a declarations file is read back. The writer's format is the rule;
// what a hand edit or another editor may add around it is allowed: LF or
// lone CR line ends, a UTF-8 byte order mark, blank lines, spaces and tabs
// around a line. A declaration's export name is the text
// after the last "):\"" up to the final quote, since the writer escapes
// nothing and a parameter list is free text. A line that fits no form is
// Unreadable: its caller keeps it as it is, never drops it.
#include "decls_reader.h"

#include <algorithm>

#include "ascii_case.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsReturnSuffix(char c) { return c == '%' || c == '$' || c == '#'; }

// .lib "FILE", one or more blanks after .lib, no quote inside FILE.
bool ReadHeader(std::string_view text, DeclsLine& line) {
  constexpr std::string_view keyword = ".lib";
  if (!text.starts_with(keyword) || text.size() <= keyword.size() || !IsBlank(text[keyword.size()])) return false;
  const std::string_view quoted = WithoutBlanksAround(text.substr(keyword.size()));
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return false;
  const std::string_view file = quoted.substr(1, quoted.size() - 2);
  if (file.find('"') != std::string_view::npos) return false;
  line.kind = DeclsLineKind::Header;
  line.libraryFile = file;
  return true;
}

// NAME SUFFIX ( PARAMETERS ) : "EXPORT"; `text` lies `offset` bytes into the
// line.
bool ReadDeclaration(std::string_view text, std::size_t offset, DeclsLine& line) {
  if (text.size() < 7 || text.back() != '"') return false;
  // The closing quote of the export name is the last byte, after "):\"".
  const std::size_t close = text.rfind("):\"", text.size() - 4);
  if (close == std::string_view::npos) return false;
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos || open < 2 || open > close || !IsReturnSuffix(text[open - 1])) return false;
  line.kind = DeclsLineKind::Declaration;
  line.declaredName = text.substr(0, open - 1);
  line.exportName = text.substr(close + 3, text.size() - 1 - (close + 3));
  line.signatureAt = offset + open - 1;
  line.signatureEnd = offset + close + 1;
  return true;
}

}  // namespace

std::string_view WithoutBlanksAround(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view NextLine(std::string_view bytes, std::size_t& start) {
  std::size_t end = bytes.find_first_of("\r\n", start);
  if (end == std::string_view::npos) end = bytes.size();
  const std::string_view line = bytes.substr(start, end - start);
  // CR LF is one line end; a CR or an LF alone is one too.
  const bool crLf = end + 1 < bytes.size() && bytes[end] == '\r' && bytes[end + 1] == '\n';
  start = end + (crLf ? 2 : 1);
  return line;
}

DeclsLine ReadDeclarationsLine(std::string_view lineText) {
  DeclsLine line;
  line.text = lineText;
  const std::string_view text = WithoutBlanksAround(lineText);
  if (text.empty()) return line;
  const std::size_t offset = static_cast<std::size_t>(text.data() - lineText.data());
  if (!ReadHeader(text, line) && !ReadDeclaration(text, offset, line)) line.kind = DeclsLineKind::Unreadable;
  return line;
}

bool ReadsBackAsDeclaration(std::string_view line, std::string_view declaredName, std::string_view exportName) {
  if (line.find_first_of("\r\n") != std::string_view::npos) return false;
  const DeclsLine readBack = ReadDeclarationsLine(line);
  return readBack.kind == DeclsLineKind::Declaration && readBack.declaredName == declaredName &&
         readBack.exportName == exportName;
}

DeclsFile ReadDeclarationsText(std::string_view bytes) {
  DeclsFile file;
  file.looksLikeUtf16 = LooksLikeUtf16(bytes);
  file.holdsNul = HoldsNulByte(bytes);
  file.startsWithMz = StartsAsAProgram(bytes);
  if (bytes.starts_with(ByteOrderMark)) {
    file.byteOrderMark = true;
    bytes.remove_prefix(ByteOrderMark.size());
  }
  for (std::size_t start = 0; start < bytes.size();) file.lines.push_back(ReadDeclarationsLine(NextLine(bytes, start)));
  return file;
}

bool HasDeclarationsFileName(std::string_view path) {
  constexpr std::string_view extension = ".decls";
  return path.size() >= extension.size() &&
         SameIgnoringAsciiCase(path.substr(path.size() - extension.size()), extension);
}

DeclsFileVerdict JudgeDeclarationsFile(const DeclsFile& file) {
  DeclsFileVerdict verdict;
  // UTF-16 before the NUL bytes it holds: saying how to save it helps.
  if (file.looksLikeUtf16) {
    verdict.refusal = DeclsRefusal::Utf16Text;
    return verdict;
  }
  if (file.holdsNul) {
    verdict.refusal = DeclsRefusal::HoldsNul;
    return verdict;
  }
  if (file.startsWithMz) {
    verdict.refusal = DeclsRefusal::StartsWithMz;
    return verdict;
  }
  std::vector<std::size_t> headers;
  std::size_t firstDeclaration = file.lines.size();
  bool unreadable = false;
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    switch (file.lines[i].kind) {
      case DeclsLineKind::Header:
        headers.push_back(i);
        break;
      case DeclsLineKind::Declaration:
        firstDeclaration = std::min(firstDeclaration, i);
        break;
      case DeclsLineKind::Unreadable:
        unreadable = true;
        break;
      case DeclsLineKind::Blank:
        break;
    }
  }
  if (headers.size() > 1) {
    verdict.refusal = DeclsRefusal::SeveralHeaders;
    verdict.lines = headers;
  } else if (headers.size() == 1 && firstDeclaration < headers[0]) {
    verdict.refusal = DeclsRefusal::HeaderAfterDeclaration;
    verdict.lines = {headers[0], firstDeclaration};
  } else if (headers.empty() && firstDeclaration == file.lines.size() && unreadable) {
    verdict.refusal = DeclsRefusal::NothingReadable;
  }
  return verdict;
}

std::string WhyNotReplaceable(std::string_view bytes) {
  if (LooksLikeUtf16(bytes)) return std::string(Utf16TextRefusal);
  if (StartsAsAProgram(bytes)) return std::string(ProgramRefusal);
  if (HoldsNulByte(bytes)) return std::string(NulByteRefusal);
  if (bytes.starts_with(ByteOrderMark)) bytes.remove_prefix(ByteOrderMark.size());
  // Only the first line that is not blank tells.
  for (std::size_t start = 0; start < bytes.size();) {
    const DeclsLine line = ReadDeclarationsLine(NextLine(bytes, start));
    if (line.kind == DeclsLineKind::Blank) continue;
    if (line.kind == DeclsLineKind::Header) return {};
    return "its first line is not a .lib header line";
  }
  return {};
}

bool HoldsOnlyBlankLines(const DeclsFile& file) {
  return std::all_of(file.lines.begin(), file.lines.end(),
                     [](const DeclsLine& line) { return line.kind == DeclsLineKind::Blank; });
}
