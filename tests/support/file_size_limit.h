// A disk that fills up during a write, as the tests make one: a file size
// limit, with the signal for a write past it ignored, so that such a write
// fails as it does on a full disk.
#pragma once

#include <string>

#ifndef _WIN32
#include <sys/resource.h>

// Sets the limit, of `bytes`, for this process (a child that tries the
// write); false when it cannot be set.
bool LimitFileSize(rlim_t bytes);
#endif

// A Unix shell command that runs `command` (shell words) under a limit of
// `blocks` blocks of 512 bytes: tests/support/under_file_size_limit.sh, which
// the command-line cases use too.
std::string CommandUnderFileSizeLimit(unsigned blocks, const std::string& command);
