// A C function's prototype as the header reader sees it: for each parameter
// and the return, the kind of type that decides its declaration, its size on
// the 32-bit Windows target, and the parameter's name. Plain data, so that
// the declarations made from it need no C parser to be built or tested.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The kind of a type once typedefs are seen through and arrays and
// functions have decayed to pointers.
enum class CTypeKind {
  Void,
  Float,          // float
  Double,         // double or long double
  Int64,          // a 64-bit integer
  CharString,     // a pointer to const char or const signed char: text the function reads
  CharBuffer,     // a pointer to char or signed char not const: memory the function may write into
  WideString,     // a pointer to wchar_t, WCHAR, char16_t or char32_t
  VaList,         // va_list, __gnuc_va_list or __builtin_va_list, by its typedef
  StructOrUnion,  // a struct or union by value
  Other,          // anything else: integers, enums, bool, other pointers, references...
  UnknownSize,    // a type whose size is not known (an incomplete struct by value)
};

struct CType {
  CTypeKind kind = CTypeKind::Other;
  std::uint64_t size = 0;  // bytes on the target; a reference counts as its pointer
  std::string spelling;    // as the header writes it, for messages
};

struct CParameter {
  std::string name;  // as the header gives it; empty when it gives none
  CType type;
};

enum class CallingConvention { Cdecl, Stdcall, Other };

// A variable the header declares: an export of its name is data, which no
// call may jump into.
struct CVariable {
  std::string name;
  std::string typeSpelling;  // as the header writes it, for messages
};

struct CPrototype {
  std::string name;
  bool hasPrototype = true;  // false: declared as f() in C
  bool invalid = false;      // the declaration is invalid
  CallingConvention convention = CallingConvention::Cdecl;
  std::string conventionName;  // Other: which one, for messages
  bool variadic = false;
  // False when the function is declared through a function typedef (FN f;):
  // its parameters then have no names of its own.
  bool ownParameterNames = true;
  CType result;
  std::vector<CParameter> parameters;
};
