// Reads a declarations file back, line by line, for updating and checking it,
// and tells a file that cannot be one from a file that is one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "not_text.h"
#include "whole_read_limit.h"

enum class DeclsLineKind {
  Blank,        // nothing but spaces and tabs
  Header,       // .lib "FILE"
  Declaration,  // NAME SUFFIX(PARAMETERS):"EXPORT"
  Unreadable,   // anything else
};

struct DeclsLine {
  DeclsLineKind kind = DeclsLineKind::Blank;
  std::string text;          // the line as it stands, without its line end
  std::string libraryFile;   // Header: the text in quotes
  std::string declaredName;  // Declaration: the name before the return suffix, prefix included
  std::string exportName;    // Declaration: the text in quotes
  // Declaration: where in `text` its signature stands, the return suffix up
  // to the parenthesis that closes the parameter list: "%(Int1%,Int2%)".
  std::size_t signatureAt = 0, signatureEnd = 0;
};

// A declaration's signature as it stands in its line.
inline std::string_view SignatureOf(const DeclsLine& line) {
  return std::string_view(line.text).substr(line.signatureAt, line.signatureEnd - line.signatureAt);
}

// UTF-8's byte order mark, which an editor may put at a file's start.
inline constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

struct DeclsFile {
  std::vector<DeclsLine> lines;
  bool byteOrderMark = false;   // the file starts with ByteOrderMark; the first line follows it
  bool holdsNul = false;        // no declarations file holds a NUL byte
  bool startsWithMz = false;    // as a program or library does
  bool looksLikeUtf16 = false;  // LooksLikeUtf16: text this tool does not read
};

// Lines end with CR LF, as this tool writes them, with LF or with CR alone; a
// last line may have no line end. Spaces and tabs around a line are allowed.
DeclsFile ReadDeclarationsText(std::string_view bytes);

// `text` without the spaces and tabs around it, as a line is read.
std::string_view WithoutBlanksAround(std::string_view text);

// The line of `bytes` that starts at `start`, without its line end (CR LF,
// or a CR or an LF alone); `start` moves past that line end. Call it while
// `start` is below the size of `bytes`.
std::string_view NextLine(std::string_view bytes, std::size_t& start);

// The line's kind, and its pieces, for one line without its line end.
DeclsLine ReadDeclarationsLine(std::string_view line);

// Whether a line the tool makes, without its line end, reads back as the
// declaration it is: one line, declaring `declaredName` for `exportName`.
// One that does not would be read as other lines, or as another name or
// export, by the next update and the check, so it is never written.
bool ReadsBackAsDeclaration(std::string_view line, std::string_view declaredName, std::string_view exportName);

// Why a name gets no line that would not read back as itself.
inline constexpr const char* CannotStandInALine = "its name cannot stand in a declaration line";

// Whether `path` ends in ".decls", in any case: the only files the tool
// updates or checks.
bool HasDeclarationsFileName(std::string_view path);

// Why a file is not updated or checked at all.
enum class DeclsRefusal {
  None,
  Utf16Text,               // it looks like UTF-16 text (LooksLikeUtf16)
  HoldsNul,                // a NUL byte
  StartsWithMz,            // "MZ" at its start
  NothingReadable,         // lines, none of which is a header or a declaration
  SeveralHeaders,          // more than one header line: a file declares one library
  HeaderAfterDeclaration,  // the header must come before every declaration
};

struct DeclsFileVerdict {
  DeclsRefusal refusal = DeclsRefusal::None;
  // The line indexes it is about: SeveralHeaders, every header line;
  // HeaderAfterDeclaration, the header, then the first declaration.
  std::vector<std::size_t> lines;
};

// An empty file, or blank lines only, is taken: it becomes a fresh file.
DeclsFileVerdict JudgeDeclarationsFile(const DeclsFile& file);

// Why a newly written declarations file may not replace a file of `bytes`,
// in the words of a refusal ("it holds a NUL byte"; UTF-16 text is named as
// such first, Utf16TextRefusal); empty when it may: the
// file is empty, or its first line that is not blank, after a UTF-8 byte
// order mark, is a .lib header line. The rule of every write but an update's,
// which has judged the very bytes it replaces.
std::string WhyNotReplaceable(std::string_view bytes);

// The largest declarations file read: far more than any library's
// declarations take (65,000 exports make about 3 MB).
inline constexpr WholeReadLimit DeclarationsFileLimit{LargestWholeRead, "a declarations file"};

// No line but blank ones, or none at all.
bool HoldsOnlyBlankLines(const DeclsFile& file);
