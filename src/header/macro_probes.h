// The macros asked about, read through a file of probes that the parse reads
// in the header's place: the macros that name one of the header's functions
// go into HeaderFunctions::macros.
#pragma once

#include <clang-c/Index.h>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "libclang_library.h"
#include "prototype_typing.h"

struct MacroProbe {
  std::string name;
  bool defined = false;  // at the header's end
  std::string expansion;
  // The tokens of its last definition, when it is function-like.
  bool functionLike = false;
  std::vector<std::string> definition;
};

// The probes of one parse, and what it showed of them.
struct MacroProbes {
  // The file of probes, beside the header, that the parse reads in the
  // header's place, and its text; empty when the parse reads the header
  // alone.
  std::string file;
  std::string source;
  std::vector<MacroProbe> probes;
  std::unordered_map<std::string, std::size_t> probeOf;
  std::unordered_set<std::string> macroNames;  // every macro the header defines
};

// Plans the probes of the names asked about that can be macros at all, and
// when there are any, the file of probes for the header at `headerPath`.
void PlanProbes(MacroProbes& probes, const std::string& headerPath, const std::vector<std::string>& names);

// Whether a variable the parse declares is one of the probes, not the
// header's.
bool IsProbe(const MacroProbes& probes, const std::string& variableName);

// Takes a probe's variable: what its macro expanded to.
void TakeProbe(const Libclang& clang, MacroProbes& probes, CXCursor variable, const std::string& name);

// Takes a macro's definition, which only a parse with the preprocessing
// record shows: its name, and its tokens when it is one asked about.
void TakeMacroDefinition(const Libclang& clang, CXTranslationUnit unit, MacroProbes& probes, CXCursor definition);

// Adds the macros the probes show naming one of `functions`.
void TakeMacros(const MacroProbes& probes, HeaderFunctions& functions);

// Whether a macro asked about is defined but did not expand where its probe
// named it: a function-like one, whose definition only a second parse, with
// the preprocessing record, shows.
bool FunctionLikeAskedAbout(const MacroProbes& probes);
