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
#include "replacement_steps.h"
#include "system_error_text.h"
#include "whole_file_reader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

FileWriteResult Refused(WriteRefusal refusal, const std::string& reason, const std::string& detail) {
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

bool NamesADescriptor(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  if (path == "/dev/stdout" || path == "/dev/stderr") return true;
  for (const std::string_view folder : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
    if (!path.starts_with(folder) || path.size() == folder.size()) continue;
    return path.find_first_not_of("0123456789", folder.size()) == std::string::npos;
  }
  return false;
#endif
}

FileWriteResult ReplaceFileWhole(const std::string& path, const std::string& bytes) {
  FileReplacement replacement;
  replacement.path = path;
  replacement.bytes = bytes;
  return ReplaceFileWhole(replacement);
}
