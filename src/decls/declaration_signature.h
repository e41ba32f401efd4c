// A declaration's signature: its return suffix and parameter list, as a C
// header gives them to an export, and the signature of a line that nothing
// but the library's names went into.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct DeclarationSignature {
  std::string returnSuffix;
  std::string parameterList;
};

// By export name: the exports a header gives their parameters to.
using TypedSignatures = std::unordered_map<std::string, DeclarationSignature>;

// Whether `signature` ("%(Int1%,Int2%)", from the return suffix to the
// closing parenthesis) is one this tool writes for an export it knows only
// the name of: integer return and the parameters Int1% to IntK%, K at least
// 1, as the default and --undecorate write them. "%()" is typed: no
// parameters is something one knows.
bool IsUntypedSignature(std::string_view signature);

// The parameters `signature` declares, each as it stands between the
// parentheses, split at commas, blanks around it dropped; none for "%()".
std::vector<std::string_view> DeclaredParameterTexts(std::string_view signature);

// "3 parameters", "1 parameter", "no parameters".
std::string CountedParameters(std::size_t count);
