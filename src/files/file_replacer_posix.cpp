// The replacing write on POSIX systems (file_replacer.cpp says what it does).
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "file_replacer.h"
#include "replacement_steps.h"
#include "unfinished_file.h"
#include "write_loop.h"

namespace {

int Flush(int descriptor) {
  while (fsync(descriptor) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Makes the rename in `folder` last: the folder's entries are flushed too.
int FlushFolder(const std::string& folder) {
  const int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return errno;
  int error = Flush(descriptor);
  // File systems that cannot flush a folder (EINVAL) keep their renames by
  // their own means; there is nothing more to do.
  if (error == EINVAL) error = 0;
  if (close(descriptor) != 0 && error == 0) error = errno;
  return error;
}

bool IsFolderError(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM || error == EROFS;
}

// A device or a pipe takes the bytes as they come.
FileWriteResult WriteToDevice(const std::string& path, std::string_view bytes) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) return FileWriteFailure(errno);
  int error = WriteAllToDescriptor(descriptor, bytes);
  if (close(descriptor) != 0 && error == 0) error = errno;
  return error == 0 ? FileWriteSuccess() : FileWriteFailure(error);
}

// The new file takes over the old one's owner and group where this process
// may give them (root may; a user may give a group of its own), then its
// permission bits, which a change of owner may clear.
int KeepOwnerAndMode(int descriptor, const struct stat& old) {
  if (fchown(descriptor, old.st_uid, old.st_gid) != 0) {
    if (errno != EPERM) return errno;
    if (fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM) return errno;
  }
  if (fchmod(descriptor, old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0) return errno;
  return 0;
}

}  // namespace

std::uint32_t NameMix(unsigned attempt) {
  static unsigned calls = 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<unsigned>(getpid()) * 2654435761u ^ ++calls * 40503u ^ static_cast<unsigned>(now.tv_nsec) ^
         attempt * 97u;
}

FileWriteResult ReplaceFileWhole(const FileReplacement& replacement) {
  std::string target = replacement.path;
  struct stat old {};
  bool exists = stat(target.c_str(), &old) == 0;
  if (!exists) {
    if (errno != ENOENT) return FileWriteFailure(errno);
    // A link that points at nothing: the file it names is missing, and a
    // rename would put a file in place of the link.
    struct stat link {};
    if (lstat(target.c_str(), &link) == 0) return FileWriteFailure(ENOENT);
  }
  std::string oldBytes;
  // A file that was read and is gone has changed too.
  if (!exists && replacement.checkOldBytes) return ChangedSinceRead();
  if (exists) {
    // A folder is refused as opening it for writing would be.
    if (S_ISDIR(old.st_mode)) return FileWriteFailure(EISDIR);
    if (!S_ISREG(old.st_mode)) return WriteToDevice(target, replacement.bytes);
    for (const RunInput& input : replacement.inputs) {
      struct stat read {};
      if (!input.path.empty() && stat(input.path.c_str(), &read) == 0 && read.st_dev == old.st_dev &&
          read.st_ino == old.st_ino)
        return RunInputRefused(input);
    }
    // The file itself, through any links, so that its folder gets the new
    // file and a link stays a link.
    struct stat named {};
    if (lstat(target.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
      char resolved[PATH_MAX];
      if (realpath(target.c_str(), resolved) == nullptr) return FileWriteFailure(errno);
      target = resolved;
    }
    // The right to write the file, not only its folder (AT_EACCESS: as the
    // user the program runs as), since a rename needs only the folder's.
    // Root passes, as it may write any file.
    if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return FileWriteFailure(errno);
    FileWriteResult refusal;
    if (RefuseOldContent(target, replacement, oldBytes, refusal)) return refusal;
  }
  const std::string folder = FolderPart(target);

  std::string temporary;
  int descriptor = -1;
  int error = EEXIST;
  for (unsigned attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
    temporary = CandidateName(target, attempt);
    HoldEnding();
    if (NoteUnfinishedFile(temporary)) {
      // The mode a plain create gives, less the umask; an existing file's
      // own is set below.
      descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      error = descriptor < 0 ? errno : 0;
      if (descriptor < 0) ForgetUnfinishedFile();
    } else {
      error = ENAMETOOLONG;
    }
    ReleaseEnding();
    if (error != 0 && error != EEXIST) break;
  }
  if (descriptor < 0) return IsFolderError(error) ? FolderFailure(folder, error) : FileWriteFailure(error);

  // Owner and mode before the flush, so that they reach the disk with the
  // content.
  error = WriteAllToDescriptor(descriptor, replacement.bytes);
  if (error == 0 && exists) error = KeepOwnerAndMode(descriptor, old);
  if (error == 0) error = Flush(descriptor);
  if (close(descriptor) != 0 && error == 0) error = errno;
  FileWriteResult refusal;
  const bool changed = error == 0 && exists && RefuseChangedContent(target, replacement, refusal);

  HoldEnding();
  if (error == 0 && !changed && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0 || changed) unlink(temporary.c_str());
  ForgetUnfinishedFile();
  ReleaseEnding();
  if (changed) return refusal;
  if (error != 0) return FileWriteFailure(error);

  error = FlushFolder(folder);
  if (error != 0) return FileWriteFailure(error);
  return FileWriteSuccess();
}

