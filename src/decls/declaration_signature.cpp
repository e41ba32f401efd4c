#include "declaration_signature.h"

#include "decls_reader.h"

bool IsUntypedSignature(std::string_view signature) {
  if (!signature.starts_with("%(") || !signature.ends_with(")")) return false;
  // Both ends matched, so the size is at least 3 and the subtraction cannot wrap.
  std::string_view list = signature.substr(2, signature.size() - 3);
  if (list.empty()) return false;
  for (unsigned k = 1; !list.empty(); ++k) {
    const std::string expected = "Int" + std::to_string(k) + "%";
    if (!list.starts_with(expected)) return false;
    list.remove_prefix(expected.size());
    if (list.empty()) return true;
    // A trailing comma fails, as in "%(Int1%,)".
    if (list[0] != ',' || list.size() == 1) return false;
    list.remove_prefix(1);
  }
  return false;
}

std::vector<std::string_view> DeclaredParameterTexts(std::string_view signature) {
  std::vector<std::string_view> parameters;
  const std::size_t open = signature.find('(');
  if (open == std::string_view::npos || signature.size() < open + 2) return parameters;
  std::string_view list = signature.substr(open + 1, signature.size() - open - 2);
  if (WithoutBlanksAround(list).empty()) return parameters;
  for (;;) {
    const std::size_t comma = list.find(',');
    parameters.push_back(WithoutBlanksAround(list.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return parameters;
}

std::string CountedParameters(std::size_t count) {
  if (count == 0) return "no parameters";
  return std::to_string(count) + (count == 1 ? " parameter" : " parameters");
}
