// A write tried in a child process of its own (POSIX), for what the fault
// needs and this process must not have, or must not keep: another user's
// rights, a file size limit, a mount of its own. The child says how it went
// through a pipe, with what it saw afterwards (which it alone may see, as of
// a mount that ends with it).
#pragma once

#ifndef _WIN32

#include <sys/types.h>

#include <functional>
#include <string>

#include "whole_file_writer.h"

struct ChildWrite {
  // First, in the child: "" to go on, or why it cannot try.
  std::function<std::string()> prepare = [] { return std::string(); };
  std::function<FileWriteResult()> write = [] { return FileWriteResult(); };
  // Last, in the child: what the test checks, as the child sees it.
  std::function<std::string()> afterwards = [] { return std::string(); };
};

struct ChildWriteReport {
  bool tried = false;
  std::string problem;  // why the child did not try, or why it said nothing
  FileWriteResult result;
  std::string afterwards;
};

ChildWriteReport RunWriteInChild(const ChildWrite& child);

// The unprivileged user and group the tests become: nobody and nogroup.
inline constexpr uid_t UnprivilegedUser = 65534;
inline constexpr gid_t UnprivilegedGroup = 65534;

// For a child's prepare: gives up root for `user` and `group`, with no other
// group; "" once done (or when not root to start with), else why not.
std::string BecomeUnprivileged(uid_t user = UnprivilegedUser, gid_t group = UnprivilegedGroup);

#endif
