// A text's lines: what a program printed, or a file read whole.
#pragma once

#include <string>
#include <vector>

// The lines of `text`, each without its "\n"; a last line without one
// counts too.
std::vector<std::string> Lines(const std::string& text);
