// Replaces a file by renaming a complete new one over it.
//
// - The new file is made in the folder of the file it replaces (a rename
//   within one file system is the only replacement that is all or nothing),
//   under a name that no other file has: created exclusively, another name
//   tried when one is taken.
// - It is written completely and flushed before the rename, so the name never
//   points at content still on its way to the disk; after the rename the
//   folder is flushed too (POSIX), so that the rename itself is on disk.
// - Everything that can be checked beforehand is checked before the new file
//   exists, so that those failures create nothing: the path must name an
//   existing regular file that the user may write. A rename needs only the
//   right to write the folder, so without that check it would replace a
//   read-only file that writing over it could not.
// - A symbolic link is followed (POSIX): the file it points to is replaced,
//   in that file's folder, and the link stays a link.
// - Whatever fails after the new file exists removes it again.
#include "file_replacer.h"

#include "descriptor_writer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstddef>

#ifdef _WIN32

namespace {

// The attributes the new file takes over from the one it replaces; the rest
// (read-only among them, which stops a replacement anyway) it does not.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// A name beside `path` for the new file: the path, a dot, eight hex digits
// that differ from call to call and from process to process, and ".new".
std::string CandidateName(const std::string& path, unsigned attempt) {
  static LONG calls = 0;
  const DWORD mix = GetCurrentProcessId() * 2654435761u ^ static_cast<DWORD>(InterlockedIncrement(&calls)) * 40503u ^
                    GetTickCount() ^ attempt * 97u;
  static const char digits[] = "0123456789abcdef";
  std::string name = path + ".";
  for (int shift = 28; shift >= 0; shift -= 4) name += digits[(mix >> shift) & 0xF];
  return name + ".new";
}

// Writes all of `bytes`, in pieces small enough for one WriteFile each.
DWORD WriteAll(HANDLE file, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t left = bytes.size() - done;
    const DWORD piece = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD count = 0;
    if (!WriteFile(file, bytes.data() + done, piece, &count, nullptr)) return GetLastError();
    if (count == 0) return ERROR_DISK_FULL;  // a short write without an error of its own
    done += count;
  }
  return ERROR_SUCCESS;
}

}  // namespace

static FileWriteResult ReplaceExistingFile(const std::string& path, const std::string_view bytes) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileWriteFailure(static_cast<int>(GetLastError()));
  // A folder or a device is not a file to replace: the move would refuse a
  // folder with this error, and it is given before any new file exists.
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return FileWriteFailure(ERROR_ACCESS_DENIED);
  // Windows refuses to replace a read-only file; Wine, run by root, replaces
  // it. Asked here, the attribute protects the file on both.
  if (attributes & FILE_ATTRIBUTE_READONLY) return FileWriteFailure(ERROR_ACCESS_DENIED);

  const DWORD kept = attributes & KeptAttributes;
  std::string temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    temporary = CandidateName(path, attempt);
    // No one else may open it while it is written: it is no one else's yet.
    file = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) break;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return FileWriteFailure(static_cast<int>(error));
  }
  if (file == INVALID_HANDLE_VALUE) return FileWriteFailure(ERROR_FILE_EXISTS);

  DWORD error = WriteAll(file, bytes);
  if (error == ERROR_SUCCESS && !FlushFileBuffers(file)) error = GetLastError();
  if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
  // MoveFileExA rather than ReplaceFileA: a failed move leaves both files as
  // they were, whereas ReplaceFileA without a backup name may fail having
  // removed the old file (ERROR_UNABLE_TO_MOVE_REPLACEMENT). A file another
  // program has open, however it shares it, makes the move fail with
  // ERROR_ACCESS_DENIED, as does a folder.
  if (error == ERROR_SUCCESS &&
      !MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = GetLastError();
  if (error == ERROR_SUCCESS) return FileWriteSuccess();

  DeleteFileA(temporary.c_str());
  return FileWriteFailure(static_cast<int>(error));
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
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return errno;
  int error = Flush(descriptor);
  // File systems that cannot flush a folder (EINVAL) keep their renames by
  // their own means; there is nothing more to do.
  if (error == EINVAL) error = 0;
  if (close(descriptor) != 0 && error == 0) error = errno;
  return error;
}

}  // namespace

static FileWriteResult ReplaceExistingFile(const std::string& path, const std::string_view bytes) {
  // The file itself, through any links, so that its folder gets the new file
  // and a link stays a link.
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return FileWriteFailure(errno);
  const std::string target = resolved;

  struct stat old {};
  if (stat(target.c_str(), &old) != 0) return FileWriteFailure(errno);
  // A folder is refused as opening it for writing would be; a device or a
  // pipe would be replaced by a plain file, which is no way to write to it.
  if (S_ISDIR(old.st_mode)) return FileWriteFailure(EISDIR);
  if (!S_ISREG(old.st_mode)) return FileWriteFailure(EINVAL);
  // The right to write the file, not only its folder (AT_EACCESS: as the
  // user the program runs as). Root passes, as it may write any file.
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return FileWriteFailure(errno);

  std::string temporary = target + ".XXXXXX";
  const int descriptor = mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) return FileWriteFailure(errno);

  // The mode before the flush, so that it reaches the disk with the content.
  int error = WriteAllToDescriptor(descriptor, bytes);
  if (error == 0 && fchmod(descriptor, old.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != 0) error = errno;
  if (error == 0) error = Flush(descriptor);
  if (close(descriptor) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temporary.c_str(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temporary.c_str());
    return FileWriteFailure(error);
  }

  const std::size_t slash = target.rfind('/');
  error = FlushFolder(slash == 0 ? std::string("/") : target.substr(0, slash));
  if (error != 0) return FileWriteFailure(error);
  return FileWriteSuccess();
}

#endif

FileWriteResult ReplaceFileWhole(const FileReplacement& replacement) {
  return ReplaceExistingFile(replacement.path, replacement.bytes);
}

FileWriteResult ReplaceFileWhole(const std::string& path, const std::string& bytes) {
  FileReplacement replacement;
  replacement.path = path;
  replacement.bytes = bytes;
  return ReplaceFileWhole(replacement);
}
