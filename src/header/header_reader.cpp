// How a header is read, and what refuses it:
// - It is parsed as a 32-bit Windows compiler sees it: target
//   i686-w64-mingw32, clang's builtin headers, then mingw-w64's as the system
//   headers (which must be there: without them no header is read as Windows
//   reads it), and nothing of the machine's own (/usr/include would give
//   Linux's types). Then the user's -I and -D. No -std: a strict standard
//   changes what mingw-w64's headers declare. Function bodies are skipped.
// - Any error or fatal diagnostic refuses the whole header, since clang
//   recovers from errors by guessing (an unknown type becomes int), and a
//   declaration built on a guess would be wrong without a sign. The guesses
//   C allows with a warning are errors here too: a type left out (implicit
//   int) and a call of a function not declared.
// - With macros asked about, the parse reads the file of probes
//   (macro_probes.cpp says how) in the header's place, whose errors do not
//   count.
// What a header read gives, header_walk.cpp says.
#include "header_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "header_walk.h"
#include "libclang_library.h"
#include "macro_probes.h"
#include "system_error_text.h"
#include "windows_headers.h"

namespace {

constexpr unsigned MostDiagnosticsShown = 5;

bool EndsWith(const std::string& text, const char* ending) {
  const std::string tail = ending;
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsCplusplusHeader(const std::string& path) {
  return EndsWith(path, ".hpp") || EndsWith(path, ".hxx") || EndsWith(path, ".hh");
}

// How a parse reads the macros asked about.
enum class MacroReading {
  Expansions,   // each one's expansion, which names a function for an object-like one
  Definitions,  // and the definitions of function-like ones, from the preprocessing record
};

std::vector<std::string> CompilerArguments(const Libclang& clang, const std::string& windowsHeaders,
                                           const HeaderRequest& request, bool cplusplus, bool probing) {
  std::vector<std::string> arguments = {"-target",
                                        "i686-w64-mingw32",
                                        "-x",
                                        cplusplus ? "c++-header" : "c-header",
                                        "-resource-dir",
                                        clang.resourceDir,
                                        "-nostdlibinc",
                                        "-idirafter",
                                        windowsHeaders,
                                        "-Werror=implicit-int",
                                        "-Werror=implicit-function-declaration"};
  for (const std::string& folder : request.includeFolders) arguments.push_back("-I" + folder);
  for (const std::string& definition : request.definitions) arguments.push_back("-D" + definition);
  // A probe's errors do not count, so they must not use up the header's.
  if (probing) arguments.push_back("-ferror-limit=0");
  return arguments;
}

unsigned ParseOptions(bool probing, MacroReading reading) {
  unsigned options = CXTranslationUnit_SkipFunctionBodies;
  // The record costs its time in every parse: only one that needs the
  // definitions takes it.
  if (probing && reading == MacroReading::Definitions) options |= CXTranslationUnit_DetailedPreprocessingRecord;
  return options;
}

// Parses the header, or the file of probes in its place when there is one.
CXErrorCode Parse(const Libclang& clang, CXIndex index, const std::string& headerPath,
                  const std::vector<std::string>& arguments, const MacroProbes& probes, unsigned options,
                  CXTranslationUnit& unit) {
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  const bool probing = !probes.file.empty();
  CXUnsavedFile probeFile{};
  if (probing)
    probeFile = {probes.file.c_str(), probes.source.c_str(), static_cast<unsigned long>(probes.source.size())};
  return clang.calls.parseTranslationUnit2(index, probing ? probes.file.c_str() : headerPath.c_str(), argv.data(),
                                           static_cast<int>(argv.size()), probing ? &probeFile : nullptr,
                                           probing ? 1 : 0, options, &unit);
}

// Whether a diagnostic is about a probe: a macro that does not count.
bool InProbes(const Libclang& clang, CXDiagnostic diagnostic, const std::string& probeFile) {
  if (probeFile.empty()) return false;
  CXFile file = nullptr;
  unsigned line = 0, column = 0, offset = 0;
  clang.calls.getExpansionLocation(clang.calls.getDiagnosticLocation(diagnostic), &file, &line, &column, &offset);
  return file != nullptr && TakeString(clang, clang.calls.getFileName(file)) == probeFile;
}

// The errors that refuse the header, the first few of them.
std::vector<std::string> Errors(const Libclang& clang, CXTranslationUnit unit, const std::string& probeFile) {
  std::vector<std::string> errors;
  unsigned more = 0;
  const unsigned count = clang.calls.getNumDiagnostics(unit);
  for (unsigned i = 0; i < count; ++i) {
    CXDiagnostic diagnostic = clang.calls.getDiagnostic(unit, i);
    const CXDiagnosticSeverity severity = clang.calls.getDiagnosticSeverity(diagnostic);
    if ((severity == CXDiagnostic_Error || severity == CXDiagnostic_Fatal) && !InProbes(clang, diagnostic, probeFile)) {
      if (errors.size() < MostDiagnosticsShown) {
        errors.push_back(TakeString(clang, clang.calls.formatDiagnostic(diagnostic, CXDiagnostic_DisplaySourceLocation |
                                                                                        CXDiagnostic_DisplayColumn)));
      } else {
        ++more;
      }
    }
    clang.calls.disposeDiagnostic(diagnostic);
  }
  if (more > 0) errors.push_back("and " + std::to_string(more) + " more errors");
  return errors;
}

HeaderReadResult NotParsed(const std::string& path, CXErrorCode parsed) {
  HeaderReadResult result;
  result.problem.push_back("cannot read " + path + ": libclang could not parse it (error " +
                           std::to_string(static_cast<int>(parsed)) + ")");
  return result;
}

// A header parsed: refused for its errors, or read.
HeaderReadResult ReadParsed(const Libclang& clang, CXTranslationUnit unit, bool cplusplus, MacroProbes& probes,
                            bool& functionLike) {
  HeaderReadResult result;
  result.problem = Errors(clang, unit, probes.file);
  if (!result.problem.empty()) return result;
  HeaderWalk walked = WalkHeader(clang, unit, cplusplus, probes);
  functionLike = walked.functionLikeMacro;
  result.functions = std::move(walked.functions);
  result.files = std::move(walked.files);
  result.read = true;
  return result;
}

// One parse of the header, through the probes of `macroNames` when there
// are any. `functionLike` says whether a macro asked about is function-like.
HeaderReadResult ParseHeader(const Libclang& clang, const std::string& windowsHeaders, const HeaderRequest& request,
                             const std::vector<std::string>& macroNames, MacroReading reading, bool& functionLike) {
  functionLike = false;
  const bool cplusplus = IsCplusplusHeader(request.path);
  MacroProbes probes;
  PlanProbes(probes, request.path, macroNames);
  const bool probing = !probes.file.empty();
  const std::vector<std::string> arguments = CompilerArguments(clang, windowsHeaders, request, cplusplus, probing);
  CXIndex index = clang.calls.createIndex(0, 0);
  CXTranslationUnit unit = nullptr;
  const CXErrorCode parsed = Parse(clang, index, request.path, arguments, probes, ParseOptions(probing, reading), unit);
  HeaderReadResult result;
  if (parsed != CXError_Success || unit == nullptr) {
    result = NotParsed(request.path, parsed);
  } else {
    result = ReadParsed(clang, unit, cplusplus, probes, functionLike);
    clang.calls.disposeTranslationUnit(unit);
  }
  clang.calls.disposeIndex(index);
  return result;
}

}  // namespace

bool CanReadHeaders() { return true; }

HeaderReadResult ReadHeader(const HeaderRequest& request) {
  HeaderReadResult result;
  struct stat status;
  if (stat(request.path.c_str(), &status) != 0) {
    result.problem.push_back("cannot read " + request.path + ": " + SystemErrorText(errno));
    return result;
  }
  if (!S_ISREG(status.st_mode)) {
    result.problem.push_back("cannot read " + request.path + ": it is not a regular file");
    return result;
  }
  const Libclang& clang = LoadLibclang();
  const WindowsHeaders windows = FindWindowsHeaders(request.windowsHeaders, "");
  if (!clang.loaded || windows.folder.empty()) {
    result.readerMissing = true;
    result.problem.push_back(!clang.loaded ? clang.problem : windows.problem);
    return result;
  }
  bool functionLike = false;
  result = ParseHeader(clang, windows.folder, request, request.macroNames, MacroReading::Expansions, functionLike);
  if (result.read && functionLike)
    result = ParseHeader(clang, windows.folder, request, request.macroNames, MacroReading::Definitions, functionLike);
  // A header refused is told as the header alone reads: its errors name
  // its files as the header's own path does, not as the probes include it.
  if (!result.read && !request.macroNames.empty())
    result = ParseHeader(clang, windows.folder, request, {}, MacroReading::Expansions, functionLike);
  return result;
}
