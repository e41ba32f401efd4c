// The replacing write on Windows (file_replacer.cpp says what it does).
#include <windows.h>

#include <cstdint>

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

bool IsFolderError(DWORD error) {
  return error == ERROR_PATH_NOT_FOUND || error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT ||
         error == ERROR_DIRECTORY;
}

}  // namespace

std::uint32_t NameMix(unsigned attempt) {
  static LONG calls = 0;
  return GetCurrentProcessId() * 2654435761u ^ static_cast<DWORD>(InterlockedIncrement(&calls)) * 40503u ^
         GetTickCount() ^ attempt * 97u;
}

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
      file = CreateFileW(WideFromPath(temporary).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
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

  const std::wstring name = WideFromPath(path), temporaryName = WideFromPath(temporary);
  // A file that has other names (hard links) is written in place, as a held
  // one is: a rename would give this name a file of its own and leave the
  // other names the old content.
  const bool linked = target.exists && target.information.nNumberOfLinks > 1;
  bool moved = false;
  HoldEnding();
  // MoveFileExW rather than ReplaceFileW: a failed move leaves both files as
  // they were, whereas ReplaceFileW without a backup name may fail having
  // removed the old file (ERROR_UNABLE_TO_MOVE_REPLACEMENT). A file another
  // program has open, however it shares it, makes the move fail with
  // ERROR_ACCESS_DENIED (or a sharing violation).
  if (error == ERROR_SUCCESS && !changed && linked) {
    error = WriteInPlace(name, replacement.bytes, old);
  } else if (error == ERROR_SUCCESS && !changed) {
    moved = MoveFileExW(temporaryName.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!moved) error = GetLastError();
    if (!moved && target.exists && (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION))
      error = WriteInPlace(name, replacement.bytes, old);
  }
  if (!moved) DeleteFileW(temporaryName.c_str());
  ForgetUnfinishedFile();
  ReleaseEnding();
  if (changed) return refusal;
  if (error != ERROR_SUCCESS) return FileWriteFailure(static_cast<int>(error));
  return FileWriteSuccess();
}
