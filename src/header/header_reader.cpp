// How a header is read, and what refuses it:
// - It is parsed as a 32-bit Windows compiler sees it: target
//   i686-w64-mingw32, clang's builtin headers, then mingw-w64's as the system
//   headers, and nothing of the machine's own (/usr/include would give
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
#include "header_reader.h"

#include <sys/stat.h>

#include <cerrno>
#include <initializer_list>

#include "libclang_library.h"
#include "system_error_text.h"

namespace {

const char* const MingwIncludeFolder = "/usr/i686-w64-mingw32/include";
constexpr unsigned MostDiagnosticsShown = 5;
constexpr int MostSugarSteps = 64;  // typedefs over typedefs; a header that goes deeper is no real one

bool EndsWith(const std::string& text, const char* ending) {
  const std::string tail = ending;
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsCplusplusHeader(const std::string& path) {
  return EndsWith(path, ".hpp") || EndsWith(path, ".hxx") || EndsWith(path, ".hh");
}

struct Walk {
  const Libclang* clang = nullptr;
  bool cplusplus = false;
  HeaderFunctions functions;
  std::vector<std::string> files;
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

CType Classify(const Libclang& clang, CXType written, bool decay) {
  CType type;
  type.spelling = TakeString(clang, clang.calls.getTypeSpelling(written));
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

CXChildVisitResult VisitDeclaration(CXCursor cursor, CXCursor, CXClientData data) {
  Walk& walk = *static_cast<Walk*>(data);
  const Libclang& clang = *walk.clang;
  switch (clang.calls.getCursorKind(cursor)) {
    case CXCursor_FunctionDecl: {
      CPrototype prototype = ReadPrototype(clang, cursor);
      if (!walk.cplusplus || HasCLinkage(clang, cursor, prototype.name))
        AddHeaderFunction(walk.functions, std::move(prototype));
      return CXChildVisit_Continue;
    }
    case CXCursor_VarDecl: {
      // A static variable is the header's own, of no library.
      if (clang.calls.cursorGetStorageClass(cursor) == CX_SC_Static) return CXChildVisit_Continue;
      CVariable variable;
      variable.name = TakeString(clang, clang.calls.getCursorSpelling(cursor));
      variable.typeSpelling = TakeString(clang, clang.calls.getTypeSpelling(clang.calls.getCursorType(cursor)));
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
  walk.files.push_back(TakeString(*walk.clang, walk.clang->calls.getFileName(file)));
}

// The errors that refuse the header, the first few of them.
std::vector<std::string> Errors(const Libclang& clang, CXTranslationUnit unit) {
  std::vector<std::string> errors;
  unsigned more = 0;
  const unsigned count = clang.calls.getNumDiagnostics(unit);
  for (unsigned i = 0; i < count; ++i) {
    CXDiagnostic diagnostic = clang.calls.getDiagnostic(unit, i);
    const CXDiagnosticSeverity severity = clang.calls.getDiagnosticSeverity(diagnostic);
    if (severity == CXDiagnostic_Error || severity == CXDiagnostic_Fatal) {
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
  if (!clang.loaded) {
    result.problem.push_back("cannot read headers: " + clang.problem);
    return result;
  }
  const bool cplusplus = IsCplusplusHeader(request.path);
  std::vector<std::string> arguments = {"-target",
                                        "i686-w64-mingw32",
                                        "-x",
                                        cplusplus ? "c++-header" : "c-header",
                                        "-resource-dir",
                                        clang.resourceDir,
                                        "-nostdlibinc",
                                        "-idirafter",
                                        MingwIncludeFolder,
                                        "-Werror=implicit-int",
                                        "-Werror=implicit-function-declaration"};
  for (const std::string& folder : request.includeFolders) arguments.push_back("-I" + folder);
  for (const std::string& definition : request.definitions) arguments.push_back("-D" + definition);
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());

  CXIndex index = clang.calls.createIndex(0, 0);
  CXTranslationUnit unit = nullptr;
  const CXErrorCode parsed = clang.calls.parseTranslationUnit2(index, request.path.c_str(), argv.data(),
                                                               static_cast<int>(argv.size()), nullptr, 0,
                                                               CXTranslationUnit_SkipFunctionBodies, &unit);
  if (parsed != CXError_Success || unit == nullptr) {
    result.problem.push_back("cannot read " + request.path + ": libclang could not parse it (error " +
                             std::to_string(static_cast<int>(parsed)) + ")");
  } else {
    result.problem = Errors(clang, unit);
    if (result.problem.empty()) {
      Walk walk;
      walk.clang = &clang;
      walk.cplusplus = cplusplus;
      clang.calls.visitChildren(clang.calls.getTranslationUnitCursor(unit), VisitDeclaration, &walk);
      clang.calls.getInclusions(unit, TakeInclusion, &walk);
      result.functions = std::move(walk.functions);
      result.files = std::move(walk.files);
      result.read = true;
    } else if (!FolderExists(MingwIncludeFolder)) {
      result.problem.push_back(std::string("mingw-w64's headers are not installed (Debian's mingw-w64-i686-dev): no ") +
                               MingwIncludeFolder);
    }
    clang.calls.disposeTranslationUnit(unit);
  }
  clang.calls.disposeIndex(index);
  return result;
}
