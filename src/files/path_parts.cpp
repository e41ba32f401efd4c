/*
 * Splits a path at its last separator; the folder is cut from the index where the file name
 * starts, so both rest on the same separator.
 */
#include "path_parts.h"

std::size_t FileNameStart(const std::string& path) {
#ifdef _WIN32
  const std::size_t slash = path.find_last_of("\\/");
#else
  const std::size_t slash = path.rfind('/');
#endif
  return slash == std::string::npos ? 0 : slash + 1;
}

std::string FolderOfPath(const std::string& path) {
  const std::size_t nameStart = FileNameStart(path);
#ifdef _WIN32
  const bool drive = path.size() >= 2 && path[1] == ':';
  if (nameStart == 0) return drive ? path.substr(0, 2) : std::string();
  // "\\name" and "C:\\name" keep their root's separator.
  const std::size_t slash = nameStart - 1;
  return path.substr(0, slash == 0 || (slash == 2 && drive) ? nameStart : slash);
#else
  if (nameStart == 0) return std::string();
  // "/name" has nameStart 1 and keeps "/"; "/usr/lib" has 5 and gives "/usr".
  return path.substr(0, nameStart == 1 ? 1 : nameStart - 1);
#endif
}
