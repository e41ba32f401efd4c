/*
 * Holds each declaration of a file against the verdict on its export's code and writes the outcome
 * to err. A map from export name to table row is built first. Each declaration line then looks up
 * its verdict, which either sets it aside in a counter or compares it. Only a compared line can
 * fail, and a failing one is told at once, before the closing summary.
 */
#include "code_check.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "code_declarations.h"
#include "messages.h"

namespace {

// How many parameters the line declares.
std::uint32_t DeclaredParameterCount(const DeclsLine& line) {
  return static_cast<std::uint32_t>(DeclaredParameterTexts(SignatureOf(line)).size());
}

}  // namespace

bool CheckAgainstCode(const std::string& path, const std::string& library, const DeclsFile& file,
                      const LibraryCode& code, std::FILE* err) {
  std::unordered_map<std::string_view, std::size_t> rows;  // of each export name, the first
  // Names and verdicts are parallel by row, so the shorter one bounds the loop and every row in
  // the map is a valid verdict index. try_emplace keeps the first row of a repeated name.
  for (std::size_t row = 0; row < code.exports.names.size() && row < code.verdicts.size(); ++row)
    rows.try_emplace(code.exports.names[row], row);
  std::size_t declarations = 0, compared = 0, differ = 0, popNothing = 0, unknown = 0, notExported = 0;
  for (std::size_t index = 0; index < file.lines.size(); ++index) {
    const DeclsLine& line = file.lines[index];
    if (line.kind != DeclsLineKind::Declaration) continue;
    ++declarations;
    const auto row = rows.find(line.exportName);
    // The check of the names says that it is not exported.
    if (row == rows.end()) {
      ++notExported;
      continue;
    }
    const CodeVerdict& verdict = code.verdicts[row->second];
    std::string reason;
    switch (verdict.kind) {
      case CodeVerdictKind::NoParameters:
      case CodeVerdictKind::Reads:
        ++popNothing;
        continue;
      case CodeVerdictKind::Unknown:
        ++unknown;
        continue;
      case CodeVerdictKind::Data:
        reason = DataReason + std::string(": ") + CallIntoData;
        break;
      case CodeVerdictKind::Stdcall: {
        const std::uint32_t count = DeclaredParameterCount(line);
        // Code that pops 12 bytes against a line with 2 parameters gives 8 != 12, so the line
        // fails; with 3 parameters the reason stays empty.
        if (count * StackSlotBytes != verdict.stackBytes)
          reason = DeclaredParameters(count) + "; " + WhatTheCodeTakes(verdict);
        break;
      }
    }
    // Only Data and Stdcall get here, since the other kinds continue the loop.
    ++compared;
    if (reason.empty()) continue;
    ++differ;
    Tell(err, LineOf(path, index) + ": " + Excerpt(line.text) + ": " + reason);
  }
  std::string summary = library + ": " + std::to_string(compared) + " of " + std::to_string(declarations) +
                        " declarations compared with their code, " + std::to_string(differ) + " differ; " +
                        std::to_string(popNothing) + " whose code pops nothing, " + std::to_string(unknown) +
                        " whose code does not say";
  if (notExported > 0) summary += ", " + std::to_string(notExported) + " not exported";
  Tell(err, summary);
  return differ == 0;
}
