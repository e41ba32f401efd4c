// The code reader against libraries nobody here wrote: Wine's own system
// libraries, whose import libraries say each stdcall function's stack size
// (__imp__Name@N; taken out at build time into one table per library, lines
// "Name N"). Of all their functions together, the code must say `stdcall N`
// (`none` for N = 0) of nearly all, and something else than unknown of
// almost none. Per library the figures are printed: right, unknown, and the
// differing ones with both answers.
#include "code_verdict.h"
#include "wine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "windows_path.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator))
    if (!part.empty()) parts.push_back(part);
  return parts;
}

struct StackSize {
  std::string name;
  std::uint32_t bytes = 0;
};

// The table of one library; `problem` says why there is none.
std::vector<StackSize> ReadTable(const std::string& path, std::string& problem) {
  std::ifstream in(path);
  if (!in) {
    problem = "no table " + path + " (made at build time from the import library)";
    return {};
  }
  std::vector<StackSize> table;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("missing ", 0) == 0) {
      problem = "the import library " + line.substr(8) + " is not installed (Debian's libwine-dev:i386)";
      return {};
    }
    const std::size_t space = line.rfind(' ');
    if (space == std::string::npos) continue;
    table.push_back({line.substr(0, space), static_cast<std::uint32_t>(std::stoul(line.substr(space + 1)))});
  }
  if (table.empty()) problem = path + " lists no stdcall function";
  return table;
}

struct Figures {
  std::size_t functions = 0;  // in the table and exported by the library
  std::size_t right = 0;
  std::size_t unknown = 0;
  std::size_t differing = 0;
  std::size_t notExported = 0;  // in the table, not among the library's names
  std::map<std::string, std::size_t> unknownReasons;
  std::vector<std::string> differences;  // "Name: stdcall 8 expected, got reads 1"
};

Figures Compare(const std::vector<StackSize>& table, const LibraryCode& code) {
  std::map<std::string, const CodeVerdict*> byName;
  for (std::size_t i = 0; i < code.exports.names.size() && i < code.verdicts.size(); ++i)
    byName[code.exports.names[i]] = &code.verdicts[i];
  Figures figures;
  for (const StackSize& entry : table) {
    const auto found = byName.find(entry.name);
    if (found == byName.end()) {
      ++figures.notExported;
      continue;
    }
    ++figures.functions;
    const CodeVerdict& verdict = *found->second;
    const std::string expected = entry.bytes == 0 ? "none" : "stdcall " + std::to_string(entry.bytes);
    const std::string got = CodeVerdictText(verdict);
    if (got == expected) {
      ++figures.right;
    } else if (verdict.kind == CodeVerdictKind::Unknown) {
      ++figures.unknown;
      ++figures.unknownReasons[CodeUnknownText(verdict.unknown)];
    } else {
      ++figures.differing;
      figures.differences.push_back(entry.name + ": " + expected + " expected, got " + got);
    }
  }
  return figures;
}

void Print(const std::string& library, const Figures& figures) {
  std::printf(
      "%-9s %5zu functions: %5zu right, %4zu unknown, %3zu differing (%zu more in the import library, not exported by "
      "name)\n",
      library.c_str(), figures.functions, figures.right, figures.unknown, figures.differing, figures.notExported);
  for (const std::string& difference : figures.differences) std::printf("    differs: %s\n", difference.c_str());
}

TEST(WineStdcallConformance, TheCodeSaysTheImportLibrariesStackSizes) {
#ifdef _WIN32
  // Wine's libraries are read through its drive Z:, the build machine's /.
  if (!RunningUnderWine()) GTEST_SKIP() << "only under Wine: it reads Wine's own libraries at their Linux paths";
#endif
  Figures total;
  std::string missing;
  for (const std::string& library : Split(QUARV_STDCALL_LIBRARIES, ',')) {
    std::string problem;
    const std::vector<StackSize> table = ReadTable(std::string(QUARV_STACK_SIZE_TABLES) + "/" + library + ".txt",
                                                   problem);
    const std::string dll = std::string(QUARV_WINE_LIBRARY_DIR) + "/" + library + ".dll";
    if (!fs::is_regular_file(dll)) problem = dll + " is not installed (Debian's libwine:i386)";
    if (!problem.empty()) {
      missing += library + ": " + problem + "\n";
      continue;
    }
    const LibraryCode code = ReadLibraryCode(OpenablePath(dll));
    if (code.exports.status != ExportReadStatus::Ok) {
      missing += library + ": " + ExportReadReason(code.exports) + "\n";
      continue;
    }
    const Figures figures = Compare(table, code);
    Print(library, figures);
    total.functions += figures.functions;
    total.right += figures.right;
    total.unknown += figures.unknown;
    total.differing += figures.differing;
    total.notExported += figures.notExported;
    for (const auto& [reason, count] : figures.unknownReasons) total.unknownReasons[reason] += count;
  }
  total.differences.clear();
  Print("all", total);
  for (const auto& [reason, count] : total.unknownReasons) std::printf("    unknown: %s: %zu\n", reason.c_str(), count);
  std::fflush(stdout);

  EXPECT_EQ(missing, "");
  ASSERT_GT(total.functions, 0u);
  // At least 97% right, at most 0.1% with another answer.
  EXPECT_GE(total.right * 100, total.functions * 97)
      << total.right << " of " << total.functions << " right: fewer than 97%";
  EXPECT_LE(total.differing * 1000, total.functions)
      << total.differing << " of " << total.functions << " differ: more than 0.1%";
}

}  // namespace
