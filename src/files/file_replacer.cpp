// Every file the tool writes is written here, and only a declarations file is
// written over.
//
// - The new content goes into a new file beside the target, in the target's
//   folder (a rename within one file system is the only replacement that is
//   all or nothing), under a name no other file has (created exclusively,
//   another name tried when one is taken). It is written whole and flushed,
//   and only then renamed over the target; after the rename the folder is
//   flushed too (POSIX), so that the rename itself is on disk. A target that
//   does not exist yet is created the same way.
// - Everything that can be checked beforehand is checked before the new file
//   exists, so that those failures create nothing: the target is not the
//   library being read (by file identity, whatever path names it), an
//   existing target is a declarations file that the user may write.
// - Whatever fails after the new file exists removes it again; a process
//   that ends on a signal or a console event removes it too
//   (unfinished_file.h).
// - A device or a pipe is written directly: renaming a plain file over it is
//   no way to write to it. A symbolic link is followed (POSIX): the file it
//   points to is replaced, in that file's folder, and the link stays a link.
// - Windows: a file another program holds open cannot be renamed over. When
//   that program shares reading and writing, the file is written in place
//   once the new file beside it is whole (so the disk had room for it), and
//   put back as it was should that write fail.
#include "file_replacer.h"

#include "not_text.h"
#include "system_error_text.h"
#include "unfinished_file.h"
#include "whole_file_reader.h"
#include "write_loop.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>

