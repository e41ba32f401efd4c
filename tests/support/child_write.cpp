/*
 * Forks a child that prepares, writes and looks at the outcome, then sends a record of
 * length-prefixed fields through a pipe to the parent. The parent reads to the end of the pipe,
 * reaps the child and only then parses the record, so a child that dies early shows up as a
 * missing or short report.
 */
#include "child_write.h"

#ifndef _WIN32

#include <cerrno>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "write_loop.h"

namespace {

// The report is a list of fields, each its length in digits, a newline and
// its bytes: "R" (tried) or "P" (a problem), then for "R" written, the
// error, the reason and what it saw afterwards; for "P" the problem.
void AddField(std::string& record, const std::string& field) { record += std::to_string(field.size()) + '\n' + field; }

// Moves `at` past the field only on success. From "1\nR" at 0 it takes "R" and leaves `at` at 3.
bool TakeField(const std::string& record, std::size_t& at, std::string& field) {
  const std::size_t lineEnd = record.find('\n', at);
  if (lineEnd == std::string::npos || lineEnd == at) return false;
  std::size_t size = 0;
  for (std::size_t digit = at; digit < lineEnd; ++digit) {
    if (record[digit] < '0' || record[digit] > '9') return false;
    size = size * 10 + static_cast<std::size_t>(record[digit] - '0');
  }
  // Compares with the bytes left after the newline, so a length beyond the record is refused
  // before anything is copied.
  if (size > record.size() - lineEnd - 1) return false;
  field = record.substr(lineEnd + 1, size);
  at = lineEnd + 1 + size;
  return true;
}

[[noreturn]] void InChild(int pipe, const ChildWrite& child) {
  std::string record;
  const std::string problem = child.prepare();
  if (!problem.empty()) {
    AddField(record, "P");
    AddField(record, problem);
  } else {
    const FileWriteResult result = child.write();
    const std::string afterwards = child.afterwards();
    AddField(record, "R");
    AddField(record, result.written ? "1" : "0");
    AddField(record, std::to_string(result.systemError));
    AddField(record, result.reason);
    AddField(record, afterwards);
  }
  WriteAllToDescriptor(pipe, record);
  // Skips exit handlers and stdio flushing, which would write out again any output the parent had
  // buffered at the fork.
  _exit(0);
}

}  // namespace

ChildWriteReport RunWriteInChild(const ChildWrite& child) {
  ChildWriteReport report;
  int ends[2];
  if (pipe(ends) != 0) {
    report.problem = "no pipe";
    return report;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(ends[0]);
    InChild(ends[1], child);
  }
  // While the parent held this end open, read would never report the end of the pipe.
  close(ends[1]);
  std::string record;
  char buffer[4096];
  for (ssize_t count; (count = read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    record.append(buffer, static_cast<std::size_t>(count));
  }
  close(ends[0]);
  int status = 0;
  // A failed fork is handled only here, once both ends are closed; the loop above then found an
  // empty pipe.
  if (pid < 0) {
    report.problem = "cannot start a child process";
    return report;
  }
  // Waiting comes after reading, since a child with a report larger than the pipe holds would
  // block until someone reads it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::size_t at = 0;
  std::string kind, written, error;
  if (!TakeField(record, at, kind) || (kind != "R" && kind != "P")) {
    report.problem = "the child said nothing it could be understood by (wait status " + std::to_string(status) + ")";
    return report;
  }
  if (kind == "P") {
    if (!TakeField(record, at, report.problem)) report.problem = "the child could not say why it did not try";
    return report;
  }
  if (!TakeField(record, at, written) || !TakeField(record, at, error) ||
      !TakeField(record, at, report.result.reason) || !TakeField(record, at, report.afterwards)) {
    report.problem = "the child's report is cut short";
    return report;
  }
  // Set only once the whole report is parsed; every earlier return leaves it false with a problem.
  report.tried = true;
  report.result.written = written == "1";
  report.result.systemError = std::stoi(error);
  return report;
}

std::string BecomeUnprivileged(uid_t user, gid_t group) {
  if (geteuid() != 0) return "";
  // Groups go first and the user last, because without root the process could no longer change its
  // groups.
  if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0 || geteuid() == 0)
    return "cannot give up root";
  return "";
}

#endif
