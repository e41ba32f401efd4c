/*
 * Runs a file writer either directly or in a forked child that first gives up root or takes on a
 * file size limit, so that this process keeps its own rights and limits. The child sends one text
 * record through a pipe and ends. The parent reads until the pipe closes, reaps the child and
 * rebuilds the result from the record.
 */
#include "write_attempt.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <cerrno>
#include <filesystem>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_size_limit.h"
#include "write_loop.h"
#endif

#ifdef _WIN32

FileWriteResult TryWrite(Attempt, FileWriter writer, const std::string& path, const std::string& bytes, bool) {
  return writer(path, bytes);
}

#else

namespace {

constexpr uid_t UnprivilegedId = 65534;  // nobody

// The child's report, written to a pipe: a problem that kept it from trying
// (first byte 'P', then the text), or its result ('R', written, the error,
// then the reason).
[[noreturn]] void ReportAndExit(int pipe, char kind, const FileWriteResult& result, const std::string& text) {
  std::string record(1, kind);
  // A refusal with error 13 and reason "denied" travels as "R013", a line break, then "denied".
  record += result.written ? '1' : '0';
  record += std::to_string(result.systemError) + '\n' + text;
  WriteAllToDescriptor(pipe, record);
  // _exit skips the exit handlers and stream buffers copied from the test process, which would
  // otherwise run or be flushed twice.
  _exit(0);
}

[[noreturn]] void TryInChild(int pipe, Attempt attempt, FileWriter writer, const std::string& path,
                             const std::string& bytes, bool folderWritable) {
  if (attempt == Attempt::UnderFileSizeLimit && !LimitFileSize(ChildFileSizeLimit))
    ReportAndExit(pipe, 'P', {}, "cannot set a file size limit");
  if (attempt == Attempt::AsUnprivilegedUser) {
    // Groups go first and the user last: without root the process could no longer change its
    // groups.
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(UnprivilegedId) != 0 || setuid(UnprivilegedId) != 0 || geteuid() == 0))
      ReportAndExit(pipe, 'P', {}, "cannot give up root");
    const std::string folder = std::filesystem::path(path).parent_path().string();
    if (folderWritable && access(folder.c_str(), W_OK | X_OK) != 0)
      ReportAndExit(pipe, 'P', {}, "the unprivileged user may not make files in " + folder);
    if (access(path.c_str(), R_OK) != 0) ReportAndExit(pipe, 'P', {}, "the unprivileged user cannot read " + path);
  }
  const FileWriteResult result = writer(path, bytes);
  ReportAndExit(pipe, 'R', result, result.reason);
}

}  // namespace

FileWriteResult TryWrite(Attempt attempt, FileWriter writer, const std::string& path, const std::string& bytes,
                         bool folderWritable) {
  if (attempt == Attempt::Here) return writer(path, bytes);
  FileWriteResult failed;
  failed.written = true;
  int ends[2];
  if (pipe(ends) != 0) {
    ADD_FAILURE() << "no pipe";
    return failed;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    TryInChild(ends[1], attempt, writer, path, bytes, folderWritable);
  }
  // While this process holds a write end too, the read below would never see the end of the pipe.
  close(ends[1]);
  std::string record;
  char buffer[512];
  for (ssize_t count; (count = read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    record.append(buffer, static_cast<std::size_t>(count));
  }
  close(ends[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  const std::size_t lineEnd = record.find('\n');
  if (child < 0 || lineEnd == std::string::npos || record[0] != 'R') {
    ADD_FAILURE() << "the child did not try: "
                  << (lineEnd == std::string::npos ? "no report" : record.substr(lineEnd + 1));
    return failed;
  }
  FileWriteResult result;
  result.written = record[1] == '1';
  // In "R013" plus a line break, lineEnd is 4, so two characters from index 2 give 13.
  result.systemError = std::stoi(record.substr(2, lineEnd - 2));
  result.reason = record.substr(lineEnd + 1);
  return result;
}

#endif
