// The replacing write on POSIX systems (file_replacer.cpp says what it does).
//
// - A path that names one of the process's descriptors is written to that
//   descriptor as it is: appending when it appends, never followed to a file
//   to rename over, which would put a new file in place of what the shell
//   opened (a log that `>>` appends to would lose its lines).
// - The new file takes the target's owner, group and mode and is renamed
//   over it. When the target has other hard links, or the new file cannot
//   take its owner or group (this process may not give them), the target is
//   written in place once the new file is whole and flushed, and then the new
//   file goes; should that write fail, the old bytes are put back.
// - The folder is flushed after the rename; a folder this process may not
//   open (one it may write but not read) keeps the rename as its file system
//   does, and the write has succeeded all the same.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <limits>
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

int TruncateTo(int descriptor, std::uint64_t size) {
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EFBIG;
  while (ftruncate(descriptor, static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Makes the rename in `folder` last where the folder can be opened: its
// entries are flushed too. File systems that cannot flush a folder (EINVAL)
// keep their renames by their own means, and so does a folder this process
// may not open; neither undoes a rename that is done.
void FlushFolder(const std::string& folder) {
  const int descriptor = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  Flush(descriptor);
  close(descriptor);
}

bool IsFolderError(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM || error == EROFS;
}

bool IsSameFile(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The run input that `file` is, or null.
const RunInput* InputThatIs(const FileReplacement& replacement, const struct stat& file) {
  for (const RunInput& input : replacement.inputs) {
    struct stat read {};
    if (!input.path.empty() && stat(input.path.c_str(), &read) == 0 && IsSameFile(read, file)) return &input;
  }
  return nullptr;
}

// The descriptor a path names (NamesADescriptor): 1, 2, or the N of
// /dev/fd/N and /proc/self/fd/N; -1 for a number no descriptor has.
int NamedDescriptor(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  long long number = 0;
  for (std::size_t at = path.find_last_not_of("0123456789") + 1; at < path.size(); ++at) {
    number = number * 10 + (path[at] - '0');
    if (number > INT_MAX) return -1;
  }
  return static_cast<int>(number);
}

// The bytes go to the descriptor from where it stands (at its end when it
// appends), as standard output takes them; one that is not open for writing
// fails with the system's reason. Only a file the run reads, open there,
// is refused.
FileWriteResult WriteToDescriptor(int descriptor, const FileReplacement& replacement) {
  struct stat status {};
  if (descriptor < 0) return FileWriteFailure(EBADF);
  if (fstat(descriptor, &status) != 0) return FileWriteFailure(errno);
  if (S_ISREG(status.st_mode)) {
    if (const RunInput* input = InputThatIs(replacement, status)) return RunInputRefused(*input);
  }
  const int error = WriteAllToDescriptor(descriptor, replacement.bytes);
  return error == 0 ? FileWriteSuccess() : FileWriteFailure(error);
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
// may give them (root may; a user may keep its own and give a group of its
// own), then its permission bits, which a change of owner may clear. Where
// it may not, `inPlace` is set: the old file is then written in place, and
// keeps them itself.
int KeepOwnerAndMode(int descriptor, const struct stat& old, bool& inPlace) {
  if (fchown(descriptor, old.st_uid, old.st_gid) != 0) {
    // EINVAL: an owner or group this system has no name for here (one of
    // another user namespace), which cannot be given either.
    if (errno != EPERM && errno != EINVAL) return errno;
    inPlace = true;
    return 0;
  }
  if (fchmod(descriptor, old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0) return errno;
  return 0;
}

// Writes `bytes` over the file at `path`, which must still be the file
// `examined` describes (otherwise it changed, and nothing is written): from
// its start, cut to their size, flushed. A write that fails puts `old` back.
FileWriteResult WriteInPlace(const std::string& path, const struct stat& examined, std::string_view bytes,
                             std::string_view old) {
  const int descriptor = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) return FileWriteFailure(errno);
  struct stat opened {};
  if (fstat(descriptor, &opened) != 0 || !IsSameFile(opened, examined)) {
    close(descriptor);
    return ChangedSinceRead();
  }
  int error = WriteAllToDescriptor(descriptor, bytes);
  if (error == 0) error = TruncateTo(descriptor, bytes.size());
  if (error == 0) error = Flush(descriptor);
  if (error != 0 && lseek(descriptor, 0, SEEK_SET) == 0 && WriteAllToDescriptor(descriptor, old) == 0 &&
      TruncateTo(descriptor, old.size()) == 0)
    Flush(descriptor);
  if (close(descriptor) != 0 && error == 0) error = errno;
  return error == 0 ? FileWriteSuccess() : FileWriteFailure(error);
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
  if (NamesADescriptor(replacement.path)) return WriteToDescriptor(NamedDescriptor(replacement.path), replacement);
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
  // Another name of the file would keep the old content after a rename.
  bool inPlace = exists && old.st_nlink > 1;
  if (exists) {
    // A folder is refused as opening it for writing would be.
    if (S_ISDIR(old.st_mode)) return FileWriteFailure(EISDIR);
    if (!S_ISREG(old.st_mode)) return WriteToDevice(target, replacement.bytes);
    if (const RunInput* input = InputThatIs(replacement, old)) return RunInputRefused(*input);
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
  // content. A new file that is to go again needs neither.
  error = WriteAllToDescriptor(descriptor, replacement.bytes);
  if (error == 0 && exists && !inPlace) error = KeepOwnerAndMode(descriptor, old, inPlace);
  if (error == 0) error = Flush(descriptor);
  if (close(descriptor) != 0 && error == 0) error = errno;
  FileWriteResult refusal;
  const bool changed = error == 0 && exists && RefuseChangedContent(target, replacement, refusal);

  // The in-place write too while the ending is held off, so that a signal
  // cannot cut it short.
  HoldEnding();
  FileWriteResult inPlaceResult = FileWriteSuccess();
  bool renamed = false;
  if (error == 0 && !changed && inPlace) {
    inPlaceResult = WriteInPlace(target, old, replacement.bytes, oldBytes);
  } else if (error == 0 && !changed) {
    if (rename(temporary.c_str(), target.c_str()) == 0)
      renamed = true;
    else
      error = errno;
  }
  if (!renamed) unlink(temporary.c_str());
  ForgetUnfinishedFile();
  ReleaseEnding();
  if (changed) return refusal;
  if (error != 0) return FileWriteFailure(error);
  if (!inPlaceResult.written) return inPlaceResult;
  if (renamed) FlushFolder(folder);
  return FileWriteSuccess();
}
