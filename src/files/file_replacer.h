// The one way the tool writes a file: the new content is made whole beside
// the target, and only then put in its place, so that the file that was there
// is never seen or left half written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "whole_file_writer.h"
#include "whole_read_limit.h"

// A file the run reads: a path that names it, by any name, is refused.
struct RunInput {
  std::string path;
  std::string role;  // what it is to the run, as a refusal names it
};

// What an existing file must be to be written over, as the caller rules it.
struct OldContentRule {
  // Why a file with `oldBytes` may not be written over; empty when it may.
  std::string (*whyNot)(std::string_view oldBytes) = nullptr;
  // How the reason of a refusal opens, before the why.
  std::string_view refusalLead;
  // The largest file read to judge it; a larger one is refused.
  WholeReadLimit limit;
};

// What a replacement writes, and what it must leave alone.
struct FileReplacement {
  std::string path;        // the file to create or replace
  std::string_view bytes;  // its whole new content
  std::vector<RunInput> inputs;
  // What an existing file must be to be written over; unset, any file that
  // can be read whole (within LargestWholeRead), as it must be to be put
  // back should an in-place write fail.
  const OldContentRule* oldContentRule = nullptr;
  // When set, the file must still hold exactly `expectedOldBytes` just
  // before it is replaced; otherwise the replacement is refused as Changed.
  bool checkOldBytes = false;
  std::string_view expectedOldBytes;
};

// Whether `path` names one of the process's open descriptors rather than a
// file: /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N (POSIX; never
// on Windows). Such a path is written as the descriptor, never replaced.
bool NamesADescriptor(const std::string& path);

// Writes `replacement.bytes` as the whole content of `replacement.path`,
// creating it or replacing the file there. Any failure or refusal leaves the
// old file byte for byte and no new file behind.
FileWriteResult ReplaceFileWhole(const FileReplacement& replacement);

// The same without an input, a rule or an expected content.
FileWriteResult ReplaceFileWhole(const std::string& path, const std::string& bytes);
