/*
 * Holds a declaration's signature against a prototype read from a header and words the first
 * mismatch as a message. The prototype's parameters are flattened into stack slots, the signature
 * is split into parameters with their suffix characters, and the two lists are compared position
 * by position. The byte count comes first, because the comparison by position relies on it;
 * parameter suffixes follow, then the return suffix. An empty reason from a helper means that its
 * check passed.
 */
#include "prototype_check.h"

#include <cstdint>
#include <vector>

#include "declaration_signature.h"
#include "declaration_table.h"
#include "decls_reader.h"
#include "prototype_typing.h"

namespace {

// One slot of the prototype's stack, and the parameter that takes it.
struct Slot {
  SlotKind kind = SlotKind::Integer;
  std::size_t parameter = 0;  // index into the prototype's parameters
};

// A parameter that takes several slots is entered once for each, with the same index. If the
// second of three takes two slots, the entries name parameters 0, 1, 1, 2, so a mismatch in either
// half still leads back to the right C parameter.
std::vector<Slot> SlotsOf(const CPrototype& prototype) {
  std::vector<Slot> slots;
  for (std::size_t i = 0; i < prototype.parameters.size(); ++i) {
    const ParameterSlots taken = SlotsOfParameter(prototype.parameters[i].type);
    for (std::uint64_t slot = 0; slot < taken.count; ++slot) slots.push_back({taken.kind, i});
  }
  return slots;
}

// A declared parameter: the text as it stands, and its suffix ('\0' when it
// ends in none).
struct DeclaredParameter {
  std::string_view text;
  char suffix = '\0';
};

bool IsSuffix(char c) { return c == IntegerSuffix[0] || c == StringSuffix[0] || c == FloatSuffix[0]; }

// The parameters between the signature's parentheses, with their suffixes.
std::vector<DeclaredParameter> DeclaredParameters(std::string_view signature) {
  std::vector<DeclaredParameter> parameters;
  for (const std::string_view text : DeclaredParameterTexts(signature)) {
    DeclaredParameter parameter;
    parameter.text = text;
    // Calling back() on an empty text would be undefined, hence the test before it. A text without
    // a suffix keeps '\0', which SlotMismatch accepts for every kind of slot.
    if (!text.empty() && IsSuffix(text.back())) parameter.suffix = text.back();
    parameters.push_back(parameter);
  }
  return parameters;
}

// "LPSTR lpString", or "parameter 2 (LPSTR)" for one the header leaves
// unnamed.
std::string ShownParameter(const CPrototype& prototype, std::size_t index) {
  const CParameter& parameter = prototype.parameters[index];
  if (parameter.name.empty()) return "parameter " + std::to_string(index + 1) + " (" + parameter.type.spelling + ")";
  const std::string& type = parameter.type.spelling;
  // A spelling such as "char *" already ends in its star, so the name follows directly: "char
  // *text", but "LPSTR text".
  return type + (!type.empty() && type.back() == '*' ? "" : " ") + parameter.name;
}

// "(HWND hWnd, LPSTR lpString, int nMaxCount)", as a message shows a
// prototype's parameters.
std::string ShownParameters(const CPrototype& prototype) {
  std::string shown = "(";
  for (std::size_t i = 0; i < prototype.parameters.size(); ++i)
    shown += (i > 0 ? ", " : "") + ShownParameter(prototype, i);
  if (prototype.variadic) shown += prototype.parameters.empty() ? "..." : ", ...";
  if (prototype.parameters.empty() && !prototype.variadic) shown += "void";
  return shown + ")";
}

// Both counts are in slots and are shown as bytes: with 4-byte slots, three declared against four
// needed reads as 12 bytes against 16.
std::string BytesMismatch(std::size_t declaredSlots, std::size_t prototypeSlots, const CPrototype& prototype,
                          bool untyped) {
  std::string reason = "declares " + CountedParameters(declaredSlots) + " (" +
                       std::to_string(declaredSlots * StackSlotBytes) + " bytes); the header's " + prototype.name +
                       " takes " + (prototype.variadic ? "at least " : "") +
                       std::to_string(prototypeSlots * StackSlotBytes) + " bytes: " + ShownParameters(prototype);
  if (untyped) reason += "; --update --header types it";
  return reason;
}

// Why a parameter so declared cannot pass the slot; empty when it can.
std::string SlotMismatch(const DeclaredParameter& declared, const Slot& slot, const CPrototype& prototype) {
  const std::string header = "the header's " + ShownParameter(prototype, slot.parameter);
  const CTypeKind kind = prototype.parameters[slot.parameter].type.kind;
  if (declared.suffix == StringSuffix[0]) {
    // Tested before the general case below, since a buffer slot is not a string slot either and
    // would get the vaguer message.
    if (slot.kind == SlotKind::Buffer) return header + " is a buffer " + prototype.name + " writes into";
    if (slot.kind != SlotKind::String)
      return header + (kind == CTypeKind::WideString ? " is a wide string, not a string of char" : " is not a string");
  }
  if (declared.suffix == FloatSuffix[0] && slot.kind != SlotKind::Float) return header + " is not a float";
  // Only the integer suffix can still fail here: a string suffix over a float slot has already
  // returned above.
  if (declared.suffix != '\0' && declared.suffix != FloatSuffix[0] && slot.kind == SlotKind::Float)
    return header + " is a float, passed as " + FloatSuffix;
  return {};
}

bool ReturnsFloatingPoint(const CType& result) {
  return result.kind == CTypeKind::Float || result.kind == CTypeKind::Double;
}

// Const and plain char pointers both count for a result, whereas a parameter that is a buffer
// refuses the string suffix.
bool ReturnsCharPointer(const CType& result) {
  return result.kind == CTypeKind::CharString || result.kind == CTypeKind::CharBuffer;
}

// Why the return suffix cannot receive what the function returns; empty
// when it can.
std::string ReturnMismatch(char suffix, const CPrototype& prototype) {
  const std::string header = std::string("the return ") + suffix + ": the header's " + prototype.name + " returns " +
                             prototype.result.spelling;
  if (suffix == FloatSuffix[0] && !ReturnsFloatingPoint(prototype.result))
    return header + ", not a floating-point value";
  // Comes before the string test, so a string suffix on a function returning double is told about
  // the FPU register, not about a missing char pointer.
  if (suffix != FloatSuffix[0] && ReturnsFloatingPoint(prototype.result))
    return header + ", which comes back in the FPU's register: declare it " + FloatSuffix;
  if (suffix == StringSuffix[0] && !ReturnsCharPointer(prototype.result)) return header + ", not a pointer to char";
  return {};
}

}  // namespace

SignatureFault FindSignatureFault(std::string_view signature, const CPrototype& prototype) {
  const bool untyped = IsUntypedSignature(signature);
  const std::vector<DeclaredParameter> declared = DeclaredParameters(signature);
  const std::vector<Slot> slots = SlotsOf(prototype);
  // A variadic prototype with one fixed slot accepts one, two or more declared parameters, but not
  // none.
  const bool bytesFit = prototype.variadic ? declared.size() >= slots.size() : declared.size() == slots.size();
  if (!bytesFit) return {{}, BytesMismatch(declared.size(), slots.size(), prototype, untyped)};
  if (untyped) return {};
  // Running over the slots keeps declared[i] in range, as bytesFit guarantees at least that many.
  // Extra arguments to a variadic function are left unchecked.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    std::string reason = SlotMismatch(declared[i], slots[i], prototype);
    if (!reason.empty()) return {std::string(declared[i].text), std::move(reason)};
  }
  // The return suffix is the signature's first character, so an empty signature must be caught
  // before it is indexed.
  return {{}, signature.empty() ? std::string() : ReturnMismatch(signature[0], prototype)};
}
