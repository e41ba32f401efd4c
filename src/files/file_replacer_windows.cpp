// The replacing write on Windows (file_replacer.cpp says what it does).
#include <windows.h>

#include <cstdint>
#include <optional>

#include "file_replacer.h"
#include "replacement_steps.h"
#include "system_path.h"
#include "unfinished_file.h"
#include "write_loop.h"

namespace {

// The attributes the new file takes over from the one it replaces; the rest
// (read-only among them, which stops a replacement anyway) it does not.
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// What the path names, seen through a handle that asks for no data, so that
// no other program's sharing stops it.
struct Existing {
  bool exists = false;
  bool disk = true;  // false: a device or a pipe
  BY_HANDLE_FILE_INFORMATION information{};
};

DWORD Examine(const std::string& path, Existing& existing) {
  HANDLE handle = CreateFileW(WideFromPath(path).c_str(), FILE_READ_ATTRIBUTES,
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
  Existing input;
  if (Examine(inputPath, input) != ERROR_SUCCESS || !input.exists || !input.disk) return false;
  return input.information.dwVolumeSerialNumber == target.information.dwVolumeSerialNumber &&
         input.information.nFileIndexHigh == target.information.nFileIndexHigh &&
         input.information.nFileIndexLow == target.information.nFileIndexLow;
}

// A device such as NUL takes the bytes as they come.
FileWriteResult WriteToDevice(const std::string& path, std::string_view bytes) {
  HANDLE device = CreateFileW(WideFromPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (device == INVALID_HANDLE_VALUE) return FileWriteFailure(static_cast<int>(GetLastError()));
  DWORD error = WriteAllToHandle(device, bytes);
  if (!CloseHandle(device) && error == ERROR_SUCCESS) error = GetLastError();
  return error == ERROR_SUCCESS ? FileWriteSuccess() : FileWriteFailure(static_cast<int>(error));
}

// The target written over in place, readers welcome, other writers not; put
// back as it was when the write fails.
DWORD WriteInPlace(const std::wstring& path, std::string_view bytes, std::string_view old) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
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

// What is at the target, as ExamineTarget found it.
struct Target {
  Existing existing;
  DWORD keptAttributes = 0;  // of the file it replaces, for the new file
  std::string oldBytes;
};

// What the target is, and whether the replacement ends there: refused,
// failed, or a device written directly.
std::optional<FileWriteResult> ExamineTarget(const FileReplacement& replacement, Target& target) {
  const DWORD examined = Examine(replacement.path, target.existing);
  if (examined != ERROR_SUCCESS) return FileWriteFailure(static_cast<int>(examined));
  if (!target.existing.exists) {
    // A file that was read and is gone has changed too.
    if (replacement.checkOldBytes) return ChangedSinceRead();
    return std::nullopt;
  }
  if (!target.existing.disk) return WriteToDevice(replacement.path, replacement.bytes);
  const DWORD attributes = target.existing.information.dwFileAttributes;
  // A folder is refused, as the move would refuse it, before any new file
  // exists.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileWriteFailure(ERROR_ACCESS_DENIED);
  for (const RunInput& input : replacement.inputs)
    if (IsSameFile(target.existing, input.path)) return RunInputRefused(input);
  // Windows refuses to replace a read-only file; Wine, run by root, replaces
  // it. Asked here, the attribute protects the file on both.
  if (attributes & FILE_ATTRIBUTE_READONLY) return FileWriteFailure(ERROR_ACCESS_DENIED);
  FileWriteResult refusal;
  if (RefuseOldContent(replacement.path, replacement, target.oldBytes, refusal)) return refusal;
  target.keptAttributes = attributes & KeptAttributes;
  return std::nullopt;
}

// The new file and the attributes it is made with.
struct NewFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
};

// No one else may open the new file while it is written: it is no one
// else's yet. Deleting is shared, for the handler of a closed console.
int CreateExclusively(const std::string& path, void* context) {
  NewFile& made = *static_cast<NewFile*>(context);
  made.handle = CreateFileW(WideFromPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                            made.attributes, nullptr);
  return made.handle == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
}

// The new content into the new file, flushed; ERROR_SUCCESS, or the
// system's error.
DWORD WriteNewFile(HANDLE file, const FileReplacement& replacement) {
  DWORD error = WriteAllToHandle(file, replacement.bytes);
  if (error == ERROR_SUCCESS && !FlushFileBuffers(file)) error = GetLastError();
  if (!CloseHandle(file) && error == ERROR_SUCCESS) error = GetLastError();
  return error;
}

// The new file put in place of the target, moved over it or written into
// it, unless writing it failed with `error` or the target changed; the new
// file is gone afterwards unless it was moved.
//
// A file that has other names (hard links) is written in place, as a held
// one is: a rename would give this name a file of its own and leave the
// other names the old content. MoveFileExW rather than ReplaceFileW: a
// failed move leaves both files as they were, whereas ReplaceFileW without a
// backup name may fail having removed the old file
// (ERROR_UNABLE_TO_MOVE_REPLACEMENT). A file another program has open,
// however it shares it, makes the move fail with ERROR_ACCESS_DENIED (or a
// sharing violation).
FileWriteResult PutInPlace(const Target& target, const std::string& newPath, const FileReplacement& replacement,
                           DWORD error) {
  const bool exists = target.existing.exists;
  FileWriteResult refusal;
  const bool changed = error == ERROR_SUCCESS && exists && RefuseChangedContent(replacement.path, replacement, refusal);
  const std::wstring name = WideFromPath(replacement.path), newName = WideFromPath(newPath);
  const bool linked = exists && target.existing.information.nNumberOfLinks > 1;
  bool moved = false;
  HoldEnding();
  if (error == ERROR_SUCCESS && !changed && linked) {
    error = WriteInPlace(name, replacement.bytes, target.oldBytes);
  } else if (error == ERROR_SUCCESS && !changed) {
    moved = MoveFileExW(newName.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!moved) error = GetLastError();
    if (!moved && exists && (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION))
      error = WriteInPlace(name, replacement.bytes, target.oldBytes);
  }
  if (!moved) DeleteFileW(newName.c_str());
  ForgetUnfinishedFile();
  ReleaseEnding();
  if (changed) return refusal;
  if (error != ERROR_SUCCESS) return FileWriteFailure(static_cast<int>(error));
  return FileWriteSuccess();
}

}  // namespace

std::uint32_t NameMix(unsigned attempt) {
  static LONG calls = 0;
  return GetCurrentProcessId() * 2654435761u ^ static_cast<DWORD>(InterlockedIncrement(&calls)) * 40503u ^
         GetTickCount() ^ attempt * 97u;
}

bool IsNameTaken(int error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }
int NameTooLongError() { return ERROR_FILENAME_EXCED_RANGE; }
bool IsFolderError(int error) {
  return error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
         error == ERROR_DIRECTORY;
}

FileWriteResult ReplaceFileWhole(const FileReplacement& replacement) {
  Target target;
  if (const std::optional<FileWriteResult> ended = ExamineTarget(replacement, target)) return *ended;
  NewFile made;
  if (target.keptAttributes != 0) made.attributes = target.keptAttributes;
  std::string newPath;
  if (const std::optional<FileWriteResult> failed = MakeNewFileBeside(replacement.path, CreateExclusively, &made,
                                                                      newPath))
    return *failed;
  return PutInPlace(target, newPath, replacement, WriteNewFile(made.handle, replacement));
}