namespace {

FileWriteResult Refused(WriteRefusal refusal, const std::string& reason, const std::string& detail = "") {
  FileWriteResult result;
  result.refusal = refusal;
  result.reason = reason;
  result.detail = detail;
  return result;
}

FileWriteResult RunInputRefused(const RunInput& input) {
  return Refused(WriteRefusal::IsRunInput, "It is " + input.role, input.role);
}

FileWriteResult NotDeclarationsFile(const std::string& detail) {
  return Refused(WriteRefusal::NotDeclarationsFile, "It is not a declarations file: " + detail, detail);
}

std::uint32_t NameMix(unsigned attempt);

// A name beside `path` for the new file: the path, a dot, eight hex digits
// of NameMix, and ".new".
std::string CandidateName(const std::string& path, unsigned attempt) {
  const std::uint32_t mix = NameMix(attempt);
  static const char digits[] = "0123456789abcdef";
  std::string name = path + ".";
  for (int shift = 28; shift >= 0; shift -= 4) name += digits[(mix >> shift) & 0xF];
  return name + ".new";
}

FileWriteResult ChangedSinceRead() { return Refused(WriteRefusal::Changed, "It changed since it was read"); }

// A failure to make the new file, which is the folder's doing: the message
// names the folder.
FileWriteResult FolderFailure(const std::string& folder, int error) {
  FileWriteResult result = FileWriteFailure(error);
  result.reason = "cannot create a file in " +
                  (folder.empty() ? std::string("the current folder") : "the folder " + folder) + ": " + result.reason;
  return result;
}

// The folder part of `path` as it was given, "" for none.
std::string FolderPart(const std::string& path) {
#ifdef _WIN32
  const std::size_t slash = path.find_last_of("\\/");
#else
  const std::size_t slash = path.rfind('/');
#endif
  if (slash == std::string::npos) return "";
  return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// Refuses the file that is there unless it is a declarations file the
// replacement may write over; `old` is filled with its bytes.
bool RefuseOldContent(const std::string& path, const FileReplacement& replacement, std::string& old,
                      FileWriteResult& refusal) {
  FileReadResult read = ReadWholeFile(path);
  if (!read.read) {
    refusal = read.systemError != 0 ? FileWriteFailure(read.systemError) : NotDeclarationsFile(read.reason);
    return true;
  }
  old = std::move(read.bytes);
  if (replacement.oldContentRule != nullptr) {
    const std::string why = replacement.oldContentRule(old);
    if (!why.empty()) {
      refusal = NotDeclarationsFile(why);
      return true;
    }
  } else if (StartsAsAProgram(old)) {
    refusal = NotDeclarationsFile("it starts with \"MZ\", as a program or library does");
    return true;
  } else if (HoldsNulByte(old)) {
    refusal = NotDeclarationsFile("it holds a NUL byte");
    return true;
  }
  if (replacement.checkOldBytes && old != replacement.expectedOldBytes) {
    refusal = ChangedSinceRead();
    return true;
  }
  return false;
}

// Just before the rename: the file still holds what was read, when that is
// asked for.
bool RefuseChangedContent(const std::string& path, const FileReplacement& replacement, FileWriteResult& refusal) {
  if (!replacement.checkOldBytes) return false;
  const FileReadResult read = ReadWholeFile(path);
  if (read.read && read.bytes == replacement.expectedOldBytes) return false;
  refusal = ChangedSinceRead();
  return true;
}

}  // namespace

#ifdef _WIN32

namespace {

// The attributes the new file takes over from the one it replaces; the rest
// (read-only among them, which stops a replacement anyway) it does not.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// What makes the new file's name differ from call to call and from process
// to process.
std::uint32_t NameMix(unsigned attempt) {
  static LONG calls = 0;
  return GetCurrentProcessId() * 2654435761u ^ static_cast<DWORD>(InterlockedIncrement(&calls)) * 40503u ^
         GetTickCount() ^ attempt * 97u;
}

// What the path names, seen through a handle that asks for no data, so that
// no other program's sharing stops it.
struct Existing {
  bool exists = false;
  bool disk = true;  // false: a device or a pipe
  BY_HANDLE_FILE_INFORMATION information{};
};

DWORD Examine(const std::string& path, Existing& existing) {
  HANDLE handle = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ERROR_SUCCESS : error;
  }
  existing.exists = true;
  existing.disk = GetFileType(handle) == FILE_TYPE_DISK;
  DWORD error = ERROR_SUCCESS;
  if (existing.disk && !GetFileInformationByHandle(handle, &existing.information)) error = GetLastError();
  CloseHandle(handle);
  return error;
}

bool IsSameFile(const Existing& target, const std::string& inputPath) {
  if (inputPath.empty()) return false;
  Existing library;
  if (Examine(inputPath, library) != ERROR_SUCCESS || !library.exists || !library.disk) return false;
  return library.information.dwVolumeSerialNumber == target.information.dwVolumeSerialNumber &&
         library.information.nFileIndexHigh == target.information.nFileIndexHigh &&
         library.information.nFileIndexLow == target.information.nFileIndexLow;
}

// A device such as NUL takes the bytes as they come.
FileWriteResult WriteToDevice(const std::string& path, std::string_view bytes) {
  HANDLE device = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) return FileWriteFailure(static_cast<int>(GetLastError()));
  DWORD error = WriteAllToHandle(device, bytes);
  if (!CloseHandle(device) && error == ERROR_SUCCESS) error = GetLastError();
  return error == ERROR_SUCCESS ? FileWriteSuccess() : FileWriteFailure(static_cast<int>(error));
}

// The target written over in place, readers welcome, other writers not; put
// back as it was when the write fails.
DWORD WriteInPlace(const std::string& path, std::string_view bytes, std::string_view old) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD error = WriteAllToHandle(file, bytes);
  if (error == ERROR_SUCCESS && !SetEndOfFile(file)) error = GetLastError();
  if (error == ERROR_SUCCESS && !FlushFileBuffers(file)) error = GetLastError();
  if (error != ERROR_SUCCESS && SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
      WriteAllToHandle(file, old) == ERROR_SUCCESS) {
    SetEndOfFile(file);
    FlushFileBuffers(file);
  }
  if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
  return error;
}

bool IsFolderError(DWORD error) {
  return error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
         error == ERROR_DIRECTORY;
}

}  // namespace

