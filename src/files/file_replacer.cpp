// Every file the tool writes is written here, and a file that is there is
// written over only when the caller's rule allows it.
//
// - The new content goes into a new file beside the target, in the target's
//   folder (a rename within one file system is the only replacement that is
//   all or nothing), under a name no other file has (created exclusively,
//   another name tried when one is taken) and that is short enough for any
//   target's name the system allows. It is written whole and flushed, and
//   only then renamed over the target; after the rename the folder is
//   flushed too (POSIX), so that the rename itself is on disk. A target that
//   does not exist yet is created the same way.
// - Everything that can be checked beforehand is checked before the new file
//   exists, so that those failures create nothing: the target is none of the
//   files the run reads (by file identity, whatever path names it), and an
//   existing target is one the caller's rule allows to be written over.
// - Whatever fails after the new file exists removes it again; a process
//   that ends on a signal or a console event removes it too
//   (unfinished_file.h).
// - A device or a pipe is written directly: renaming a plain file over it is
//   no way to write to it. So is a path that names one of the process's
//   descriptors (POSIX: /dev/stdout, /dev/fd/N ...), which is written as
//   that descriptor, the way standard output is written. A symbolic link is
//   followed (POSIX): the file it points to is replaced, in that file's
//   folder, and the link stays a link.
// - A replaced file keeps what it had. POSIX: its mode, owner and group go to
//   the new file; a file with other hard links, or whose owner or group this
//   process may not give away, is written in place instead, once the new
//   file beside it is whole and flushed (so the disk had room for it), and
//   put back as it was should that write fail. Windows: its attributes; a
//   file with other hard links is written in place the same way, and so is
//   one that another program holds open (which cannot be renamed over) when
//   that program shares reading and writing.
#include "file_replacer.h"
#include "path_parts.h"
#include "replacement_steps.h"
#include "system_error_text.h"
#include "unfinished_file.h"
#include "utf8_cut.h"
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

namespace {

// Without a rule of the caller's, any file may be written over that can be
// read whole, as it must be to be put back should an in-place write fail.
const OldContentRule AnyReadableFile{
    nullptr, "It cannot be written over: ", {LargestWholeRead, "a file to write over"}};

// The caller's rule, or AnyReadableFile where it gives none.
const OldContentRule& RuleOf(const FileReplacement& replacement) {
  return replacement.oldContentRule != nullptr ? *replacement.oldContentRule : AnyReadableFile;
}

FileWriteResult NotReplaceable(const OldContentRule& rule, const std::string& why) {
  return Refused(WriteRefusal::NotReplaceable, std::string(rule.refusalLead) + why, why);
}

// The longest file name the new file beside the target may have, in bytes:
// what POSIX file systems take (NAME_MAX), and no more than Windows takes
// (255 UTF-16 units), as no character takes fewer bytes than units.
constexpr std::size_t LongestFileName = 255;

}  // namespace

// A name beside `path` for the new file: the path, a dot, eight hex digits
// of NameMix, and ".new"; the target's file name is cut as far as the new
// name needs to stay within LongestFileName, never inside a UTF-8 sequence.
std::string CandidateName(const std::string& path, unsigned attempt) {
  const std::uint32_t mix = NameMix(attempt);
  static const char digits[] = "0123456789abcdef";
  std::string tail = ".";
  for (int shift = 28; shift >= 0; shift -= 4) tail += digits[(mix >> shift) & 0xF];
  tail += ".new";
  const std::size_t nameStart = FileNameStart(path);
  std::size_t end = path.size();
  if (end - nameStart > LongestFileName - tail.size())
    end = CutBeforeCharacter(path, nameStart + (LongestFileName - tail.size()), nameStart);
  return path.substr(0, end) + tail;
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

// How many names the new file tries before the replacement gives up.
constexpr unsigned NewFileNameAttempts = 100;

std::optional<FileWriteResult> MakeNewFileBeside(const std::string& target, NewFileCreator create, void* context,
                                                 std::string& newPath) {
  int error = 0;
  for (unsigned attempt = 0; attempt < NewFileNameAttempts; ++attempt) {
    newPath = CandidateName(target, attempt);
    HoldEnding();
    if (NoteUnfinishedFile(newPath)) {
      error = create(newPath, context);
      if (error != 0) ForgetUnfinishedFile();
    } else {
      error = NameTooLongError();
    }
    ReleaseEnding();
    if (error == 0) return std::nullopt;
    if (!IsNameTaken(error)) break;
  }
  return IsFolderError(error) ? FolderFailure(FolderOfPath(target), error) : FileWriteFailure(error);
}

// Refuses the file that is there unless the caller's rule allows it to be
// written over and it still holds what was read, when that is asked for;
// `old` is filled with its bytes.
bool RefuseOldContent(const std::string& path, const FileReplacement& replacement, std::string& old,
                      FileWriteResult& refusal) {
  const OldContentRule& rule = RuleOf(replacement);
  FileReadResult read = ReadWholeFile(path, rule.limit);
  if (!read.read) {
    refusal = read.systemError != 0 ? FileWriteFailure(read.systemError) : NotReplaceable(rule, read.reason);
    return true;
  }
  old = std::move(read.bytes);
  const std::string why = rule.whyNot != nullptr ? rule.whyNot(old) : "";
  if (!why.empty()) {
    refusal = NotReplaceable(rule, why);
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
  const OldContentRule& rule = RuleOf(replacement);
  const FileReadResult read = ReadWholeFile(path, rule.limit);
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
