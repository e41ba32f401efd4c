// From a C prototype to the return suffix and parameter list of its
// declaration, and from an export to the header's function of its name.
//
// Every parameter takes its slots of the stack as the function expects
// them: one for a type of at most 4 bytes, one per 4 bytes for a larger one.
// A function whose declaration could not say that exactly, or whose return
// this language cannot take, is not typed at all: its export keeps the
// default line, and the reason is told. What a typed declaration says less
// exactly than the header (a wide string as an integer, say) is told too.
// A pointer to char that is not const is the address of memory the function
// may write into, never a string: a string is the program's own text, which
// no library may write into.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "c_prototype.h"

struct TypedDeclaration {
  bool typed = false;  // false: the export keeps its default line, for `reason`
  std::string reason;
  std::string returnSuffix;  // "%", "$" or "#"
  std::string parameterList;
  std::uint32_t stackBytes = 0;    // the parameters' sizes, each rounded up to 4
  std::vector<std::string> notes;  // typed, but the declaration says less than the header
};

TypedDeclaration TypePrototype(const CPrototype& prototype);

// The bytes of one slot of the stack: every parameter takes one or more.
inline constexpr std::uint64_t StackSlotBytes = 4;

// What a 4-byte slot of the stack holds, as a declaration's parameter
// passes it.
enum class SlotKind {
  Integer,  // a number or an address: %
  Float,    // #
  String,   // a pointer to const char: $, or % for an address
  Buffer,   // a pointer to char the function may write into: % only
};

// The slots a parameter of `type` takes: one of its kind for a type of at
// most 4 bytes, else one integer slot per 4 bytes.
struct ParameterSlots {
  std::uint64_t count = 1;
  SlotKind kind = SlotKind::Integer;
};
ParameterSlots SlotsOfParameter(const CType& type);

// The suffix a declaration gives a parameter of one slot of `kind`.
const std::string& SuffixOfSlot(SlotKind kind);

// A macro that names a function, as the header leaves it defined at its
// end: object-like, expanding to exactly the name of a function that is its
// own name with A or W after it or underscores before it (lstrcat to
// lstrcatA), or function-like, expanding to exactly a call of a function
// with its parameters, each once and in order (RtlMoveMemory(D,S,L) to
// memmove((D),(S),(L))).
struct CMacroAlias {
  std::string function;
  bool functionLike = false;
  std::vector<std::string> parameters;  // function-like: the macro's names for them
};

// How the macro reads in a message: "lstrcat", "RtlMoveMemory(Destination,Source,Length)".
std::string MacroSpelling(const std::string& name, const CMacroAlias& macro);

// A header's functions: of each name, the declaration that counts.
struct HeaderFunctions {
  std::vector<CPrototype> prototypes;  // in the header's order
  std::unordered_map<std::string, std::size_t> byName;
  // The variables it declares, by the export names they are: the variable's
  // own, and for a variable _imp__NAME (the name 32-bit Windows headers give
  // the address an import of data NAME is read through) NAME too.
  std::unordered_map<std::string, CVariable> variables;
  // The macros that name one of its functions, by macro name (only those the
  // run asked about: the names of its libraries' exports).
  std::unordered_map<std::string, CMacroAlias> macros;
};

// Adds a declaration of a function: the first valid prototype of a name
// counts; until one comes, its first declaration does, for the reason it
// cannot be typed.
void AddHeaderFunction(HeaderFunctions& functions, CPrototype prototype);
void AddHeaderVariable(HeaderFunctions& functions, const CVariable& variable);

enum class HeaderMatch {
  NotDeclared,  // the header declares no function of the export's name
  Kept,         // declared, and kept at the default line for `declaration.reason`
  Typed,
  Variable,  // declared as a variable, not a function: data, which gets no line
};

struct ExportTyping {
  HeaderMatch match = HeaderMatch::NotDeclared;
  std::string functionName;  // the header's function (or variable) it was matched to
  TypedDeclaration declaration;
  std::string variableType;  // Variable: its type as the header writes it
  // Matched through a macro of the export's name: how the macro reads.
  std::string macro;
};

// The export's function: the one of its own name, or for a decorated export
// (_Name@N or Name@N for stdcall, @Name@N for fastcall) that no function of
// its own name matches, the function Name. A decoration whose N is not the
// prototype's stack size keeps the default line. An export that no function
// matches but a variable of the header is Variable; one that neither
// matches, but a macro of its name names a function, is that function's,
// with the macro's parameter names when it is function-like.
// `statedStackBytes`, where an import library states the stack size by the
// export's symbol (_Name@N), is held against the prototype as a decoration
// of the name itself is.
ExportTyping TypeExport(std::string_view exportName, const HeaderFunctions& functions,
                        std::optional<std::uint32_t> statedStackBytes = std::nullopt);
