// How a declaration's types are seen: through their typedefs, as the
// compiler sees them, yet a typedef's name still tells va_list and the wide
// characters (WCHAR behind LPCWSTR) from what they are made of. A parameter
// declared as an array or a function is the pointer the compiler passes.
#include "prototype_reading.h"

#include <initializer_list>
#include <utility>

namespace {

constexpr int MostSugarSteps = 64;  // typedefs over typedefs; a header that goes deeper is no real one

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

bool IsReference(CXTypeKind kind) { return kind == CXType_LValueReference || kind == CXType_RValueReference; }

// What a pointer, or an array a parameter declares, points to, with its
// typedefs kept, so that a WCHAR behind an LPCWSTR can still be told from any
// unsigned short.
CXType SugaredPointee(const Libclang& clang, CXType type) {
  for (int step = 0; step < MostSugarSteps && IsSugar(type.kind); ++step) type = Desugared(clang, type);
  if (type.kind != CXType_Pointer && !IsArray(type.kind)) type = clang.calls.getCanonicalType(type);
  return IsArray(type.kind) ? clang.calls.getArrayElementType(type) : clang.calls.getPointeeType(type);
}

// A pointer by what it points to: text the function reads, memory it may
// write into, wide text, or any other address.
CTypeKind PointerKind(const Libclang& clang, CXType written) {
  const CXType pointee = SugaredPointee(clang, written);
  const CXType canonicalPointee = clang.calls.getCanonicalType(pointee);
  const CXTypeKind pointeeKind = canonicalPointee.kind;
  if (pointeeKind == CXType_Char_S || pointeeKind == CXType_SChar)
    return clang.calls.isConstQualifiedType(canonicalPointee) != 0 ? CTypeKind::CharString : CTypeKind::CharBuffer;
  if (pointeeKind == CXType_WChar || pointeeKind == CXType_Char16 || pointeeKind == CXType_Char32 ||
      GoesThroughTypedef(clang, pointee, {"wchar_t", "WCHAR", "char16_t", "char32_t"}))
    return CTypeKind::WideString;
  return CTypeKind::Other;
}

// A value that is no pointer, by its canonical type.
CTypeKind ValueKind(CXTypeKind canonical) {
  switch (canonical) {
    case CXType_Float:
      return CTypeKind::Float;
    case CXType_Double:
    case CXType_LongDouble:
      return CTypeKind::Double;
    case CXType_LongLong:
    case CXType_ULongLong:
      return CTypeKind::Int64;
    case CXType_Record:
      return CTypeKind::StructOrUnion;
    default:
      return CTypeKind::Other;
  }
}

// A type of known size that is neither void nor a reference.
CTypeKind SizedKind(const Libclang& clang, CXType written, CXType canonical, bool decays) {
  if (GoesThroughTypedef(clang, written, {"va_list", "__gnuc_va_list", "__builtin_va_list"})) return CTypeKind::VaList;
  if (decays && IsFunction(canonical.kind)) return CTypeKind::Other;  // a pointer to the function
  if (decays || canonical.kind == CXType_Pointer) return PointerKind(clang, written);
  return ValueKind(canonical.kind);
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
  if (canonical.kind == CXType_Void) {
    type.kind = CTypeKind::Void;
  } else if (IsReference(canonical.kind)) {
    type.kind = CTypeKind::Other;  // passed as a pointer, whatever it refers to
    type.size = 4;
  } else if (size < 0) {
    type.kind = CTypeKind::UnknownSize;
  } else {
    type.kind = SizedKind(clang, written, canonical, decays);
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

}  // namespace

std::string SpellingOf(const Libclang& clang, CXType type) {
  // libclang 13 spells an array parameter "char []", later ones "char[]".
  std::string spelling = TakeString(clang, clang.calls.getTypeSpelling(type));
  for (std::size_t at = spelling.find(" ["); at != std::string::npos; at = spelling.find(" [", at))
    spelling.erase(at, 1);
  return spelling;
}

bool HasCLinkage(const Libclang& clang, CXCursor declaration, const std::string& name) {
  std::string symbol = TakeString(clang, clang.calls.cursorGetMangling(declaration));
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