FileWriteResult ReplaceFileWhole(const FileReplacement& replacement) {
  const std::string& path = replacement.path;
  Existing target;
  const DWORD examined = Examine(path, target);
  if (examined != ERROR_SUCCESS) return FileWriteFailure(static_cast<int>(examined));
  if (target.exists && !target.disk) return WriteToDevice(path, replacement.bytes);

  std::string old;
  DWORD kept = 0;
  // A file that was read and is gone has changed too.
  if (!target.exists && replacement.checkOldBytes) return ChangedSinceRead();
  if (target.exists) {
    const DWORD attributes = target.information.dwFileAttributes;
    // A folder is refused, as the move would refuse it, before any new file
    // exists.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileWriteFailure(ERROR_ACCESS_DENIED);
    for (const RunInput& input : replacement.inputs)
      if (IsSameFile(target, input.path)) return RunInputRefused(input);
    // Windows refuses to replace a read-only file; Wine, run by root,
    // replaces it. Asked here, the attribute protects the file on both.
    if (attributes & FILE_ATTRIBUTE_READONLY) return FileWriteFailure(ERROR_ACCESS_DENIED);
    FileWriteResult refusal;
    if (RefuseOldContent(path, replacement, old, refusal)) return refusal;
    kept = attributes & KeptAttributes;
  }

  std::string temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD error = ERROR_FILE_EXISTS;
  for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    temporary = CandidateName(path, attempt);
    HoldEnding();
    if (NoteUnfinishedFile(temporary)) {
      // No one else may open it while it is written: it is no one else's
      // yet. Deleting is shared, for the handler of a closed console.
      file = CreateFileA(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
      error = file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
      if (file == INVALID_HANDLE_VALUE) ForgetUnfinishedFile();
    } else {
      error = ERROR_FILENAME_EXCED_RANGE;
    }
    ReleaseEnding();
    if (error != ERROR_SUCCESS && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) {
    if (IsFolderError(error)) return FolderFailure(FolderPart(path), static_cast<int>(error));
    return FileWriteFailure(static_cast<int>(error));
  }

  error = WriteAllToHandle(file, replacement.bytes);
  if (error == ERROR_SUCCESS && !FlushFileBuffers(file)) error = GetLastError();
  if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
  FileWriteResult refusal;
  const bool changed = error == ERROR_SUCCESS && target.exists && RefuseChangedContent(path, replacement, refusal);

  HoldEnding();
  // MoveFileExA rather than ReplaceFileA: a failed move leaves both files as
  // they were, whereas ReplaceFileA without a backup name may fail having
  // removed the old file (ERROR_UNABLE_TO_MOVE_REPLACEMENT). A file another
  // program has open, however it shares it, makes the move fail with
  // ERROR_ACCESS_DENIED (or a sharing violation).
  if (error == ERROR_SUCCESS && !changed &&
      !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = GetLastError();
    if (target.exists && (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION))
      error = WriteInPlace(path, replacement.bytes, old);
    DeleteFileA(temporary.c_str());
  } else if (error != ERROR_SUCCESS || changed) {
    DeleteFileA(temporary.c_str());
  }
  ForgetUnfinishedFile();
  ReleaseEnding();
  if (changed) return refusal;
  if (error != ERROR_SUCCESS) return FileWriteFailure(static_cast<int>(error));
  return FileWriteSuccess();
}

#else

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

// What makes the new file's name differ from call to call and from process
// to process.
std::uint32_t NameMix(unsigned attempt) {
  static unsigned calls = 0;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<unsigned>(getpid()) * 2654435761u ^ ++calls * 40503u ^ static_cast<unsigned>(now.tv_nsec) ^
         attempt * 97u;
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

#endif

FileWriteResult ReplaceFileWhole(const std::string& path, const std::string& bytes) {
  FileReplacement replacement;
  replacement.path = path;
  replacement.bytes = bytes;
  return ReplaceFileWhole(replacement);
}
