/*
 * Runs a writer directly or in a child process whose rights or limits change first, so that the
 * calling process keeps its own. The child gets two callbacks, preparation and write, and its
 * report becomes the result or a test failure.
 */
#include "write_attempt.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <filesystem>
#include <unistd.h>

#include "child_write.h"
#include "file_size_limit.h"
#endif

#ifdef _WIN32

FileWriteResult TryWrite(Attempt, FileWriter writer, const std::string& path, const std::string& bytes, bool) {
  return writer(path, bytes);
}

#else

FileWriteResult TryWrite(Attempt attempt, FileWriter writer, const std::string& path, const std::string& bytes,
                         bool folderWritable) {
  if (attempt == Attempt::Here) return writer(path, bytes);
  ChildWrite child;
  child.prepare = [&]() -> std::string {
    if (attempt == Attempt::UnderFileSizeLimit)
      return LimitFileSize(ChildFileSizeLimit) ? "" : "cannot set a file size limit";
    // This comes before the checks below because access() answers for the real user, and root
    // would pass them.
    const std::string problem = BecomeUnprivileged();
    if (!problem.empty()) return problem;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // Making a directory entry takes both write and search permission.
    if (folderWritable && access(folder.c_str(), W_OK | X_OK) != 0)
      return "the unprivileged user may not make files in " + folder;
    // A path that is not found passes, as there is nothing to read.
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), R_OK) != 0)
      return "the unprivileged user cannot read " + path;
    return "";
  };
  child.write = [&] { return writer(path, bytes); };
  const ChildWriteReport report = RunWriteInChild(child);
  if (report.tried) return report.result;
  ADD_FAILURE() << "the child did not try: " << report.problem;
  FileWriteResult failed;
  failed.written = true;
  return failed;
}

#endif
