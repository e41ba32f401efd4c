// Where libclang, and clang's builtin headers for it, are looked for. The
// places are plain lists, in the order they are tried, so that the order can
// be seen (and tested) without loading anything:
// - LIBCLANG_PATH alone when it is set: the file it names, or the libclang
//   files of the folder it names. A user who names one means that one: what
//   it names not loading is never made up for by another.
// - Otherwise the libclang files of the folder `llvm-config --libdir`
//   reports, the sonames the dynamic loader knows (libclang-N.so.1 and
//   libclang.so.N from the newest release down, then libclang.so), and the
//   libclang files of LLVM's own folders and the usual library folders,
//   newest version first.
// - In a folder, libclang.so comes first, then libclang.so.N, then
//   libclang-N.so*, each newest N first.
// - The builtin headers lie in lib/clang/<version> or lib/clang/<major>:
//   beside the library as it really lies on disk or as it was loaded, under
//   its prefix, or under its version's LLVM folder. libclang guesses that
//   folder from its own path, which a symlink or a copy misleads, so the
//   reader names it itself. A folder counts when its include/ holds
//   stddef.h: a package may leave the folders there without the headers.
#pragma once

#include <string>
#include <vector>

// The oldest libclang whose C API has every call the reader makes.
constexpr int OldestLibclangMajor = 13;
// Sonames are asked for from this major version down: a few releases past
// the newest, so that a newer libclang is found by its name too.
constexpr int NewestLibclangMajor = 30;

struct LibclangSearch {
  bool pathSet = false;  // LIBCLANG_PATH is set and not empty
  std::string path;      // its value
  // What `llvm-config --libdir` printed; empty when no llvm-config answered.
  std::string llvmConfigLibDir;
  bool sonames = true;  // ask the dynamic loader for libclang's sonames
  // The fixed folders are looked for under this root: empty on the
  // machine, a scratch tree in the tests.
  std::string root;
};

// The search as this machine's environment sets it.
LibclangSearch MachineLibclangSearch();

// The files to try, in order: LIBCLANG_PATH's when it is set, the others'
// otherwise. A soname is a bare file name, for the dynamic loader to find.
std::vector<std::string> LibclangCandidates(const LibclangSearch& search);

// The files of `folder` that may be libclang, in the order they are tried.
std::vector<std::string> LibclangFilesIn(const std::string& folder);

// "19.1.7" of "Debian clang version 19.1.7 (3~deb12u1)": the digits and
// dots after "version "; empty when there are none.
std::string ClangVersionNumber(const std::string& versionText);
// 19 of "19.1.7"; 0 when it starts with no number.
int MajorVersion(const std::string& version);

// The folder whose include/ holds clang's builtin headers for the libclang
// of `version` that was loaded from `loadedPath`; empty when there is none.
std::string FindResourceDir(const std::string& loadedPath, const std::string& version, const std::string& root);

// Whether `path` is a folder, or a regular file (symlinks followed).
bool FolderExists(const std::string& path);
bool RegularFileExists(const std::string& path);
