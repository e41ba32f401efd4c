#include "undecorate.h"

#include <map>
#include <unordered_map>
#include <utility>

#include "declaration_table.h"

namespace {

constexpr std::uint32_t MostStdcallArgumentBytes = 65535;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

StdcallName ParseStdcallName(std::string_view exportName) {
  StdcallName parsed;
  // A second "@" ends up among the digits and fails there; an "@" in front leaves no name, so
  // "@Scale@8" stays undecorated.
  const std::size_t at = exportName.find('@');
  if (at == std::string_view::npos || at == 0) return parsed;
  std::string_view name = exportName.substr(0, at);
  const std::string_view digits = exportName.substr(at + 1);
  // Five digits reach 99999 at most, so the sum below cannot overflow before the range check.
  if (digits.empty() || digits.size() > 5 || (digits.size() > 1 && digits[0] == '0')) return parsed;
  std::uint32_t bytes = 0;
  for (char c : digits) {
    if (!IsDigit(c)) return parsed;
    bytes = bytes * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (bytes > MostStdcallArgumentBytes) return parsed;
  // Only one underscore goes: "__Scale@8" gives "_Scale", and "_@8" keeps its "_" rather than
  // becoming empty.
  if (name.size() > 1 && name[0] == '_') name.remove_prefix(1);
  parsed.decorated = true;
  parsed.name = name;
  parsed.argumentBytes = bytes;
  return parsed;
}

std::string IntegerParameterList(std::uint32_t count) {
  std::string list;
  for (std::uint32_t i = 1; i <= count; ++i) {
    if (i > 1) list += ',';
    list += "Int" + std::to_string(i) + IntegerSuffix;
  }
  return list;
}

DeclarationSignature IntegerSignature(std::uint32_t count) { return {IntegerSuffix, IntegerParameterList(count)}; }

namespace {

// The parameters a decorated name states: Int1% to IntN% for N whole
// arguments, the default list for a byte count that is none.
std::string ParametersOf(const StdcallName& name) {
  return name.argumentBytes % 4 == 0 ? IntegerParameterList(name.argumentBytes / 4) : DefaultParameterList;
}

// Twins: a plain name and a decorated one of that name at one known
// address. Every decorated twin is left out for the first plain export
// there, and every plain one gets the parameters of the first decorated twin
// there, in table order.
void PairTwins(const std::vector<std::string>& exportNames, const std::vector<std::uint32_t>& addresses,
               const std::vector<StdcallName>& parsed, std::vector<UndecoratedDeclaration>& declarations) {
  using NameAt = std::pair<std::string_view, std::uint32_t>;
  std::map<NameAt, std::size_t> firstPlain, firstDecorated;
  for (std::size_t i = 0; i < exportNames.size(); ++i) {
    if (addresses[i] == 0) continue;
    if (parsed[i].decorated) {
      firstDecorated.try_emplace(NameAt{parsed[i].name, addresses[i]}, i);
    } else {
      firstPlain.try_emplace(NameAt{exportNames[i], addresses[i]}, i);
    }
  }
  for (std::size_t i = 0; i < exportNames.size(); ++i) {
    if (addresses[i] == 0) continue;
    UndecoratedDeclaration& declaration = declarations[i];
    if (parsed[i].decorated) {
      const auto plain = firstPlain.find(NameAt{parsed[i].name, addresses[i]});
      if (plain == firstPlain.end()) continue;
      declaration.leftOut = true;
      declaration.twin = plain->second;
    } else {
      const auto decorated = firstDecorated.find(NameAt{exportNames[i], addresses[i]});
      if (decorated == firstDecorated.end()) continue;
      declaration.undecorated = true;
      declaration.declaredName = exportNames[i];
      declaration.parameterList = ParametersOf(parsed[decorated->second]);
    }
  }
}

// Every other decorated export is undecorated when its name, with the
// prefix, would be the only declared name of its spelling: counted over
// `takenNames` and every export's name as it would be, undecorated or its
// own (a left-out twin has no line).
void UndecorateUniqueNames(const std::vector<std::string>& exportNames, std::string_view prefix,
                           const std::vector<std::string_view>& takenNames, const std::vector<StdcallName>& parsed,
                           std::vector<UndecoratedDeclaration>& declarations) {
  std::unordered_map<std::string, std::size_t> uses;
  const auto fullName = [&](std::string_view name) { return std::string(prefix) + std::string(name); };
  for (std::string_view taken : takenNames) ++uses[std::string(taken)];
  for (std::size_t i = 0; i < exportNames.size(); ++i) {
    if (declarations[i].leftOut) continue;
    ++uses[fullName(parsed[i].decorated ? parsed[i].name : std::string_view(exportNames[i]))];
  }
  for (std::size_t i = 0; i < exportNames.size(); ++i) {
    UndecoratedDeclaration& declaration = declarations[i];
    if (!parsed[i].decorated || declaration.leftOut || uses[fullName(parsed[i].name)] > 1) continue;
    declaration.undecorated = true;
    declaration.declaredName = parsed[i].name;
    declaration.parameterList = ParametersOf(parsed[i]);
  }
}

}  // namespace

std::vector<UndecoratedDeclaration> UndecorateExports(const std::vector<std::string>& exportNames,
                                                      const std::vector<std::uint32_t>& addresses,
                                                      std::string_view prefix,
                                                      const std::vector<std::string_view>& takenNames) {
  std::vector<StdcallName> parsed(exportNames.size());
  for (std::size_t i = 0; i < exportNames.size(); ++i) parsed[i] = ParseStdcallName(exportNames[i]);
  std::vector<UndecoratedDeclaration> declarations(exportNames.size());
  if (addresses.size() == exportNames.size()) PairTwins(exportNames, addresses, parsed, declarations);
  UndecorateUniqueNames(exportNames, prefix, takenNames, parsed, declarations);
  return declarations;
}
