// Declarations held against the prototypes of their functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prototype_check.h"

namespace {

// The size is in bytes and decides how many 4-byte slots a parameter takes. The spelling is what
// the messages quote for the type.
CType Type(CTypeKind kind, std::uint64_t size, const char* spelling) { return CType{kind, size, spelling}; }
// Handles, integers and pointers to anything but characters share the kind Other, so HWND, int,
// DWORD and LPRECT differ here only in their spelling.
const CType Handle = Type(CTypeKind::Other, 4, "HWND");
const CType Int = Type(CTypeKind::Other, 4, "int");
const CType Dword = Type(CTypeKind::Other, 4, "DWORD");
const CType Text = Type(CTypeKind::CharString, 4, "LPCSTR");
// Unlike LPCSTR, this is a char pointer the function may write through. It is refused as a $
// parameter, yet accepted as a $ return.
const CType Buffer = Type(CTypeKind::CharBuffer, 4, "LPSTR");
const CType Wide = Type(CTypeKind::WideString, 4, "LPCWSTR");
const CType Rect = Type(CTypeKind::Other, 4, "LPRECT");
const CType Float = Type(CTypeKind::Float, 4, "float");
const CType Double = Type(CTypeKind::Double, 8, "double");
const CType Void = Type(CTypeKind::Void, 0, "void");

CPrototype Prototype(const char* name, CType result, std::vector<CParameter> parameters, bool variadic = false) {
  CPrototype prototype;
  prototype.name = name;
  prototype.result = result;
  prototype.parameters = std::move(parameters);
  prototype.variadic = variadic;
  return prototype;
}

// These constants copy the types above. Within one file such objects are initialized from top to
// bottom, so the types have to stay above the prototypes.
const CPrototype GetWindowTextA = Prototype("GetWindowTextA", Int,
                                            {{"hWnd", Handle}, {"lpString", Buffer}, {"nMaxCount", Int}});
const CPrototype SetWindowTextA = Prototype("SetWindowTextA", Int, {{"hWnd", Handle}, {"lpString", Text}});
// Takes 4 + 8 + 4 = 16 bytes, which is four slots, the double filling the second and third. The
// last parameter has no name, so messages call it "parameter 3 (LPRECT)", counting parameters and
// not slots.
const CPrototype Scale = Prototype("Scale", Float, {{"factor", Float}, {"by", Double}, {"", Rect}});
const CPrototype GetVersion = Prototype("GetVersion", Dword, {});
const CPrototype CharUpperA = Prototype("CharUpperA", Buffer, {{"lpsz", Buffer}});
const CPrototype Named = Prototype("Named", Void, {{"wide", Wide}});
const CPrototype Printf = Prototype("wsprintfA", Int, {{"", Buffer}, {"", Text}}, true);

}  // namespace

