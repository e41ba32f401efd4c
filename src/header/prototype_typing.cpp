/*
 * Turns a C prototype into a parameter list and return suffix, and finds which of a header's
 * declarations an export name belongs to. The header's functions and variables are first collected
 * by name, the first valid prototype winning. An export is then looked up by its exact name,
 * through a macro, or by the name inside its decoration, and the prototype found is typed. Typing
 * stops at the first problem and leaves its reason; otherwise it adds up the stack bytes, which
 * are last compared with those the decoration or the import library states.
 */
#include "prototype_typing.h"

#include <unordered_set>

#include "ascii_case.h"
#include "declaration_table.h"
#include "undecorate.h"

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// "Arg" and digits, in any case: the shape of the names given to parameters
// without one, which a header's name must not take.
bool IsArgNumberShape(std::string_view name) {
  // The shape needs at least one digit, so "Arg" and "Args" stay usable while "arg12" does not.
  if (name.size() <= 3 || !SameIgnoringAsciiCase(name.substr(0, 3), "arg")) return false;
  for (char c : name.substr(3))
    if (!IsAsciiDigit(c)) return false;
  return true;
}

// The header's name without its leading underscores, when it can be a name
// of this language; empty otherwise.
std::string UsableName(std::string_view headerName) {
  while (!headerName.empty() && headerName[0] == '_') headerName.remove_prefix(1);
  // The shape is tested after the underscores are gone, so "_arg1" is refused as "arg1" is.
  if (headerName.empty() || !IsAsciiLetter(headerName[0]) || IsArgNumberShape(headerName)) return {};
  for (char c : headerName)
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_') return {};
  return std::string(headerName);
}

// The names given so far in one list, letters in any case.
struct GivenNames {
  // Names are lowered both when added and when looked up, so "Size" and "size" clash.
  std::unordered_set<std::string> lowered;
  bool Holds(const std::string& name) const { return lowered.count(AsciiLowered(name)) != 0; }
  void Add(const std::string& name) { lowered.insert(AsciiLowered(name)); }
};

std::string SlotName(const std::string& name, std::uint64_t slot) { return name + "_" + std::to_string(slot); }

// Why a return cannot be declared; empty when it can, with its suffix.
std::string ReturnProblem(const CType& result, std::string& suffix) {
  // `suffix` is set only on the paths that return an empty reason.
  switch (result.kind) {
    case CTypeKind::Float:
    case CTypeKind::Double:
      suffix = FloatSuffix;  // all come back in the FPU's register
      return {};
    case CTypeKind::CharString:
    case CTypeKind::CharBuffer:
      suffix = StringSuffix;  // the program takes a copy of the text, const or not
      return {};
    case CTypeKind::StructOrUnion:
      return "it returns a struct or union by value (" + result.spelling + ")";
    case CTypeKind::UnknownSize:
      return "the size of its return type (" + result.spelling + ") is not known";
    case CTypeKind::Other:
      // A type of this kind that fits one slot goes on to the integer suffix below.
      if (result.size > StackSlotBytes) return "it returns a type of more than 4 bytes (" + result.spelling + ")";
      break;
    case CTypeKind::Void:
    case CTypeKind::Int64:
    case CTypeKind::WideString:
    case CTypeKind::VaList:
      break;
  }
  // Void ends here too, and so does a 64-bit integer, for which TypePrototype adds a note about
  // the lost half.
  suffix = IntegerSuffix;
  return {};
}

// Why a prototype cannot be typed; empty when it can.
std::string PrototypeProblem(const CPrototype& prototype) {
  // Asked first, since without a prototype the parameters checked further down say nothing about
  // the stack.
  if (!prototype.hasPrototype) return "it is declared without a prototype";
  if (prototype.invalid) return "its declaration is invalid";
  if (prototype.convention == CallingConvention::Other)
    return "its calling convention is " + prototype.conventionName + ", neither cdecl nor stdcall";
  // One parameter of unknown size leaves the whole stack size unknown, so the function is refused
  // rather than typed in part.
  for (const CParameter& parameter : prototype.parameters)
    if (parameter.type.kind == CTypeKind::UnknownSize)
      return "the size of its parameter " + (parameter.name.empty() ? std::string() : parameter.name + " ") + "(" +
             parameter.type.spelling + ") is not known";
  return {};
}

