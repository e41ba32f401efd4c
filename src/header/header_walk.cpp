// What a parsed header gives:
// - A variable the header declares is named, so that its export, which is
//   data, gets no line: a call would jump into it.
// - In C++ only functions with C linkage count: the others' exports carry
//   mangled names that no declaration is matched to anyway.
// - A header read names every file the parse read, so that the run that
//   reads it writes over none of them.
#include "header_walk.h"

#include <utility>

#include "prototype_reading.h"

namespace {

struct Walk {
  const Libclang& clang;
  CXTranslationUnit unit;
  bool cplusplus;
  MacroProbes& probes;
  HeaderWalk& walked;
};

void TakeFunction(Walk& walk, CXCursor cursor) {
  CPrototype prototype = ReadPrototype(walk.clang, cursor);
  if (!walk.cplusplus || HasCLinkage(walk.clang, cursor, prototype.name))
    AddHeaderFunction(walk.walked.functions, std::move(prototype));
}

void TakeVariable(Walk& walk, CXCursor cursor) {
  const Libclang& clang = walk.clang;
  CVariable variable;
  variable.name = TakeString(clang, clang.calls.getCursorSpelling(cursor));
  if (IsProbe(walk.probes, variable.name)) {
    TakeProbe(clang, walk.probes, cursor, variable.name);
    return;
  }
  // A static variable is the header's own, of no library.
  if (clang.calls.cursorGetStorageClass(cursor) == CX_SC_Static) return;
  variable.typeSpelling = SpellingOf(clang, clang.calls.getCursorType(cursor));
  if (!walk.cplusplus || HasCLinkage(clang, cursor, variable.name)) AddHeaderVariable(walk.walked.functions, variable);
}

CXChildVisitResult VisitDeclaration(CXCursor cursor, CXCursor, CXClientData data) {
  Walk& walk = *static_cast<Walk*>(data);
  switch (walk.clang.calls.getCursorKind(cursor)) {
    case CXCursor_MacroDefinition:
      TakeMacroDefinition(walk.clang, walk.unit, walk.probes, cursor);
      return CXChildVisit_Continue;
    case CXCursor_FunctionDecl:
      TakeFunction(walk, cursor);
      return CXChildVisit_Continue;
    case CXCursor_VarDecl:
      TakeVariable(walk, cursor);
      return CXChildVisit_Continue;
    case CXCursor_LinkageSpec:
    case CXCursor_Namespace:
    case CXCursor_UnexposedDecl:
      return CXChildVisit_Recurse;
    default:
      return CXChildVisit_Continue;
  }
}

void TakeInclusion(CXFile file, CXSourceLocation*, unsigned, CXClientData data) {
  Walk& walk = *static_cast<Walk*>(data);
  std::string name = TakeString(walk.clang, walk.clang.calls.getFileName(file));
  if (!walk.probes.file.empty() && name == walk.probes.file) return;
  walk.walked.files.push_back(std::move(name));
}

}  // namespace

HeaderWalk WalkHeader(const Libclang& clang, CXTranslationUnit unit, bool cplusplus, MacroProbes& probes) {
  HeaderWalk walked;
  Walk walk{clang, unit, cplusplus, probes, walked};
  clang.calls.visitChildren(clang.calls.getTranslationUnitCursor(unit), VisitDeclaration, &walk);
  clang.calls.getInclusions(unit, TakeInclusion, &walk);
  TakeMacros(probes, walked.functions);
  walked.functionLikeMacro = FunctionLikeAskedAbout(probes);
  return walked;
}