// A signature starts with the return's suffix, and each parameter listed after it is one 4-byte
// slot: % for an integer or address, $ for a string, # for a float. The checks run in a fixed
// order, first the total bytes, then the parameters, then the return, and only the first fault is
// told. "%(hWnd%,lpString%)" has two slots, 8 bytes, so against the 12 of GetWindowTextA it fails
// before any suffix is looked at.
TEST(PrototypeCheck, FailsALineForTheFirstReasonItCannotCallTheFunction) {
  const std::string getWindowText = "(HWND hWnd, LPSTR lpString, int nMaxCount)";
  struct Case {
    const char* what;
    // A reference is enough, as the prototypes above live as long as the program.
    const CPrototype& prototype;
    const char* signature;
    std::string reason;
  } cases[] = {
      {"fewer bytes", GetWindowTextA, "%(hWnd%,lpString%)",
       "declares 2 parameters (8 bytes); the header's GetWindowTextA takes 12 bytes: " + getWindowText},
      {"more bytes", GetVersion, "%(a%)",
       "declares 1 parameter (4 bytes); the header's GetVersion takes 0 bytes: (void)"},
      {"none where there are some", SetWindowTextA, "%()",
       "declares no parameters (0 bytes); the header's SetWindowTextA takes 8 bytes: (HWND hWnd, LPCSTR lpString)"},
      {"an untyped line of other bytes", GetWindowTextA, "%(Int1%,Int2%)",
       "declares 2 parameters (8 bytes); the header's GetWindowTextA takes 12 bytes: " + getWindowText +
           "; --update --header types it"},
      {"a string into a buffer", GetWindowTextA, "%(hWnd%,lpString$,nMaxCount%)",
       "lpString$: the header's LPSTR lpString is a buffer GetWindowTextA writes into"},
      {"a string for an integer", GetWindowTextA, "%(hWnd$,lpString%,nMaxCount%)",
       "hWnd$: the header's HWND hWnd is not a string"},
      {"a string for a pointer to other than char", Scale, "#(f#,b1%,b2%,r$)",
       "r$: the header's parameter 3 (LPRECT) is not a string"},
      {"a string for a wide string", Named, "%(w$)",
       "w$: the header's LPCWSTR wide is a wide string, not a string of char"},
      {"a float for an integer", SetWindowTextA, "%(h#,s$)", "h#: the header's HWND hWnd is not a float"},
      {"a float over a slot of a double", Scale, "#(f#,b1#,b2%,r%)", "b1#: the header's double by is not a float"},
      {"an integer for a float", Scale, "#(f%,b1%,b2%,r%)", "f%: the header's float factor is a float, passed as #"},
      {"a string for a float", Scale, "#(f$,b1%,b2%,r%)", "f$: the header's float factor is not a string"},
      {"a float return of an integer", GetVersion, "#()",
       "the return #: the header's GetVersion returns DWORD, not a floating-point value"},
      {"an integer return of a float", Scale, "%(f#,b1%,b2%,r%)",
       "the return %: the header's Scale returns float, which comes back in the FPU's register: declare it #"},
      {"a string return of a float", Scale, "$(f#,b1%,b2%,r%)",
       "the return $: the header's Scale returns float, which comes back in the FPU's register: declare it #"},
      {"a string return of an integer", GetVersion, "$()",
       "the return $: the header's GetVersion returns DWORD, not a pointer to char"},
      {"the first reason only: bytes before slots", GetWindowTextA, "#(hWnd$,lpString$)",
       "declares 2 parameters (8 bytes); the header's GetWindowTextA takes 12 bytes: " + getWindowText},
      {"the first reason only: parameters before the return", GetWindowTextA, "#(hWnd%,lpString$,nMaxCount%)",
       "lpString$: the header's LPSTR lpString is a buffer GetWindowTextA writes into"},
      {"fewer than a variadic function's fixed parameters", Printf, "%(a%)",
       "declares 1 parameter (4 bytes); the header's wsprintfA takes at least 8 bytes: (parameter 1 (LPSTR), "
       "parameter 2 (LPCSTR), ...)"},
  };
  for (const Case& c : cases) {
    const SignatureFault fault = FindSignatureFault(c.signature, c.prototype);
    // A fault in one place may carry that place apart from its reason. The two are joined as
    // "hWnd$: ..." to match the expected text, while a fault of the whole line is its reason
    // alone.
    EXPECT_EQ(fault.parameter.empty() ? fault.reason : fault.parameter + ": " + fault.reason, c.reason) << c.what;
  }
}

// Names do not matter, only slots and suffixes do. A line of the default names Int1%, Int2% and so
// on passes as soon as its bytes agree, even where the return should be #, as for Scale with its
// 16 bytes. A double is written as two % slots. For a variadic function only the fixed parameters
// are held against the header, so a$ and b# after the first 8 bytes of wsprintfA pass.
TEST(PrototypeCheck, PassesEveryLineThatCallsTheFunctionAsItTakes) {
  struct Case {
    const char* what;
    const CPrototype& prototype;
    const char* signature;
  } cases[] = {
      {"as written from the header", GetWindowTextA, "%(hWnd%,lpString%,nMaxCount%)"},
      {"other names", GetWindowTextA, "%(window%,into%,size%)"},
      {"an address for a const string", SetWindowTextA, "%(hWnd%,lpString%)"},
      {"a string for a const string", SetWindowTextA, "%(hWnd%,lpString$)"},
      {"a double as two slots", Scale, "#(f#,b1%,b2%,r%)"},
      {"a string return of a char pointer", CharUpperA, "$(lpsz%)"},
      {"an address returned as an integer", CharUpperA, "%(lpsz%)"},
      {"an untyped line of the same bytes", GetWindowTextA, "%(Int1%,Int2%,Int3%)"},
      {"an untyped line where the return would differ", Scale, "%(Int1%,Int2%,Int3%,Int4%)"},
      {"blanks around parameters", SetWindowTextA, "%( hWnd% , lpString$ )"},
      {"a parameter without a suffix takes its slot", SetWindowTextA, "%(hWnd,lpString)"},
      {"no parameters", GetVersion, "%()"},
      {"a variadic function's further arguments", Printf, "%(buffer%,format$,a$,b#)"},
  };
  for (const Case& c : cases) {
    const SignatureFault fault = FindSignatureFault(c.signature, c.prototype);
    // An empty reason means no fault was found. The parameter is added to the output only to show
    // where an unexpected one lies.
    EXPECT_EQ(fault.reason, "") << c.what << ": over " << fault.parameter;
  }
}