// The name inside the fastcall decoration "@Name@N".
std::string_view FastcallName(std::string_view exportName, std::uint32_t& argumentBytes) {
  if (exportName.size() < 2 || exportName[0] != '@') return {};
  const std::string_view rest = exportName.substr(1);
  // For "@Sum@8" this parses "Sum@8", giving 8 argument bytes and the name "Sum".
  const StdcallName inner = ParseStdcallName(rest);  // Name@N has the stdcall shape
  if (!inner.decorated) return {};
  argumentBytes = inner.argumentBytes;
  // Cut from `rest` itself, so an underscore that begins the name is kept.
  return rest.substr(0, rest.find('@'));
}

}  // namespace

ParameterSlots SlotsOfParameter(const CType& type) {
  ParameterSlots slots;
  if (type.size > StackSlotBytes) {
    // Rounds up to whole slots: 8 bytes take 2, and 9 bytes take (9 + 3) / 4 = 3. The kind stays
    // Integer, so a double is passed as two integer slots.
    slots.count = (type.size + StackSlotBytes - 1) / StackSlotBytes;
    return slots;
  }
  // Only types of at most 4 bytes get here; the kinds not listed keep the default Integer.
  switch (type.kind) {
    case CTypeKind::Float:
      slots.kind = SlotKind::Float;
      break;
    case CTypeKind::CharString:
      slots.kind = SlotKind::String;
      break;
    case CTypeKind::CharBuffer:
      slots.kind = SlotKind::Buffer;
      break;
    default:
      break;
  }
  return slots;
}

const std::string& SuffixOfSlot(SlotKind kind) {
  switch (kind) {
    case SlotKind::Float:
      return FloatSuffix;
    case SlotKind::String:
      return StringSuffix;
    case SlotKind::Integer:
    case SlotKind::Buffer:
      // A buffer is passed as an address, so it shares the integer suffix; TypePrototype tells the
      // difference in a note.
      break;
  }
  return IntegerSuffix;
}

