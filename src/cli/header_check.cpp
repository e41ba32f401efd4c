/*
 * Holds the declarations of a file against the header's prototypes, line by line. TypeExport finds
 * what the header says of a line's export, and WhyLineFails turns a mismatch into a reason, where
 * an empty string means the line fits. Lines without anything to compare are only counted, for the
 * summary at the end.
 */
#include "header_check.h"

#include <cstddef>

#include "messages.h"
#include "prototype_check.h"

namespace {

// Why the line cannot call what the header declares; empty when it can.
std::string WhyLineFails(const DeclsLine& line, const ExportTyping& typing, const HeaderFunctions& functions) {
  // A variable has no prototype to look up, so this must return before the lookup below, where
  // `at` throws on an unknown name.
  if (typing.match == HeaderMatch::Variable) return VariableReason(typing);
  const CPrototype& prototype = functions.prototypes[functions.byName.at(typing.functionName)];
  const SignatureFault fault = FindSignatureFault(SignatureOf(line), prototype);
  if (fault.reason.empty() || fault.parameter.empty()) return fault.reason;
  return Excerpt(fault.parameter) + ": " + fault.reason;
}

}  // namespace

bool CheckAgainstHeader(const std::string& path, const DeclsFile& file, const RunHeader& header, std::FILE* err) {
  std::size_t declarations = 0, compared = 0, differ = 0, notDeclared = 0, notTyped = 0;
  for (std::size_t index = 0; index < file.lines.size(); ++index) {
    const DeclsLine& line = file.lines[index];
    if (line.kind != DeclsLineKind::Declaration) continue;
    ++declarations;
    const ExportTyping typing = TypeExport(line.exportName, header.functions);
    if (typing.match == HeaderMatch::NotDeclared) {
      ++notDeclared;
      continue;
    }
    // Declared in a way no line can type: nothing to hold a line against.
    if (typing.match == HeaderMatch::Kept) {
      ++notTyped;
      continue;
    }
    // Variables count as compared, and as differing too, since their reason is never empty. Of 5
    // declarations with 1 not declared and 1 not typed, the summary says 3 of 5.
    ++compared;
    const std::string reason = WhyLineFails(line, typing, header.functions);
    if (reason.empty()) continue;
    ++differ;
    Tell(err, LineOf(path, index) + ": " + Excerpt(line.text) + ": " + reason);
  }
  std::string summary = header.path + ": " + std::to_string(compared) + " of " + std::to_string(declarations) +
                        " declarations compared with their prototypes, " + std::to_string(differ) + " differ; " +
                        std::to_string(notDeclared) + " not declared there";
  if (notTyped > 0) summary += ", " + std::to_string(notTyped) + " declared there but not typed";
  Tell(err, summary);
  // Declarations the header lacks or cannot type do not fail the check.
  return differ == 0;
}
