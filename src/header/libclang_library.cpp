// Where libclang is looked for: Debian's libclang-14 by its soname, then in
// LLVM's own folder. Its builtin headers are looked for beside the library
// as it really lies on disk, then in LLVM's folder, under the version the
// library reports: libclang guesses that folder from its own path, which a
// symlink or a copy misleads, so the reader names it itself.
#include "libclang_library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdlib>

namespace {

const char* const LibraryNames[] = {"libclang-14.so.1", "libclang-14.so", "/usr/lib/llvm-14/lib/libclang-14.so.1"};

// "14.0.6" of "Debian clang version 14.0.6": the digits and dots after
// "version ".
std::string VersionNumber(const std::string& versionText) {
  const std::size_t at = versionText.find("version ");
  if (at == std::string::npos) return {};
  std::size_t end = at + 8;
  while (end < versionText.size() &&
         (std::isdigit(static_cast<unsigned char>(versionText[end])) != 0 || versionText[end] == '.'))
    ++end;
  return versionText.substr(at + 8, end - at - 8);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The folder whose include/ holds clang's builtin headers.
std::string FindResourceDir(const Libclang& clang, void* anyCall) {
  const std::string version = VersionNumber(TakeString(clang, clang.calls.getClangVersion()));
  if (version.empty()) return {};
  std::string candidates[2];
  Dl_info info;
  if (dladdr(anyCall, &info) != 0 && info.dli_fname != nullptr) {
    char real[PATH_MAX];
    if (realpath(info.dli_fname, real) != nullptr) candidates[0] = FolderOf(real) + "/clang/" + version;
  }
  candidates[1] = "/usr/lib/llvm-14/lib/clang/" + version;
  for (const std::string& candidate : candidates)
    if (!candidate.empty() && FolderExists(candidate + "/include")) return candidate;
  return {};
}

template <typename Call>
bool Find(void* library, const char* name, Call& call, std::string& missing) {
  call = reinterpret_cast<Call>(dlsym(library, name));
  if (call == nullptr && missing.empty()) missing = name;
  return call != nullptr;
}

Libclang Load() {
  Libclang clang;
  void* library = nullptr;
  std::string firstError;
  for (const char* name : LibraryNames) {
    library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) break;
    if (firstError.empty()) firstError = dlerror();
  }
  if (library == nullptr) {
    clang.problem = "libclang is not installed (Debian's libclang-14-dev): " + firstError;
    return clang;
  }
  LibclangCalls& c = clang.calls;
  std::string missing;
  Find(library, "clang_createIndex", c.createIndex, missing);
  Find(library, "clang_disposeIndex", c.disposeIndex, missing);
  Find(library, "clang_parseTranslationUnit2", c.parseTranslationUnit2, missing);
  Find(library, "clang_disposeTranslationUnit", c.disposeTranslationUnit, missing);
  Find(library, "clang_getNumDiagnostics", c.getNumDiagnostics, missing);
  Find(library, "clang_getDiagnostic", c.getDiagnostic, missing);
  Find(library, "clang_disposeDiagnostic", c.disposeDiagnostic, missing);
  Find(library, "clang_getDiagnosticSeverity", c.getDiagnosticSeverity, missing);
  Find(library, "clang_formatDiagnostic", c.formatDiagnostic, missing);
  Find(library, "clang_getTranslationUnitCursor", c.getTranslationUnitCursor, missing);
  Find(library, "clang_visitChildren", c.visitChildren, missing);
  Find(library, "clang_getCursorKind", c.getCursorKind, missing);
  Find(library, "clang_getCursorSpelling", c.getCursorSpelling, missing);
  Find(library, "clang_getCursorType", c.getCursorType, missing);
  Find(library, "clang_isInvalidDeclaration", c.isInvalidDeclaration, missing);
  Find(library, "clang_Cursor_getNumArguments", c.cursorGetNumArguments, missing);
  Find(library, "clang_Cursor_getArgument", c.cursorGetArgument, missing);
  Find(library, "clang_Cursor_getMangling", c.cursorGetMangling, missing);
  Find(library, "clang_getCanonicalType", c.getCanonicalType, missing);
  Find(library, "clang_getNumArgTypes", c.getNumArgTypes, missing);
  Find(library, "clang_getArgType", c.getArgType, missing);
  Find(library, "clang_getResultType", c.getResultType, missing);
  Find(library, "clang_isFunctionTypeVariadic", c.isFunctionTypeVariadic, missing);
  Find(library, "clang_getFunctionTypeCallingConv", c.getFunctionTypeCallingConv, missing);
  Find(library, "clang_Type_getSizeOf", c.typeGetSizeOf, missing);
  Find(library, "clang_getPointeeType", c.getPointeeType, missing);
  Find(library, "clang_isConstQualifiedType", c.isConstQualifiedType, missing);
  Find(library, "clang_Cursor_getStorageClass", c.cursorGetStorageClass, missing);
  Find(library, "clang_getArrayElementType", c.getArrayElementType, missing);
  Find(library, "clang_getTypeSpelling", c.getTypeSpelling, missing);
  Find(library, "clang_getTypedefName", c.getTypedefName, missing);
  Find(library, "clang_getTypeDeclaration", c.getTypeDeclaration, missing);
  Find(library, "clang_getTypedefDeclUnderlyingType", c.getTypedefDeclUnderlyingType, missing);
  Find(library, "clang_Type_getNamedType", c.typeGetNamedType, missing);
  Find(library, "clang_getInclusions", c.getInclusions, missing);
  Find(library, "clang_getDiagnosticLocation", c.getDiagnosticLocation, missing);
  Find(library, "clang_getExpansionLocation", c.getExpansionLocation, missing);
  Find(library, "clang_Cursor_isMacroFunctionLike", c.cursorIsMacroFunctionLike, missing);
  Find(library, "clang_getCursorExtent", c.getCursorExtent, missing);
  Find(library, "clang_tokenize", c.tokenize, missing);
  Find(library, "clang_getTokenSpelling", c.getTokenSpelling, missing);
  Find(library, "clang_disposeTokens", c.disposeTokens, missing);
  Find(library, "clang_getFileName", c.getFileName, missing);
  Find(library, "clang_getClangVersion", c.getClangVersion, missing);
  Find(library, "clang_getCString", c.getCString, missing);
  Find(library, "clang_disposeString", c.disposeString, missing);
  if (!missing.empty()) {
    clang.problem = "the libclang found has no " + missing + ": it is not libclang 14";
    return clang;  // the library stays loaded: unloading LLVM is not worth its risks
  }
  clang.resourceDir = FindResourceDir(clang, reinterpret_cast<void*>(c.createIndex));
  if (clang.resourceDir.empty()) {
    clang.problem = "clang's builtin headers are not installed (Debian's libclang-common-14-dev)";
    return clang;
  }
  clang.loaded = true;
  return clang;
}

}  // namespace

bool FolderExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

const Libclang& LoadLibclang() {
  static const Libclang clang = Load();
  return clang;
}

std::string TakeString(const Libclang& clang, CXString text) {
  const char* bytes = clang.calls.getCString(text);
  std::string taken = bytes != nullptr ? bytes : "";
  clang.calls.disposeString(text);
  return taken;
}
