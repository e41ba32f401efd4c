// The write loop: a whole buffer written to an open POSIX file, shared by
// the file writers.
#pragma once

#ifndef _WIN32

#include <string_view>

// Writes all of `bytes` to `descriptor`: one call in the normal case, more
// only after a short write or an interrupted one. Gives 0, or the errno of the
// failure (ENOSPC for a write that takes nothing).
int WriteAllToDescriptor(int descriptor, std::string_view bytes);

#endif
