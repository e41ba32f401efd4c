// The one way the tool writes a file: the new content is made whole beside
// the target, and only then put in its place, so that the file that was there
// is never seen or left half written.
#pragma once

#include <string>
#include <string_view>

#include "whole_file_writer.h"

// What a replacement writes, and what it must leave alone.
struct FileReplacement {
  std::string path;        // the file to create or replace
  std::string_view bytes;  // its whole new content
  // The library being read, when there is one: a path that names it, by any
  // name, is refused. Every existing file that is not a declarations file (a
  // NUL byte, or "MZ" at its start) is refused too.
  std::string libraryPath;
  // When set, the file must still hold exactly `expectedOldBytes` just
  // before it is replaced; otherwise the replacement is refused as Changed.
  bool checkOldBytes = false;
  std::string_view expectedOldBytes;
};

// Writes `replacement.bytes` as the whole content of `replacement.path`,
// creating it or replacing the file there. Any failure or refusal leaves the
// old file byte for byte and no new file behind.
FileWriteResult ReplaceFileWhole(const FileReplacement& replacement);

// The same without a library or an expected content.
FileWriteResult ReplaceFileWhole(const std::string& path, const std::string& bytes);
