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
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "file_replacer.h"
#include "path_parts.h"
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

namespace {

// What is at the target, as ExamineTarget found it.
struct Target {
  std::string path;  // the file itself, a link followed
  bool exists = false;
  struct stat status {};
  bool inPlace = false;  // written in place rather than renamed over
  std::string oldBytes;
};

// A link that points at nothing: the file it names is missing, and a rename
// would put a file in place of the link.
bool IsDanglingLink(const std::string& path) {
  struct stat link {};
  return lstat(path.c_str(), &link) == 0;
}

// The file itself, through any links, so that its folder gets the new file
// and a link stays a link; 0, or the system's error.
int FollowLinks(std::string& path) {
  struct stat named {};
  if (lstat(path.c_str(), &named) != 0 || !S_ISLNK(named.st_mode)) return 0;
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return errno;
  path = resolved;
  return 0;
}

// What the target is, and whether the replacement ends there: refused,
// failed, or a device written directly.
std::optional<FileWriteResult> ExamineTarget(const FileReplacement& replacement, Target& target) {
  target.path = replacement.path;
  target.exists = stat(target.path.c_str(), &target.status) == 0;
  if (!target.exists) {
    if (errno != ENOENT) return FileWriteFailure(errno);
    if (IsDanglingLink(target.path)) return FileWriteFailure(ENOENT);
    // A file that was read and is gone has changed too.
    if (replacement.checkOldBytes) return ChangedSinceRead();
    return std::nullopt;
  }
  // A folder is refused as opening it for writing would be.
  if (S_ISDIR(target.status.st_mode)) return FileWriteFailure(EISDIR);
  if (!S_ISREG(target.status.st_mode)) return WriteToDevice(target.path, replacement.bytes);
  if (const RunInput* input = InputThatIs(replacement, target.status)) return RunInputRefused(*input);
  if (const int error = FollowLinks(target.path)) return FileWriteFailure(error);
  // The right to write the file, not only its folder (AT_EACCESS: as the
  // user the program runs as), since a rename needs only the folder's. Root
  // passes, as it may write any file.
  if (faccessat(AT_FDCWD, target.path.c_str(), W_OK, AT_EACCESS) != 0) return FileWriteFailure(errno);
  FileWriteResult refusal;
  if (RefuseOldContent(target.path, replacement, target.oldBytes, refusal)) return refusal;
  // Another name of the file would keep the old content after a rename.
  target.inPlace = target.status.st_nlink > 1;
  return std::nullopt;
}

// The new file, created with the mode a plain create gives, less the umask;
// an existing file's own is set once it is written.
int CreateExclusively(const std::string& path, void* descriptor) {
  int& made = *static_cast<int*>(descriptor);
  made = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return made < 0 ? errno : 0;
}

// The new content into the new file, which takes the target's owner and
// mode before the flush, so that they reach the disk with the content (one
// that is to go again needs neither); 0, or the system's error.
int WriteNewFile(int descriptor, const FileReplacement& replacement, Target& target) {
  int error = WriteAllToDescriptor(descriptor, replacement.bytes);
  if (error == 0 && target.exists && !target.inPlace)
    error = KeepOwnerAndMode(descriptor, target.status, target.inPlace);
  if (error == 0) error = Flush(descriptor);
  if (close(descriptor) != 0 && error == 0) error = errno;
  return error;
}

// The new file put in place of the target, renamed over it or written into
// it, unless writing it failed with `error` or the target changed; the new
// file is gone afterwards unless it was renamed. The in-place write too is
// done while the ending is held off, so that a signal cannot cut it short.
FileWriteResult PutInPlace(const Target& target, const std::string& newPath, const FileReplacement& replacement,
                           int error) {
  FileWriteResult refusal;
  const bool changed = error == 0 && target.exists && RefuseChangedContent(target.path, replacement, refusal);
  HoldEnding();
  FileWriteResult inPlaceResult = FileWriteSuccess();
  bool renamed = false;
  if (error == 0 && !changed && target.inPlace) {
    inPlaceResult = WriteInPlace(target.path, target.status, replacement.bytes, target.oldBytes);
  } else if (error == 0 && !changed) {
    renamed = rename(newPath.c_str(), target.path.c_str()) == 0;
    if (!renamed) error = errno;
  }
  if (!renamed) unlink(newPath.c_str());
  ForgetUnfinishedFile();
  ReleaseEnding();
  if (changed) return refusal;
  if (error != 0) return FileWriteFailure(error);
  if (!inPlaceResult.written) return inPlaceResult;
  if (renamed) FlushFolder(FolderOfPath(target.path));
  return FileWriteSuccess();
}

}  // namespace

bool IsNameTaken(int error) { return error == EEXIST; }
int NameTooLongError() { return ENAMETOOLONG; }
bool IsFolderError(int error) {
  return error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM || error == EROFS;
}

FileWriteResult ReplaceFileWhole(const FileReplacement& replacement) {
  if (NamesADescriptor(replacement.path)) return WriteToDescriptor(NamedDescriptor(replacement.path), replacement);
  Target target;
  if (const std::optional<FileWriteResult> ended = ExamineTarget(replacement, target)) return *ended;
  int descriptor = -1;
  std::string newPath;
  if (const std::optional<FileWriteResult> failed = MakeNewFileBeside(target.path, CreateExclusively, &descriptor,
                                                                      newPath))
    return *failed;
  const int error = WriteNewFile(descriptor, replacement, target);
  return PutInPlace(target, newPath, replacement, error);
}