// A worked case: for (int x, double X), x gives "x%" and 4 bytes. X clashes with it in lowered
// form and becomes Arg2, whose 8 bytes give "Arg2_1%,Arg2_2%". The total is 12 bytes.
TypedDeclaration TypePrototype(const CPrototype& prototype) {
  TypedDeclaration declaration;
  declaration.reason = PrototypeProblem(prototype);
  if (!declaration.reason.empty()) return declaration;
  declaration.reason = ReturnProblem(prototype.result, declaration.returnSuffix);
  if (!declaration.reason.empty()) return declaration;

  GivenNames given;
  std::uint64_t stackBytes = 0;
  for (std::size_t i = 0; i < prototype.parameters.size(); ++i) {
    const CParameter& parameter = prototype.parameters[i];
    // Numbered by the parameter's place, not by its slot, so a wide parameter before it does not
    // shift the number.
    const std::string argName = "Arg" + std::to_string(i + 1);
    std::string name = prototype.ownParameterNames ? UsableName(parameter.name) : std::string();
    if (name.empty() || given.Holds(name)) name = argName;
    // Notes use the header's own name even where the declaration had to take another, so the
    // reader can find the parameter in the header.
    const std::string shown = parameter.name.empty() ? argName : parameter.name;
    const ParameterSlots slots = SlotsOfParameter(parameter.type);
    stackBytes += slots.count * StackSlotBytes;
    std::string declared;
    if (slots.count > 1) {
      // One slot name already taken is enough to rename the whole parameter, which keeps its slots
      // under one stem: after a parameter x_1, a double x becomes Arg2_1 and Arg2_2.
      for (std::uint64_t slot = 1; slot <= slots.count; ++slot)
        if (given.Holds(SlotName(name, slot))) name = argName;
      for (std::uint64_t slot = 1; slot <= slots.count; ++slot) {
        const std::string slotName = SlotName(name, slot);
        given.Add(slotName);
        declared += (slot > 1 ? "," : "") + slotName + IntegerSuffix;
      }
      declaration.notes.push_back("parameter " + shown + " (" + parameter.type.spelling + ") takes " +
                                  std::to_string(parameter.type.size) + " bytes, declared as " + declared);
    } else {
      given.Add(name);
      declared = name + SuffixOfSlot(slots.kind);
      // The type's kind is asked before the slot's, because a wide string or a va_list takes an
      // integer slot and would otherwise go unmentioned.
      const char* const saysLess = parameter.type.kind == CTypeKind::WideString ? "is a wide string"
                                   : parameter.type.kind == CTypeKind::VaList   ? "is a va_list"
                                   : slots.kind == SlotKind::Buffer ? "is a buffer the function may write into"
                                                                    : nullptr;
      if (saysLess != nullptr)
        declaration.notes.push_back("parameter " + shown + " (" + parameter.type.spelling + ") " + saysLess +
                                    ", declared as " + declared);
    }
    if (i > 0) declaration.parameterList += ',';
    declaration.parameterList += declared;
  }
  if (prototype.variadic) declaration.notes.push_back("it takes further arguments (...), which are not declared");
  if (prototype.result.kind == CTypeKind::Int64)
    declaration.notes.push_back("it returns a 64-bit integer (" + prototype.result.spelling +
                                "), of which only the low half comes back");
  declaration.typed = true;
  declaration.stackBytes = static_cast<std::uint32_t>(stackBytes);
  return declaration;
}

void AddHeaderFunction(HeaderFunctions& functions, CPrototype prototype) {
  // The index stored is the one push_back is about to fill, so it must be taken before the vector
  // grows. For a known name, try_emplace leaves the old index alone.
  const auto [at, isNew] = functions.byName.try_emplace(prototype.name, functions.prototypes.size());
  if (isNew) {
    functions.prototypes.push_back(std::move(prototype));
    return;
  }
  CPrototype& counted = functions.prototypes[at->second];
  const auto valid = [](const CPrototype& p) { return p.hasPrototype && !p.invalid; };
  // Replaced in place, so the index in `byName` stays right and the function keeps the place of
  // its first declaration. After "int f();" a later "int f(int);" takes over, and further ones are
  // ignored.
  if (!valid(counted) && valid(prototype)) counted = std::move(prototype);
}

void AddHeaderVariable(HeaderFunctions& functions, const CVariable& variable) {
  // The first declaration of a variable stays; later ones change nothing.
  functions.variables.try_emplace(variable.name, variable);
  constexpr std::string_view ImportPrefix = "_imp__";  // __MINGW_IMP_SYMBOL on 32-bit Windows
  // The size must exceed the prefix, or a variable named just "_imp__" would be entered under an
  // empty name. "_imp__Count" is entered under "Count" as well, and both entries keep the full
  // name.
  if (variable.name.size() > ImportPrefix.size() && variable.name.starts_with(ImportPrefix))
    functions.variables.try_emplace(variable.name.substr(ImportPrefix.size()), variable);
}

// A function-like macro without parameters still shows its parentheses, as "NAME()".
std::string MacroSpelling(const std::string& name, const CMacroAlias& macro) {
  if (!macro.functionLike) return name;
  std::string spelling = name + "(";
  for (std::size_t i = 0; i < macro.parameters.size(); ++i) spelling += (i > 0 ? "," : "") + macro.parameters[i];
  return spelling + ")";
}

