// The libraries beside a library: where a forwarder's or an import's library
// name leads, in the folder of the library that names it.
#pragma once

#include <string>

// The path of the file named `fileName` in `folder`, its name compared
// without regard to case, as Windows finds it; empty when there is none.
// `folder` is empty for the current folder.
std::string FindSiblingLibrary(const std::string& folder, const std::string& fileName);
