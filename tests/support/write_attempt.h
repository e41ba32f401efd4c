// How a test tries a save or a replacement that the system must refuse: in
// this process, or in a child process that has what the fault needs and this
// process must not have (POSIX; on Windows every attempt runs here).
#pragma once

#include <string>

#include "whole_file_writer.h"

enum class Attempt {
  Here,
  // Root may write any file, so the child gives up root first.
  AsUnprivilegedUser,
  // A file size limit of ChildFileSizeLimit bytes stands in for a disk that
  // fills up during the write.
  UnderFileSizeLimit,
};

inline constexpr unsigned ChildFileSizeLimit = 16;

// ReplaceFileWhole, or a writer of the same shape.
using FileWriter = FileWriteResult (*)(const std::string& path, const std::string& bytes);

// Runs `writer(path, bytes)` as `attempt` says and gives its result. As the
// unprivileged user, the child first makes sure that it may read `path` when
// it exists, and with `folderWritable` that it may make files beside it, so
// that the file's own mode is the only fault. A child that could not try is a test failure,
// and its result says "written" so that a row expecting a refusal fails too.
FileWriteResult TryWrite(Attempt attempt, FileWriter writer, const std::string& path, const std::string& bytes,
                         bool folderWritable = false);
