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
// - A variable the header declares is named, so that its export, which is
//   data, gets no line: a call would jump into it.
// - In C++ only functions with C linkage count: the others' exports carry
//   mangled names that no declaration is matched to anyway.
// - A header read names every file the parse read, so that the run that
//   reads it writes over none of them.
// - The macros asked about are expanded by clang itself: the header is read
//   through a file of probes after it, each `#ifdef NAME` (as the header
//   leaves NAME at its end, after every #undef) around a string of NAME's
//   whole expansion. An object-like macro counts when that string is exactly
//   a function's name, its own with A or W after it or underscores before
//   it; a function-like one (which a probe leaves unexpanded) when its
//   definition is exactly a call of a declared function with its
//   parameters, each once and in order, alone or in parentheses. The
//   definitions come from the preprocessing record, which costs its time in
//   every parse, so the header is parsed again with it only when a macro
//   asked about is function-like. A probe that does not compile is a macro
//   that does not count, never an error of the header.
#include "header_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>

#include "libclang_library.h"
#include "system_error_text.h"
#include "windows_headers.h"

namespace {

constexpr unsigned MostDiagnosticsShown = 5;
constexpr int MostSugarSteps = 64;  // typedefs over typedefs; a header that goes deeper is no real one

bool EndsWith(const std::string& text, const char* ending) {
  const std::string tail = ending;
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsCplusplusHeader(const std::string& path) {
  return EndsWith(path, ".hpp") || EndsWith(path, ".hxx") || EndsWith(path, ".hh");
}

// The probes' names and texts: `__quarv_macro_N` holds the expansion of
// the Nth name asked about.
const char* const ProbePrefix = "__quarv_macro_";
const char* const ProbeFileEnding = ".quarv-macros.h";

struct MacroProbe {
  std::string name;
  bool defined = false;  // at the header's end
  std::string expansion;
  // The tokens of its last definition, when it is function-like.
  bool functionLike = false;
  std::vector<std::string> definition;
};

struct Walk {
  const Libclang* clang = nullptr;
  CXTranslationUnit unit = nullptr;
  bool cplusplus = false;
  HeaderFunctions functions;
  std::vector<std::string> files;
  std::string probeFile;  // empty when no macro is asked about
  std::vector<MacroProbe> probes;
  std::unordered_map<std::string, std::size_t> probeOf;
  std::unordered_set<std::string> macroNames;  // every macro the header defines
};

bool IsSugar(CXTypeKind kind) { return kind == CXType_Typedef || kind == CXType_Elaborated; }

// One step through a type's sugar: a typedef to what it names, `struct S` as
// written to S.
CXType Desugared(const Libclang& clang, CXType type) {
  if (type.kind == CXType_Typedef)
    return clang.calls.getTypedefDeclUnderlyingType(clang.calls.getTypeDeclaration(type));
  return clang.calls.typeGetNamedType(type);
}

// Whether the type, or a typedef it goes through, is named one of `names`.
bool GoesThroughTypedef(const Libclang& clang, CXType type, std::initializer_list<const char*> names) {
  for (int step = 0; step < MostSugarSteps && IsSugar(type.kind); ++step) {
    if (type.kind == CXType_Typedef) {
      const std::string name = TakeString(clang, clang.calls.getTypedefName(type));
      for (const char* wanted : names)
        if (name == wanted) return true;
    }
    type = Desugared(clang, type);
  }
  return false;
}

bool IsArray(CXTypeKind kind) {
  return kind == CXType_ConstantArray || kind == CXType_IncompleteArray || kind == CXType_VariableArray ||
         kind == CXType_DependentSizedArray;
}

bool IsFunction(CXTypeKind kind) { return kind == CXType_FunctionProto || kind == CXType_FunctionNoProto; }

// What a pointer, or an array a parameter declares, points to, with its
// typedefs kept, so that a WCHAR behind an LPCWSTR can still be told from any
// unsigned short.
CXType SugaredPointee(const Libclang& clang, CXType type) {
  for (int step = 0; step < MostSugarSteps && IsSugar(type.kind); ++step) type = Desugared(clang, type);
  if (type.kind != CXType_Pointer && !IsArray(type.kind)) type = clang.calls.getCanonicalType(type);
  return IsArray(type.kind) ? clang.calls.getArrayElementType(type) : clang.calls.getPointeeType(type);
}

// A type as the header writes it, the same from every libclang: libclang 13
// spells an array parameter "char []", later ones "char[]".
std::string SpellingOf(const Libclang& clang, CXType type) {
  std::string spelling = TakeString(clang, clang.calls.getTypeSpelling(type));
  for (std::size_t at = spelling.find(" ["); at != std::string::npos; at = spelling.find(" [", at))
    spelling.erase(at, 1);
  return spelling;
}

CType Classify(const Libclang& clang, CXType written, bool decay) {
  CType type;
  type.spelling = SpellingOf(clang, written);
  const CXType canonical = clang.calls.getCanonicalType(written);
  // libclang shows a parameter as declared: an array or a function that the
  // compiler passes as a pointer to it.
  const bool decays = decay && (IsArray(canonical.kind) || IsFunction(canonical.kind));
  const long long size = decays ? 4 : clang.calls.typeGetSizeOf(canonical);
  type.size = size > 0 ? static_cast<std::uint64_t>(size) : 0;
  switch (canonical.kind) {
    case CXType_Void:
      type.kind = CTypeKind::Void;
      return type;
    case CXType_LValueReference:
    case CXType_RValueReference:
      type.kind = CTypeKind::Other;  // passed as a pointer, whatever it refers to
      type.size = 4;
      return type;
    default:
      break;
  }
  if (size < 0) {
    type.kind = CTypeKind::UnknownSize;
    return type;
  }
  if (GoesThroughTypedef(clang, written, {"va_list", "__gnuc_va_list", "__builtin_va_list"})) {
    type.kind = CTypeKind::VaList;
    return type;
  }
  if (decays && IsFunction(canonical.kind)) return type;
  switch (decays ? CXType_Pointer : canonical.kind) {
    case CXType_Float:
      type.kind = CTypeKind::Float;
      break;
    case CXType_Double:
    case CXType_LongDouble:
      type.kind = CTypeKind::Double;
      break;
    case CXType_LongLong:
    case CXType_ULongLong:
      type.kind = CTypeKind::Int64;
      break;
    case CXType_Record:
      type.kind = CTypeKind::StructOrUnion;
      break;
    case CXType_Pointer: {
      const CXType pointee = SugaredPointee(clang, written);
      const CXType canonicalPointee = clang.calls.getCanonicalType(pointee);
      const CXTypeKind pointeeKind = canonicalPointee.kind;
      if (pointeeKind == CXType_Char_S || pointeeKind == CXType_SChar) {
        type.kind = clang.calls.isConstQualifiedType(canonicalPointee) != 0 ? CTypeKind::CharString
                                                                            : CTypeKind::CharBuffer;
      } else if (pointeeKind == CXType_WChar || pointeeKind == CXType_Char16 || pointeeKind == CXType_Char32 ||
                 GoesThroughTypedef(clang, pointee, {"wchar_t", "WCHAR", "char16_t", "char32_t"})) {
        type.kind = CTypeKind::WideString;
      }
      break;
    }
    default:
      break;
  }
  return type;
}

std::string ConventionName(CXCallingConv convention) {
  switch (convention) {
    case CXCallingConv_X86FastCall:
      return "fastcall";
    case CXCallingConv_X86ThisCall:
      return "thiscall";
    case CXCallingConv_X86Pascal:
      return "pascal";
    case CXCallingConv_X86VectorCall:
      return "vectorcall";
    case CXCallingConv_X86RegCall:
      return "regcall";
    default:
      return "number " + std::to_string(static_cast<int>(convention)) + " of libclang's";
  }
}

// Whether a C++ function has C linkage: its symbol is its own name,
// decorated at most (_Name, _Name@N, @Name@N), not a mangled one.
bool HasCLinkage(const Libclang& clang, CXCursor function, const std::string& name) {
  std::string symbol = TakeString(clang, clang.calls.cursorGetMangling(function));
  if (!symbol.empty() && (symbol[0] == '_' || symbol[0] == '@')) symbol.erase(0, 1);
  return symbol.compare(0, name.size(), name) == 0 && (symbol.size() == name.size() || symbol[name.size()] == '@');
}

CPrototype ReadPrototype(const Libclang& clang, CXCursor function) {
  CPrototype prototype;
  prototype.name = TakeString(clang, clang.calls.getCursorSpelling(function));
  prototype.invalid = clang.calls.isInvalidDeclaration(function) != 0;
  const CXType declared = clang.calls.getCursorType(function);
  // FN f; declares f through the typedef FN, whose parameters' names are
  // the typedef's, not f's.
  prototype.ownParameterNames = declared.kind != CXType_Typedef && declared.kind != CXType_Elaborated;
  CXType type = declared;
  for (int step = 0; step < MostSugarSteps && IsSugar(type.kind); ++step) type = Desugared(clang, type);
  if (!IsFunction(type.kind)) type = clang.calls.getCanonicalType(declared);
  if (type.kind == CXType_FunctionNoProto) {
    prototype.hasPrototype = false;
    return prototype;
  }
  if (type.kind != CXType_FunctionProto) {
    prototype.invalid = true;
    return prototype;
  }
  const CXCallingConv convention = clang.calls.getFunctionTypeCallingConv(type);
  if (convention == CXCallingConv_X86StdCall) {
    prototype.convention = CallingConvention::Stdcall;
  } else if (convention != CXCallingConv_C) {
    prototype.convention = CallingConvention::Other;
    prototype.conventionName = ConventionName(convention);
  }
  prototype.variadic = clang.calls.isFunctionTypeVariadic(type) != 0;
  prototype.result = Classify(clang, clang.calls.getResultType(type), false);
  const int count = clang.calls.getNumArgTypes(type);
  const int named = clang.calls.cursorGetNumArguments(function);
  for (int i = 0; i < count; ++i) {
    CParameter parameter;
    parameter.type = Classify(clang, clang.calls.getArgType(type, static_cast<unsigned>(i)), true);
    if (i < named)
      parameter.name = TakeString(
          clang, clang.calls.getCursorSpelling(clang.calls.cursorGetArgument(function, static_cast<unsigned>(i))));
    prototype.parameters.push_back(std::move(parameter));
  }
  return prototype;
}

struct ProbeReading {
  const Libclang* clang;
  MacroProbe* probe;
};

// The text of a probe's string: what the macro expanded to.
CXChildVisitResult TakeProbeText(CXCursor cursor, CXCursor, CXClientData data) {
  const Libclang& clang = *static_cast<ProbeReading*>(data)->clang;
  MacroProbe& probe = *static_cast<ProbeReading*>(data)->probe;
  if (clang.calls.getCursorKind(cursor) != CXCursor_StringLiteral) return CXChildVisit_Recurse;
  const std::string literal = TakeString(clang, clang.calls.getCursorSpelling(cursor));
  // A string that holds an escape is no function's name or call.
  if (literal.size() >= 2 && literal.front() == '"' && literal.back() == '"' &&
      literal.find('\\') == std::string::npos) {
    probe.defined = true;
    probe.expansion = literal.substr(1, literal.size() - 2);
  }
  return CXChildVisit_Break;
}

void TakeProbe(Walk& walk, CXCursor cursor, const std::string& name) {
  const std::size_t index = std::strtoul(name.c_str() + std::strlen(ProbePrefix), nullptr, 10);
  if (index >= walk.probes.size()) return;
  ProbeReading reading{walk.clang, &walk.probes[index]};
  walk.clang->calls.visitChildren(cursor, TakeProbeText, &reading);
}

// A macro's definition, kept as tokens when it is one asked about.
void TakeMacroDefinition(Walk& walk, CXCursor cursor) {
  const Libclang& clang = *walk.clang;
  const std::string name = TakeString(clang, clang.calls.getCursorSpelling(cursor));
  walk.macroNames.insert(name);
  const auto probe = walk.probeOf.find(name);
  if (probe == walk.probeOf.end()) return;
  MacroProbe& macro = walk.probes[probe->second];
  macro.functionLike = clang.calls.cursorIsMacroFunctionLike(cursor) != 0;
  macro.definition.clear();
  if (!macro.functionLike) return;
  CXToken* tokens = nullptr;
  unsigned count = 0;
  clang.calls.tokenize(walk.unit, clang.calls.getCursorExtent(cursor), &tokens, &count);
  for (unsigned i = 0; i < count; ++i)
    macro.definition.push_back(TakeString(clang, clang.calls.getTokenSpelling(walk.unit, tokens[i])));
  if (tokens != nullptr) clang.calls.disposeTokens(walk.unit, tokens, count);
}

CXChildVisitResult VisitDeclaration(CXCursor cursor, CXCursor, CXClientData data) {
  Walk& walk = *static_cast<Walk*>(data);
  const Libclang& clang = *walk.clang;
  switch (clang.calls.getCursorKind(cursor)) {
    case CXCursor_MacroDefinition:
      TakeMacroDefinition(walk, cursor);
      return CXChildVisit_Continue;
    case CXCursor_FunctionDecl: {
      CPrototype prototype = ReadPrototype(clang, cursor);
      if (!walk.cplusplus || HasCLinkage(clang, cursor, prototype.name))
        AddHeaderFunction(walk.functions, std::move(prototype));
      return CXChildVisit_Continue;
    }
    case CXCursor_VarDecl: {
      CVariable variable;
      variable.name = TakeString(clang, clang.calls.getCursorSpelling(cursor));
      if (!walk.probeFile.empty() && variable.name.rfind(ProbePrefix, 0) == 0) {
        TakeProbe(walk, cursor, variable.name);
        return CXChildVisit_Continue;
      }
      // A static variable is the header's own, of no library.
      if (clang.calls.cursorGetStorageClass(cursor) == CX_SC_Static) return CXChildVisit_Continue;
      variable.typeSpelling = SpellingOf(clang, clang.calls.getCursorType(cursor));
      if (!walk.cplusplus || HasCLinkage(clang, cursor, variable.name)) AddHeaderVariable(walk.functions, variable);
      return CXChildVisit_Continue;
    }
    case CXCursor_LinkageSpec:
    case CXCursor_Namespace:
    case CXCursor_UnexposedDecl:
      return CXChildVisit_Recurse;
    default:
      return CXChildVisit_Continue;
  }
}

void TakeInclusion(CXFile file, CXSourceLocation*, unsigned, CXClientData data) {
  Walk& walk = *static_cast<Walk*>(data);
  std::string name = TakeString(*walk.clang, walk.clang->calls.getFileName(file));
  if (!walk.probeFile.empty() && name == walk.probeFile) return;
  walk.files.push_back(std::move(name));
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

bool IsIdentifier(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9') || name.rfind("__quarv_", 0) == 0) return false;
  for (const char c : name)
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The probes of the names asked about that can be macros at all.
void PlanProbes(Walk& walk, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!IsIdentifier(name) || walk.probeOf.count(name) != 0) continue;
    walk.probeOf.emplace(name, walk.probes.size());
    MacroProbe probe;
    probe.name = name;
    walk.probes.push_back(std::move(probe));
  }
}

// The file read in the header's place: the header, then the probes.
std::string ProbeSource(const std::string& headerFilePart, const std::vector<MacroProbe>& probes) {
  std::string text = "#include \"" + headerFilePart + "\"\n#define __quarv_text(x) __quarv_spelt(x)\n" +
                     "#define __quarv_spelt(x) #x\n";
  for (std::size_t i = 0; i < probes.size(); ++i)
    text += "#ifdef " + probes[i].name + "\nstatic const char " + ProbePrefix + std::to_string(i) +
            "[] = __quarv_text(" + probes[i].name + ");\n#endif\n";
  return text;
}

// Whether `function` is `name` with A or W after it, or underscores before it.
bool NamedAfter(const std::string& function, const std::string& name) {
  if (function == name + "A" || function == name + "W") return true;
  if (function.size() <= name.size() || function.compare(function.size() - name.size(), name.size(), name) != 0)
    return false;
  return function.find_first_not_of('_') == function.size() - name.size();
}

// A function-like definition `NAME(p1,...,pk) F(p1,...,pk)`, each argument
// alone or in parentheses: the parameters' names and F; false for any other.
bool PassesThrough(const MacroProbe& probe, std::vector<std::string>& parameters, std::string& function) {
  const std::vector<std::string>& t = probe.definition;
  std::size_t i = 0;
  if (t.size() < 5 || t[i++] != probe.name || t[i++] != "(") return false;
  while (i < t.size() && t[i] != ")") {
    if (!IsIdentifier(t[i])) return false;
    parameters.push_back(t[i++]);
    if (i < t.size() && t[i] == ",")
      ++i;
    else if (i < t.size() && t[i] != ")")
      return false;
  }
  if (++i >= t.size() || !IsIdentifier(t[i])) return false;
  function = t[i++];
  if (i >= t.size() || t[i++] != "(") return false;
  for (std::size_t p = 0; p < parameters.size(); ++p) {
    if (p > 0 && (i >= t.size() || t[i++] != ",")) return false;
    const bool parenthesized = i < t.size() && t[i] == "(";
    if (parenthesized) ++i;
    if (i >= t.size() || t[i++] != parameters[p]) return false;
    if (parenthesized && (i >= t.size() || t[i++] != ")")) return false;
  }
  return i + 1 == t.size() && t[i] == ")";
}

// The probes that show a macro naming one of the header's functions.
void TakeMacros(Walk& walk) {
  for (const MacroProbe& probe : walk.probes) {
    if (!probe.defined) continue;
    CMacroAlias alias;
    if (probe.functionLike && probe.expansion == probe.name) {
      alias.functionLike = true;
      if (!PassesThrough(probe, alias.parameters, alias.function) || walk.macroNames.count(alias.function) != 0)
        continue;
    } else if (!probe.functionLike && NamedAfter(probe.expansion, probe.name)) {
      alias.function = probe.expansion;
    } else {
      continue;
    }
    if (walk.functions.byName.count(alias.function) == 0) continue;
    walk.functions.macros.emplace(probe.name, std::move(alias));
  }
}

}  // namespace

bool CanReadHeaders() { return true; }

namespace {

// How a parse reads the macros asked about.
enum class MacroReading {
  Expansions,   // each one's expansion, which names a function for an object-like one
  Definitions,  // and the definitions of function-like ones, from the preprocessing record
};

// Whether a macro asked about is defined but did not expand where its probe
// named it: a function-like one, whose definition only a second parse, with
// the preprocessing record, shows.
bool FunctionLikeAskedAbout(const Walk& walk) {
  for (const MacroProbe& probe : walk.probes)
    if (probe.defined && probe.expansion == probe.name) return true;
  return false;
}

// One parse of the header, through the probes of `macroNames` when there
// are any. `functionLike` says whether a macro asked about is function-like.
HeaderReadResult ParseHeader(const Libclang& clang, const std::string& windowsHeaders, const HeaderRequest& request,
                             const std::vector<std::string>& macroNames, MacroReading reading, bool& functionLike) {
  HeaderReadResult result;
  functionLike = false;
  const bool cplusplus = IsCplusplusHeader(request.path);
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
  Walk walk;
  walk.clang = &clang;
  walk.cplusplus = cplusplus;
  // The header is read through the file of probes beside it, which
  // includes it by its file name.
  const std::string filePart = request.path.substr(request.path.find_last_of('/') + 1);
  PlanProbes(walk, macroNames);
  const bool probing = !walk.probes.empty() && filePart.find_first_of("\"\\\n") == std::string::npos;
  std::string probeSource;
  CXUnsavedFile probeFile{};
  unsigned options = CXTranslationUnit_SkipFunctionBodies;
  if (probing) {
    walk.probeFile = request.path + ProbeFileEnding;
    probeSource = ProbeSource(filePart, walk.probes);
    probeFile = {walk.probeFile.c_str(), probeSource.c_str(), static_cast<unsigned long>(probeSource.size())};
    // The record costs its time in every parse: only one that needs the
    // definitions takes it.
    if (reading == MacroReading::Definitions) options |= CXTranslationUnit_DetailedPreprocessingRecord;
    // A probe's errors do not count, so they must not use up the header's.
    arguments.push_back("-ferror-limit=0");
  }
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());

