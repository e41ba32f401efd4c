// Reads a declarations file back, line by line, for updating and checking it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class DeclsLineKind {
  Blank,        // nothing but spaces and tabs
  Header,       // the first line .lib "FILE"
  Declaration,  // NAME SUFFIX(PARAMETERS):"EXPORT"
  Unreadable,   // anything else, a second header included
};

struct DeclsLine {
  DeclsLineKind kind = DeclsLineKind::Blank;
  std::string text;          // the line as it stands, without its line end
  std::string libraryFile;   // Header: the text in quotes
  std::string declaredName;  // Declaration: the name before the return suffix, prefix included
  std::string exportName;    // Declaration: the text in quotes
};

struct DeclsFile {
  std::vector<DeclsLine> lines;
  bool holdsNul = false;  // no declarations file holds a NUL byte
};

// Lines end with CR LF, as this tool writes them, or with LF alone; a last
// line may have no line end. Spaces and tabs around a line are allowed.
DeclsFile ReadDeclarationsText(std::string_view bytes);

// The line's kind, and its pieces, for one line without its line end.
DeclsLine ReadDeclarationsLine(std::string_view line);

// True unless the bytes are plainly something else: a NUL byte, or lines
// none of which is a header or a declaration.
bool LooksLikeDeclarationsFile(const DeclsFile& file);
