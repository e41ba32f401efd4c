/*
 * Splits text at newlines, keeping empty lines: "a\n\nb" gives "a", "" and "b"; empty text gives
 * none.
 */
#include "text_lines.h"

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}
