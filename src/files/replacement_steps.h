// The steps of a replacement that both systems take alike; each system's
// file (file_replacer_posix.cpp, file_replacer_windows.cpp) takes them in
// its own ReplaceFileWhole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "file_replacer.h"

FileWriteResult Refused(WriteRefusal refusal, const std::string& reason, const std::string& detail = "");
FileWriteResult RunInputRefused(const RunInput& input);
FileWriteResult ChangedSinceRead();

// What makes the new file's name differ from call to call and from process
// to process; each system has its own.
std::uint32_t NameMix(unsigned attempt);

// A name beside `path` for the new file: the path, a dot, eight hex digits
// of NameMix, and ".new", with the target's file name cut (never inside a
// UTF-8 sequence) so that the new file's name stays within the longest that
// every system allows (LongestFileName, file_replacer.cpp).
std::string CandidateName(const std::string& path, unsigned attempt);

// A failure to make the new file, which is the folder's doing: the message
// names the folder.
FileWriteResult FolderFailure(const std::string& folder, int error);

// Each system's own: whether a create failed as a file has that name
// already; the error of a name too long to note; whether an error of making
// the new file is its folder's doing.
bool IsNameTaken(int error);
int NameTooLongError();
bool IsFolderError(int error);

// Each system's way to create the new file exclusively at `path`, keeping
// what it opened in `context`: 0, or the system's error.
using NewFileCreator = int (*)(const std::string& path, void* context);

// The new file beside `target`: made by `create` under the first
// CandidateName no file has, noted as unfinished (unfinished_file.h) while
// the ending is held off; `newPath` is its name. Otherwise the failure, which
// names the folder when it is the folder's doing.
std::optional<FileWriteResult> MakeNewFileBeside(const std::string& target, NewFileCreator create, void* context,
                                                 std::string& newPath);

// Refuses the file that is there unless it is one the replacement may write
// over; `old` is filled with its bytes.
bool RefuseOldContent(const std::string& path, const FileReplacement& replacement, std::string& old,
                      FileWriteResult& refusal);

// Just before the rename: the file still holds what was read, when that is
// asked for.
bool RefuseChangedContent(const std::string& path, const FileReplacement& replacement, FileWriteResult& refusal);
