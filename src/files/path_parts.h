// The parts of a path as the tools hold it (bytes): where its file name
// starts and what its folder is, by the separators of the system it runs on
// ('/'; on Windows '\\' too, and a drive's "C:").
#pragma once

#include <cstddef>
#include <string>

// Where the file name of `path` starts: after its last separator, 0 when it
// has none.
std::size_t FileNameStart(const std::string& path);

// The folder part of `path` as it was given: empty when it has none; a root
// kept whole ("/"; on Windows "\\", "C:\\"), and a drive alone ("C:") for a
// path relative to that drive's current folder ("C:name").
std::string FolderOfPath(const std::string& path);
