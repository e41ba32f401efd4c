// Replaces a file that holds the user's work, so that it is never seen or left
// half written.
#pragma once

#include <string>

#include "whole_file_writer.h"

// Replaces the existing file `path` with `bytes`: the new content is written
// to a file of its own beside it, flushed to disk, and only then renamed over
// `path`, so that at every moment, a crash included, `path` holds either the
// whole old content or the whole new one. A path that names a symbolic link
// replaces the file it points to. The file keeps its permission bits (its
// hidden, system and archive attributes on Windows). A path that does not
// exist or is not a regular file, a file the user may not write (read-only),
// a file held open by another program (Windows), or a disk that fills up
// makes it fail with the system's error and reason: the old file is left
// whole and the new one removed. Should only the final flush of the folder
// fail (POSIX), the new content is in place but reported as a failure, as it
// may not outlast a crash.
FileWriteResult ReplaceFileWhole(const std::string& path, const std::string& bytes);
