// How libclang is loaded: the first of the search's files that loads,
// reports a version the reader can use and has every call it makes; a
// library passed over stays loaded, since unloading LLVM is not worth its
// risks. What is said when none is found names the first one passed over and
// why, then what to install or set.
#include "libclang_library.h"

#include <dlfcn.h>

namespace {

// What to install or set when no libclang can be used: a current version's
// packages, and any version's from the oldest on.
std::string InstallLibclang() {
  // The suggested version 19 is written out in the text, while the lower bound follows
  // OldestLibclangMajor, so a change of the constant changes only the latter.
  return "install Debian's libclang1-19 with libclang-common-19-dev (or those of any version from " +
         std::to_string(OldestLibclangMajor) +
         " on) or Fedora's clang-libs, or set LIBCLANG_PATH to the library or its folder";
}

// Looks up one symbol and stores it, null included, in the field `call`, whose type gives the
// template its Call. `missing` keeps only the first name not found, so a whole run of lookups can
// share one string and be checked once at its end.
template <typename Call>
void Find(void* library, const char* name, Call& call, std::string& missing) {
  // The cast accepts any function type, so nothing checks that the name and the field belong
  // together: a wrong pair builds and loads, then calls through the wrong signature.
  call = reinterpret_cast<Call>(dlsym(library, name));
  if (call == nullptr && missing.empty()) missing = name;
}

// The calls besides the version's, which the reader makes.
void FindCalls(void* library, LibclangCalls& c, std::string& missing) {
  // A new call needs both a field in LibclangCalls and a line here; without the line its pointer
  // stays null though the library counts as loaded. The order matters only for which missing name
  // gets told.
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
}

// Loads `candidate` into `clang`; false with why not in `passedOver`.
bool TryLibclang(const std::string& candidate, Libclang& clang, std::string& passedOver) {
  // RTLD_NOW makes a library with unresolved functions fail here, where the next candidate can
  // still be tried, and not in the middle of a parse. RTLD_LOCAL keeps its symbols from resolving
  // those of libraries loaded later.
  void* library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    // dlerror clears its message as it returns it, so it is called once and the result kept.
    const char* why = dlerror();
    passedOver = why != nullptr ? why : candidate + ": it does not load";
    return false;
  }
  LibclangCalls& c = clang.calls;
  std::string missing;
  // These three come before the rest because reading the version needs them: TakeString calls
  // getCString and disposeString. An old library is then told as too old, not as lacking some
  // newer call.
  Find(library, "clang_getClangVersion", c.getClangVersion, missing);
  Find(library, "clang_getCString", c.getCString, missing);
  Find(library, "clang_disposeString", c.disposeString, missing);
  if (!missing.empty()) {
    passedOver = candidate + " is no libclang: it has no " + missing;
    return false;
  }
  const std::string version = ClangVersionNumber(TakeString(clang, c.getClangVersion()));
  // A text without a version gives an empty string, which MajorVersion turns into 0, so such a
  // library is passed over here too and the message says it tells none.
  if (MajorVersion(version) < OldestLibclangMajor) {
    passedOver = candidate + " is libclang " + (version.empty() ? std::string("of no version it tells") : version) +
                 ", older than " + std::to_string(OldestLibclangMajor);
    return false;
  }
  FindCalls(library, c, missing);
  if (!missing.empty()) {
    passedOver = candidate + " (libclang " + version + ") has no " + missing;
    return false;
  }
  // Set only on success. A candidate passed over leaves just pointers in `calls`, and the one
  // finally taken overwrites every one of them.
  clang.path = candidate;
  clang.version = version;
  return true;
}

// The file the library was loaded from: for a soname, the one the loader
// found.
std::string LoadedFile(const Libclang& clang) {
  Dl_info info;
  // dladdr returns 0 on failure, unlike most calls of its kind. Any function of the library would
  // do as the address. A bare soname has no folder, and FindResourceDir looks for the builtin
  // headers beside the library first.
  if (dladdr(reinterpret_cast<void*>(clang.calls.createIndex), &info) != 0 && info.dli_fname != nullptr)
    return info.dli_fname;
  return clang.path;
}

}  // namespace

// Either `loaded` is true and `problem` empty, or `loaded` is false and `problem` says why. The
// other fields are no sign of success: when only the builtin headers are missing, path, version
// and calls are already filled.
Libclang LoadLibclangFrom(const LibclangSearch& search) {
  Libclang clang;
  std::string firstPassedOver;
  bool found = false;
  for (const std::string& candidate : LibclangCandidates(search)) {
    std::string passedOver;
    found = TryLibclang(candidate, clang, passedOver);
    if (found) break;
    // A soname the loader does not know is no finding worth telling.
    if (firstPassedOver.empty() && candidate.find('/') != std::string::npos) firstPassedOver = passedOver;
  }
  // With LIBCLANG_PATH set every candidate's name has a '/', so an empty firstPassedOver means
  // there was no candidate at all: the path is a folder without a matching file.
  if (!found && search.pathSet) {
    clang.problem = "LIBCLANG_PATH=" + search.path + " names no libclang that can be used: " +
                    (firstPassedOver.empty() ? "it holds no libclang.so, libclang.so.N or libclang-N.so*"
                                             : firstPassedOver);
    return clang;
  }
  if (!found) {
    clang.problem = "no libclang of version " + std::to_string(OldestLibclangMajor) + " or newer is installed" +
                    (firstPassedOver.empty() ? "" : " (" + firstPassedOver + ")") + ": " + InstallLibclang();
    return clang;
  }
  const std::string loaded = LoadedFile(clang);
  // The search is not resumed when this finds nothing: a later candidate that has its headers is
  // not tried.
  clang.resourceDir = FindResourceDir(loaded, clang.version, search.root);
  if (clang.resourceDir.empty()) {
    // For version "19.1.7" the major is 19, and the package named is libclang-common-19-dev.
    const std::string major = std::to_string(MajorVersion(clang.version));
    clang.problem = "clang's builtin headers for libclang " + clang.version + " (" + loaded +
                    ") are not installed: install Debian's libclang-common-" + major +
                    "-dev or Fedora's clang-libs, or set LIBCLANG_PATH to a libclang that has them";
    return clang;
  }
  clang.loaded = true;
  return clang;
}

const Libclang& LoadLibclang() {
  // Initialized on the first call, even with several threads calling. A failure is kept as well,
  // so setting LIBCLANG_PATH later in the same process changes nothing.
  static const Libclang clang = LoadLibclangFrom(MachineLibclangSearch());
  return clang;
}

// The bytes belong to the CXString, so they are copied before it is disposed of, and `text` must
// not be used afterwards. A null text gives an empty string. Only getCString and disposeString
// need to be found, not the whole library accepted: TryLibclang relies on that.
std::string TakeString(const Libclang& clang, CXString text) {
  const char* bytes = clang.calls.getCString(text);
  std::string taken = bytes != nullptr ? bytes : "";
  clang.calls.disposeString(text);
  return taken;
}
