/*
 * Consumes the parameter list from the left, demanding each numbered name in turn.
 */
#include "declaration_signature.h"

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
