// The replacing write's cases of Windows: hidden, system and read-only
// attributes, names in other letter case, devices, and files that this or
// another program holds open, however it shares them.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "held_file.h"
#include "replace_case.h"
#include "windows_path.h"

namespace fs = std::filesystem;

namespace {

constexpr DWORD CheckedAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

Arranged FileWithAttributes(const ScratchDirectory& scratch, DWORD attributes) {
  const std::string path = scratch.Write("work.decls", OldContent);
  EXPECT_TRUE(SetFileAttributesA(path.c_str(), attributes)) << "error " << GetLastError();
  EXPECT_EQ(GetFileAttributesA(path.c_str()) & CheckedAttributes, attributes & CheckedAttributes);
  return {path};
}

// Another program (tests/support/file_holder.cpp) holds the file open.
Arranged HeldByAnotherProgram(const ScratchDirectory& scratch, const char* access, const char* share) {
  const std::string path = scratch.Write("held.decls", OldContent);
  auto holder = std::make_shared<HeldFile>();
  HoldFile(*holder, QUARV_FILE_HOLDER, path, access, share);
  EXPECT_TRUE(holder->held) << "the holder did not open " << path << ": " << holder->holderOutput;
  return {path, [holder] { ReleaseFile(*holder); }};
}

// A handle of this process, for sharing that the holder does not offer: one
// that lets others delete or rename the file.
Arranged HeldHere(const ScratchDirectory& scratch, DWORD access, DWORD share) {
  const std::string path = scratch.Write("held.decls", OldContent);
  HANDLE handle = CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  return {path, [handle] {
            if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
          }};
}

}  // namespace

long KeptBits(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return -2;
  return static_cast<long>(attributes & CheckedAttributes);
}

// A file another program has open cannot be renamed over, however it shares
// it (Wine refuses the move with ERROR_ACCESS_DENIED even when the holder lets
// others delete the file, as Windows does). One that lets others read and
// write is written in place; any other holder keeps it as it is.
const DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// clang-format off
const std::vector<ReplaceCase> PlatformCases = {
    {.what = "a hidden file stays hidden", .arrange = [](auto& s) { return FileWithAttributes(s, FILE_ATTRIBUTE_HIDDEN); },
     .bytes = Shorter, .left = {{"work.decls", Shorter}}, .bits = FILE_ATTRIBUTE_HIDDEN},
    {.what = "the library being read, by its name in other letter case",
     .arrange = [](auto& s) { return Library(s, "LIB.DLL"); }, .bytes = Shorter,
     .left = {{"lib.dll", LibraryBytes}}, .refusal = WriteRefusal::IsRunInput},
    {.what = "the path names a folder",
     .arrange = [](auto& s) {
       fs::create_directory(s.path / "target.decls");
       s.Write("target.decls/inside.txt", "kept");
       return Arranged{s.PathFor("target.decls")};
     },
     .bytes = Shorter, .errors = {ERROR_ACCESS_DENIED},
     .left = {{"target.decls", "[folder]"}, {"target.decls/inside.txt", "kept"}}},
    {.what = "a device is written directly (NUL)", .arrange = [](auto&) { return Arranged{"NUL"}; },
     .bytes = Shorter, .left = {}},
    {.what = "a device that is always full (Z:\\dev\\full)",
     .arrange = [](auto&) { return Arranged{WineDrivePath("/dev/full")}; }, .bytes = Shorter,
     .errors = {ERROR_DISK_FULL}, .left = {}, .onlyUnderWine = true},
    // Refused whoever runs it, root under Wine too: the attribute is asked
    // for, not left to the file's Unix mode.
    {.what = "the file is read-only", .arrange = [](auto& s) { return FileWithAttributes(s, FILE_ATTRIBUTE_READONLY); },
     .bytes = Shorter, .errors = {ERROR_ACCESS_DENIED}, .left = {{"work.decls", OldContent}}},
    {.what = "another program holds the file open sharing nothing",
     .arrange = [](auto& s) { return HeldByAnotherProgram(s, "read", "none"); }, .bytes = Shorter,
     .errors = {ERROR_SHARING_VIOLATION}, .left = {{"held.decls", OldContent}}},
    {.what = "another program holds the file open for reading, letting others read and write: written in place",
     .arrange = [](auto& s) { return HeldByAnotherProgram(s, "read", "readwrite"); }, .bytes = Shorter,
     .left = {{"held.decls", Shorter}}},
    {.what = "another program holds the file open for reading, letting others read only",
     .arrange = [](auto& s) { return HeldByAnotherProgram(s, "read", "read"); }, .bytes = Shorter,
     .errors = {ERROR_SHARING_VIOLATION}, .left = {{"held.decls", OldContent}}},
    {.what = "another program holds the file open for writing",
     .arrange = [](auto& s) { return HeldByAnotherProgram(s, "write", "readwrite"); }, .bytes = Shorter,
     .errors = {ERROR_SHARING_VIOLATION}, .left = {{"held.decls", OldContent}}},
    {.what = "the file is open for reading, letting others delete it",
     .arrange = [](auto& s) { return HeldHere(s, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE); },
     .bytes = Shorter, .errors = {ERROR_SHARING_VIOLATION}, .left = {{"held.decls", OldContent}}},
    {.what = "the file is open for writing, sharing everything",
     .arrange = [](auto& s) { return HeldHere(s, GENERIC_WRITE, ShareAll); }, .bytes = Shorter,
     .errors = {ERROR_SHARING_VIOLATION}, .left = {{"held.decls", OldContent}}},
};
// clang-format on
