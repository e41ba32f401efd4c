// The macros asked about are expanded by clang itself: the header is read
// through a file of probes after it, each `#ifdef NAME` (as the header
// leaves NAME at its end, after every #undef) around a string of NAME's
// whole expansion. An object-like macro counts when that string is exactly
// a function's name, its own with A or W after it or underscores before
// it; a function-like one (which a probe leaves unexpanded) when its
// definition is exactly a call of a declared function with its
// parameters, each once and in order, alone or in parentheses. The
// definitions come from the preprocessing record, which costs its time in
// every parse, so the header is parsed again with it only when a macro
// asked about is function-like. A probe that does not compile is a macro
// that does not count, never an error of the header.
#include "macro_probes.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// The probes' names and texts: `__quarv_macro_N` holds the expansion of
// the Nth name asked about.
const char* const ProbePrefix = "__quarv_macro_";
const char* const ProbeFileEnding = ".quarv-macros.h";

bool IsIdentifier(const std::string& name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9') || name.rfind("__quarv_", 0) == 0) return false;
  for (const char c : name)
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

// The file read in the header's place: the header, then the probes.
std::string ProbeSource(const std::string& headerFilePart, const std::vector<MacroProbe>& probes) {
  std::string text = "#include \"" + headerFilePart + "\"\n#define __quarv_text(x) __quarv_spelt(x)\n" +
                     "#define __quarv_spelt(x) #x\n";
  for (std::size_t i = 0; i < probes.size(); ++i)
    text += "#ifdef " + probes[i].name + "\nstatic const char " + ProbePrefix + std::to_string(i) +
            "[] = __quarv_text(" + probes[i].name + ");\n#endif\n";
  return text;
}

struct ProbeReading {
  const Libclang* clang;
  MacroProbe* probe;
};

// The text of a probe's string: what the macro expanded to.
CXChildVisitResult TakeProbeText(CXCursor cursor, CXCursor, CXClientData data) {
  const Libclang& clang = *static_cast<ProbeReading*>(data)->clang;
  MacroProbe& probe = *static_cast<ProbeReading*>(data)->probe;
  if (clang.calls.getCursorKind(cursor) != CXCursor_StringLiteral) return CXChildVisit_Recurse;
  const std::string literal = TakeString(clang, clang.calls.getCursorSpelling(cursor));
  // A string that holds an escape is no function's name or call.
  if (literal.size() >= 2 && literal.front() == '"' && literal.back() == '"' &&
      literal.find('\\') == std::string::npos) {
    probe.defined = true;
    probe.expansion = literal.substr(1, literal.size() - 2);
  }
  return CXChildVisit_Break;
}

// Whether `function` is `name` with A or W after it, or underscores before it.
bool NamedAfter(const std::string& function, const std::string& name) {
  if (function == name + "A" || function == name + "W") return true;
  if (function.size() <= name.size() || function.compare(function.size() - name.size(), name.size(), name) != 0)
    return false;
  return function.find_first_not_of('_') == function.size() - name.size();
}

// A function-like definition `NAME(p1,...,pk) F(p1,...,pk)`, each argument
// alone or in parentheses: the parameters' names and F; false for any other.
bool PassesThrough(const MacroProbe& probe, std::vector<std::string>& parameters, std::string& function) {
  const std::vector<std::string>& t = probe.definition;
  std::size_t i = 0;
  if (t.size() < 5 || t[i++] != probe.name || t[i++] != "(") return false;
  while (i < t.size() && t[i] != ")") {
    if (!IsIdentifier(t[i])) return false;
    parameters.push_back(t[i++]);
    if (i < t.size() && t[i] == ",")
      ++i;
    else if (i < t.size() && t[i] != ")")
      return false;
  }
  if (++i >= t.size() || !IsIdentifier(t[i])) return false;
  function = t[i++];
  if (i >= t.size() || t[i++] != "(") return false;
  for (std::size_t p = 0; p < parameters.size(); ++p) {
    if (p > 0 && (i >= t.size() || t[i++] != ",")) return false;
    const bool parenthesized = i < t.size() && t[i] == "(";
    if (parenthesized) ++i;
    if (i >= t.size() || t[i++] != parameters[p]) return false;
    if (parenthesized && (i >= t.size() || t[i++] != ")")) return false;
  }
  return i + 1 == t.size() && t[i] == ")";
}

}  // namespace

void PlanProbes(MacroProbes& probes, const std::string& headerPath, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (!IsIdentifier(name) || probes.probeOf.count(name) != 0) continue;
    probes.probeOf.emplace(name, probes.probes.size());
    MacroProbe probe;
    probe.name = name;
    probes.probes.push_back(std::move(probe));
  }
  // The file of probes lies beside the header and includes it by its file
  // name, which must fit between quotes.
  const std::string filePart = headerPath.substr(headerPath.find_last_of('/') + 1);
  if (probes.probes.empty() || filePart.find_first_of("\"\\\n") != std::string::npos) return;
  probes.file = headerPath + ProbeFileEnding;
  probes.source = ProbeSource(filePart, probes.probes);
}

bool IsProbe(const MacroProbes& probes, const std::string& variableName) {
  return !probes.file.empty() && variableName.rfind(ProbePrefix, 0) == 0;
}

void TakeProbe(const Libclang& clang, MacroProbes& probes, CXCursor variable, const std::string& name) {
  const std::size_t index = std::strtoul(name.c_str() + std::strlen(ProbePrefix), nullptr, 10);
  if (index >= probes.probes.size()) return;
  ProbeReading reading{&clang, &probes.probes[index]};
  clang.calls.visitChildren(variable, TakeProbeText, &reading);
}

void TakeMacroDefinition(const Libclang& clang, CXTranslationUnit unit, MacroProbes& probes, CXCursor definition) {
  const std::string name = TakeString(clang, clang.calls.getCursorSpelling(definition));
  probes.macroNames.insert(name);
  const auto probe = probes.probeOf.find(name);
  if (probe == probes.probeOf.end()) return;
  MacroProbe& macro = probes.probes[probe->second];
  macro.functionLike = clang.calls.cursorIsMacroFunctionLike(definition) != 0;
  macro.definition.clear();
  if (!macro.functionLike) return;
  CXToken* tokens = nullptr;
  unsigned count = 0;
  clang.calls.tokenize(unit, clang.calls.getCursorExtent(definition), &tokens, &count);
  for (unsigned i = 0; i < count; ++i)
    macro.definition.push_back(TakeString(clang, clang.calls.getTokenSpelling(unit, tokens[i])));
  if (tokens != nullptr) clang.calls.disposeTokens(unit, tokens, count);
}

void TakeMacros(const MacroProbes& probes, HeaderFunctions& functions) {
  for (const MacroProbe& probe : probes.probes) {
    if (!probe.defined) continue;
    CMacroAlias alias;
    if (probe.functionLike && probe.expansion == probe.name) {
      alias.functionLike = true;
      if (!PassesThrough(probe, alias.parameters, alias.function) || probes.macroNames.count(alias.function) != 0)
        continue;
    } else if (!probe.functionLike && NamedAfter(probe.expansion, probe.name)) {
      alias.function = probe.expansion;
    } else {
      continue;
    }
    if (functions.byName.count(alias.function) == 0) continue;
    functions.macros.emplace(probe.name, std::move(alias));
  }
}

bool FunctionLikeAskedAbout(const MacroProbes& probes) {
  for (const MacroProbe& probe : probes.probes)
    if (probe.defined && probe.expansion == probe.name) return true;
  return false;
}
