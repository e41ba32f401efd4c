/*
 * Makes writes past a size limit fail, in this process or in a shell command built as text.
 */
#include "file_size_limit.h"

#ifndef _WIN32
#include <csignal>

bool LimitFileSize(rlim_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  return setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
#endif

std::string CommandUnderFileSizeLimit(unsigned blocks, const std::string& command) {
  return "/bin/sh '" QUARV_UNDER_FILE_SIZE_LIMIT "' " + std::to_string(blocks) + " " + command;
}