namespace {

// The export of a macro's name takes the prototype of the function it
// names, its parameters named as the macro names them.
ExportTyping TypeThroughMacro(const std::string& name, const CMacroAlias& macro, const HeaderFunctions& functions) {
  ExportTyping typing;
  const auto found = functions.byName.find(macro.function);
  if (found == functions.byName.end()) return typing;
  // A copy, because the parameters are renamed for this export only; the function's own export
  // must keep the header's names.
  CPrototype prototype = functions.prototypes[found->second];
  if (macro.functionLike) {
    for (std::size_t i = 0; i < prototype.parameters.size() && i < macro.parameters.size(); ++i)
      prototype.parameters[i].name = macro.parameters[i];
    // Without this, TypePrototype would ignore the macro's names and number the parameters.
    prototype.ownParameterNames = true;
  }
  typing.functionName = prototype.name;
  typing.macro = MacroSpelling(name, macro);
  typing.declaration = TypePrototype(prototype);
  typing.match = typing.declaration.typed ? HeaderMatch::Typed : HeaderMatch::Kept;
  return typing;
}

// The export's function by its name alone, as TypeExport matches it.
ExportTyping TypeByName(std::string_view exportName, const HeaderFunctions& functions) {
  ExportTyping typing;
  std::uint32_t decorationBytes = 0;
  bool decorated = false;
  // The exact name goes first, so a function the header declares under a decorated-looking name is
  // matched as it stands, with no check of the bytes.
  auto found = functions.byName.find(std::string(exportName));
  if (found == functions.byName.end()) {
    const auto variable = functions.variables.find(std::string(exportName));
    if (variable != functions.variables.end()) {
      typing.match = HeaderMatch::Variable;
      typing.functionName = variable->second.name;
      typing.variableType = variable->second.typeSpelling;
      return typing;
    }
    const auto macro = functions.macros.find(std::string(exportName));
    // A macro of this name settles the match, even when its function is not found; the decoration
    // is then not tried.
    if (macro != functions.macros.end()) return TypeThroughMacro(macro->first, macro->second, functions);
    std::string_view plain;
    const StdcallName stdcall = ParseStdcallName(exportName);
    if (stdcall.decorated) {
      plain = stdcall.name;
      decorationBytes = stdcall.argumentBytes;
    } else {
      plain = FastcallName(exportName, decorationBytes);
    }
    if (plain.empty()) return typing;
    found = functions.byName.find(std::string(plain));
    if (found == functions.byName.end()) return typing;
    decorated = true;
  }
  const CPrototype& prototype = functions.prototypes[found->second];
  typing.functionName = prototype.name;
  typing.declaration = TypePrototype(prototype);
  // Only a typed declaration has a stack size to compare; an untyped one keeps its earlier reason.
  // "_Add@8" against parameters of 12 bytes ends as Kept.
  if (typing.declaration.typed && decorated && decorationBytes != typing.declaration.stackBytes) {
    typing.declaration.typed = false;
    typing.declaration.reason = "its decoration @" + std::to_string(decorationBytes) + " differs from the " +
                                std::to_string(typing.declaration.stackBytes) + " bytes of its parameters";
  }
  typing.match = typing.declaration.typed ? HeaderMatch::Typed : HeaderMatch::Kept;
  return typing;
}

}  // namespace

ExportTyping TypeExport(std::string_view exportName, const HeaderFunctions& functions,
                        std::optional<std::uint32_t> statedStackBytes) {
  ExportTyping typing = TypeByName(exportName, functions);
  // This holds for matches through a macro too. `match` and `typed` change together, so that
  // callers may test either.
  if (typing.match == HeaderMatch::Typed && statedStackBytes && *statedStackBytes != typing.declaration.stackBytes) {
    typing.match = HeaderMatch::Kept;
    typing.declaration.typed = false;
    typing.declaration.reason = "its import library states @" + std::to_string(*statedStackBytes) + ", not the " +
                                std::to_string(typing.declaration.stackBytes) + " bytes of its parameters";
  }
  return typing;
}