  CXIndex index = clang.calls.createIndex(0, 0);
  CXTranslationUnit unit = nullptr;
  const CXErrorCode parsed = clang.calls.parseTranslationUnit2(index,
                                                               probing ? walk.probeFile.c_str() : request.path.c_str(),
                                                               argv.data(), static_cast<int>(argv.size()),
                                                               probing ? &probeFile : nullptr, probing ? 1 : 0, options,
                                                               &unit);
  if (parsed != CXError_Success || unit == nullptr) {
    result.problem.push_back("cannot read " + request.path + ": libclang could not parse it (error " +
                             std::to_string(static_cast<int>(parsed)) + ")");
  } else {
    result.problem = Errors(clang, unit, walk.probeFile);
    if (result.problem.empty()) {
      walk.unit = unit;
      clang.calls.visitChildren(clang.calls.getTranslationUnitCursor(unit), VisitDeclaration, &walk);
      clang.calls.getInclusions(unit, TakeInclusion, &walk);
      TakeMacros(walk);
      functionLike = FunctionLikeAskedAbout(walk);
      result.functions = std::move(walk.functions);
      result.files = std::move(walk.files);
      result.read = true;
    }
    clang.calls.disposeTranslationUnit(unit);
  }
  clang.calls.disposeIndex(index);
  return result;
}

}  // namespace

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
