// The code reader against C libraries nobody here wrote, with the headers
// they come with: for each non-variadic cdecl function a header declares and
// its library exports, the highest argument slot the code reads (`reads K`,
// `none` for 0) is held against the slots the prototype gives its parameters
// (4 bytes each, one per 4 bytes of a larger one, and one more for a struct
// returned through a hidden pointer). A function may leave its last
// parameters unread (K below the slots) but never read past them. Of all
// the libraries' functions together, nearly all must be equal, and almost
// none above. The figures are printed per library.
#include "code_verdict.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "header_reader.h"
#include "prototype_typing.h"

namespace fs = std::filesystem;

namespace {

struct CLibrary {
  const char* name;
  std::string dll;
  std::string header;
  const char* packages;  // where the two come from, for a message
};

std::vector<CLibrary> Libraries() {
  const std::string mingw = "/usr/i686-w64-mingw32";
  return {
      {"zlib", mingw + "/lib/zlib1.dll", mingw + "/include/zlib.h", "libz-mingw-w64 and libz-mingw-w64-dev"},
      {"libgcrypt", mingw + "/bin/libgcrypt-20.dll", mingw + "/include/gcrypt.h", "libgcrypt-mingw-w64-dev"},
      {"libgpg-error", mingw + "/bin/libgpg-error-0.dll", mingw + "/include/gpg-error.h", "libgpg-error-mingw-w64-dev"},
      {"msvcrt", std::string(QUARV_WINE_LIBRARY_DIR) + "/msvcrt.dll", QUARV_CRT_HEADER,
       "libwine:i386 and mingw-w64-i686-dev"},
  };
}

// A struct is returned in eax:edx up to 8 bytes of 1, 2, 4 or 8; larger
// ones through a pointer the caller passes first.
bool ReturnsThroughHiddenPointer(const CType& result) {
  if (result.kind != CTypeKind::StructOrUnion) return false;
  return result.size != 1 && result.size != 2 && result.size != 4 && result.size != 8;
}

// The slots the prototype's parameters take; none when they cannot be told.
std::optional<std::uint64_t> PrototypeSlots(const CPrototype& prototype) {
  if (!prototype.hasPrototype || prototype.invalid || prototype.variadic ||
      prototype.convention != CallingConvention::Cdecl || prototype.result.kind == CTypeKind::UnknownSize)
    return std::nullopt;
  std::uint64_t slots = ReturnsThroughHiddenPointer(prototype.result) ? 1 : 0;
  for (const CParameter& parameter : prototype.parameters) {
    if (parameter.type.kind == CTypeKind::UnknownSize || parameter.type.kind == CTypeKind::Void) return std::nullopt;
    slots += SlotsOfParameter(parameter.type).count;
  }
  return slots;
}

struct Figures {
  std::size_t functions = 0;
  std::size_t equal = 0;
  std::size_t below = 0;
  std::size_t above = 0;
  std::size_t unknown = 0;
  std::size_t otherAnswer = 0;  // stdcall or data, for a cdecl function
  std::vector<std::string> belowNames;
  std::vector<std::string> aboveNames;
  std::vector<std::string> otherNames;
  std::unordered_map<std::string, std::size_t> unknownReasons;
};

void Add(Figures& total, const Figures& figures) {
  total.functions += figures.functions;
  total.equal += figures.equal;
  total.below += figures.below;
  total.above += figures.above;
  total.unknown += figures.unknown;
  total.otherAnswer += figures.otherAnswer;
  for (const auto& [reason, count] : figures.unknownReasons) total.unknownReasons[reason] += count;
}

Figures Compare(const HeaderFunctions& functions, const LibraryCode& code) {
  Figures figures;
  for (std::size_t i = 0; i < code.exports.names.size() && i < code.verdicts.size(); ++i) {
    const std::string& name = code.exports.names[i];
    const auto declared = functions.byName.find(name);
    if (declared == functions.byName.end()) continue;
    const std::optional<std::uint64_t> slots = PrototypeSlots(functions.prototypes[declared->second]);
    if (!slots) continue;
    ++figures.functions;
    const CodeVerdict& verdict = code.verdicts[i];
    std::uint64_t read = 0;
    switch (verdict.kind) {
      case CodeVerdictKind::NoParameters:
        read = 0;
        break;
      case CodeVerdictKind::Reads:
        read = verdict.argumentsRead;
        break;
      case CodeVerdictKind::Unknown:
        ++figures.unknown;
        ++figures.unknownReasons[CodeUnknownText(verdict.unknown)];
        continue;
      default:
        ++figures.otherAnswer;
        figures.otherNames.push_back(name + ": " + CodeVerdictText(verdict) + " for " + std::to_string(*slots) +
                                     " slots");
        continue;
    }
    if (read == *slots) {
      ++figures.equal;
    } else if (read < *slots) {
      ++figures.below;
      figures.belowNames.push_back(name + ": " + CodeVerdictText(verdict) + " for " + std::to_string(*slots) +
                                   " slots");
    } else {
      ++figures.above;
      figures.aboveNames.push_back(name + ": " + CodeVerdictText(verdict) + " for " + std::to_string(*slots) +
                                   " slots");
    }
  }
  return figures;
}

void Print(const std::string& library, const Figures& figures) {
  std::printf("%-12s %4zu functions: %4zu equal, %3zu below, %2zu above, %3zu unknown, %2zu stdcall or data\n",
              library.c_str(), figures.functions, figures.equal, figures.below, figures.above, figures.unknown,
              figures.otherAnswer);
  for (const std::string& name : figures.belowNames) std::printf("    below: %s\n", name.c_str());
  for (const std::string& name : figures.aboveNames) std::printf("    above: %s\n", name.c_str());
  for (const std::string& name : figures.otherNames) std::printf("    other: %s\n", name.c_str());
}

TEST(CdeclConformance, NoFunctionReadsPastItsPrototypesSlots) {
  ASSERT_TRUE(CanReadHeaders());
  Figures total;
  std::string missing;
  for (const CLibrary& library : Libraries()) {
    if (!fs::is_regular_file(library.dll) || !fs::is_regular_file(library.header)) {
      missing += std::string(library.name) + ": " + library.dll + " or " + library.header +
                 " is not installed (Debian's " + library.packages + ")\n";
      continue;
    }
    HeaderRequest request;
    request.path = library.header;
    const HeaderReadResult header = ReadHeader(request);
    if (!header.read) {
      missing += std::string(library.name) + ": " + library.header +
                 " was not read: " + (header.problem.empty() ? std::string("no reason") : header.problem.front()) +
                 "\n";
      continue;
    }
    const LibraryCode code = ReadLibraryCode(library.dll);
    if (code.exports.status != ExportReadStatus::Ok) {
      missing += std::string(library.name) + ": " + ExportReadReason(code.exports) + "\n";
      continue;
    }
    const Figures figures = Compare(header.functions, code);
    Print(library.name, figures);
    Add(total, figures);
  }
  Print("all", total);
  for (const auto& [reason, count] : total.unknownReasons) std::printf("    unknown: %s: %zu\n", reason.c_str(), count);
  std::fflush(stdout);

  EXPECT_EQ(missing, "");
  ASSERT_GT(total.functions, 0u);
  // At least 90% equal, at most 0.2% above.
  EXPECT_GE(total.equal * 100, total.functions * 90)
      << total.equal << " of " << total.functions << " equal: fewer than 90%";
  EXPECT_LE(total.above * 1000, total.functions * 2)
      << total.above << " of " << total.functions << " above: more than 0.2%";
}

}  // namespace
