// The verdicts of a library's exports, and the libraries beside it that its
// forwarders and import thunks lead into.
//
// Decisions:
// - A library named by a forwarder ("KERNELBASE.Sleep") or an import
//   ("KERNEL32.dll") is looked for in the folder of the library that names
//   it, its file name compared without regard to case; ".dll" is added to a
//   forwarder's name. It is read once per run, however often it is named.
// - At most kMostHops forwarders and thunks are followed in a chain; a
//   longer chain (or a loop of forwarders) gives no answer.
// - The verdict comes from the export's summary: its returns first (they
//   are what unbalances a caller's stack), then what it reads.
#include "code_verdict.h"

#include <memory>
#include <unordered_map>

#include "code_image.h"
#include "code_walk.h"
#include "import_library.h"
#include "path_parts.h"
#include "sibling_library.h"

namespace {

constexpr int kMostHops = 6;
constexpr std::size_t kLongestForwarder = 512;

struct CodeLibrary {
  bool found = false;
  std::string path, folder;
  CodeImage image;
  ExportReadResult exports;
  std::unordered_map<std::string, std::uint32_t> addressByName;
  std::unordered_set<std::uint32_t> exportEntries;
  std::unordered_map<std::uint32_t, FunctionSummary> summaries[kWalkModes];
  // Exports summarized through forwarders, by mode and address.
  std::unordered_map<std::uint64_t, FunctionSummary> forwarded;
};

// Far above what any real library's exports take together with the
// libraries beside it (about 270,000 for Wine's oleaut32 and its siblings).
constexpr std::uint64_t kMostInstructionsPerRun = 4'000'000;

struct LibrarySet {
  std::size_t decoder = 0;
  std::uint64_t budget = kMostInstructionsPerRun;
  bool inMemory = false;
  // By folder and lower-case file name.
  std::unordered_map<std::string, std::unique_ptr<CodeLibrary>> libraries;
};

std::string Lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

void IndexExports(CodeLibrary& library) {
  const ExportReadResult& exports = library.exports;
  for (std::size_t i = 0; i < exports.names.size(); ++i) {
    const std::uint32_t address = i < exports.addresses.size() ? exports.addresses[i] : 0;
    library.addressByName.emplace(exports.names[i], address);
    if (address != 0) library.exportEntries.insert(address);
  }
}

// Reads the library's headers, code and exports; false when it is no image.
bool LoadLibrary(CodeLibrary& library) {
  // One open for the names and the code: a pipe gives its bytes only once.
  const bool readable = OpenCodeImage(library.path, library.image);
  library.exports = library.image.opened ? ReadExportNameListOfOpenFile(library.image.file, true)
                                         : CannotOpenResult(library.image.systemError);
  if (!readable) return false;
  ReadCodeSections(library.image);
  IndexExports(library);
  return true;
}

// Every export's verdict one unknown: its library, or the disassembler,
// cannot be read.
LibraryCode AllUnknown(const ExportReadResult& exports, CodeUnknown unknown, const std::string& detail) {
  LibraryCode code;
  code.exports = exports;
  CodeVerdict verdict;
  verdict.unknown = unknown;
  verdict.detail = detail;
  code.verdicts.assign(code.exports.names.size(), verdict);
  return code;
}

CodeLibrary* SiblingOf(LibrarySet& set, const std::string& folder, const std::string& fileName) {
  const std::string key = folder + '\n' + Lowered(fileName);
  auto found = set.libraries.find(key);
  if (found != set.libraries.end()) return found->second.get();
  auto library = std::make_unique<CodeLibrary>();
  library->folder = folder;
  if (!set.inMemory) {
    library->path = FindSiblingLibrary(folder, fileName);
    library->found = !library->path.empty() && LoadLibrary(*library);
  }
  return set.libraries.emplace(key, std::move(library)).first->second.get();
}

FunctionSummary UnknownSummary(CodeUnknown unknown, const std::string& detail) {
  FunctionSummary summary;
  summary.unknown = unknown;
  summary.detail = detail;
  return summary;
}

FunctionSummary SummarizeExport(LibrarySet& set, CodeLibrary& library, const std::string& name, int hops,
                                WalkMode mode);

FunctionSummary SummarizeImport(void* context, const ImportSlot& slot, int hops, WalkMode mode);

WalkContext ContextFor(LibrarySet& set, CodeLibrary& library, int hops, WalkMode mode) {
  WalkContext context;
  context.decoder = set.decoder;
  context.image = &library.image;
  context.summaries = library.summaries;
  context.mode = mode;
  context.exportEntries = &library.exportEntries;
  context.summarizeImport = SummarizeImport;
  context.importContext = &set;
  context.budget = &set.budget;
  context.hops = hops;
  return context;
}

// The export `name` of the library `fileName` beside `folder`.
FunctionSummary SummarizeElsewhere(LibrarySet& set, const std::string& folder, const std::string& fileName,
                                   const std::string& name, int hops, WalkMode mode) {
  if (hops > kMostHops)
    return UnknownSummary(CodeUnknown::TooDeep, "more than " + std::to_string(kMostHops) +
                                                    " forwarders and thunks lead to " + fileName + "." + name);
  CodeLibrary* library = SiblingOf(set, folder, fileName);
  if (!library->found) return UnknownSummary(CodeUnknown::LibraryNotFound, fileName + " is not beside it");
  return SummarizeExport(set, *library, name, hops, mode);
}

// The library-set context of an import: the folder is that of the library
// whose code is being walked, which the summaries' owner knows.
struct ImportContext {
  LibrarySet* set;
  std::string folder;
};

FunctionSummary SummarizeImport(void* context, const ImportSlot& slot, int hops, WalkMode mode) {
  const ImportContext& imports = *static_cast<const ImportContext*>(context);
  if (slot.name.empty())
    return UnknownSummary(CodeUnknown::NotAnExport,
                          slot.library + " ordinal " + std::to_string(slot.ordinal) + " is imported by ordinal");
  return SummarizeElsewhere(*imports.set, imports.folder, slot.library, slot.name, hops, mode);
}

FunctionSummary SummarizeForwarder(LibrarySet& set, CodeLibrary& library, const std::string& name,
                                   std::uint32_t address, int hops, WalkMode mode) {
  std::string target;
  if (!ReadTextAt(library.image, address, kLongestForwarder, target))
    return UnknownSummary(CodeUnknown::OutsideTheFile, "the forwarder of " + name + " cannot be read");
  const std::size_t dot = target.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == target.size())
    return UnknownSummary(CodeUnknown::NotAnExport, "the forwarder \"" + target + "\" names no export");
  const std::string targetName = target.substr(dot + 1);
  if (targetName[0] == '#')
    return UnknownSummary(CodeUnknown::NotAnExport, "the forwarder \"" + target + "\" names an ordinal");
  return SummarizeElsewhere(set, library.folder, target.substr(0, dot) + ".dll", targetName, hops + 1, mode);
}

// The export `name` at `address`: a forwarder's target, or its code.
FunctionSummary SummarizeExportAt(LibrarySet& set, CodeLibrary& library, const std::string& name, std::uint32_t address,
                                  int hops, WalkMode mode) {
  if (address == 0) return UnknownSummary(CodeUnknown::OutsideTheFile, "the address of " + name + " cannot be read");
  if (IsForwarderRva(library.image, address)) {
    const std::uint64_t key = std::uint64_t{static_cast<std::uint32_t>(mode)} << 32 | address;
    const auto done = library.forwarded.find(key);
    if (done != library.forwarded.end()) return done->second;
    // A loop of forwarders meets this mark and ends as too deep.
    library.forwarded[key] = UnknownSummary(CodeUnknown::TooDeep, "the forwarders of " + name + " loop");
    FunctionSummary summary = SummarizeForwarder(set, library, name, address, hops, mode);
    library.forwarded[key] = summary;
    return summary;
  }
  const CodeSection* section = SectionOf(library.image, address);
  if (section == nullptr || !section->executable)
    return UnknownSummary(CodeUnknown::NotAnExport, name + " is data, not code");
  ImportContext imports{&set, library.folder};
  WalkContext context = ContextFor(set, library, hops, mode);
  context.importContext = &imports;
  return SummarizeFunction(context, address);
}

FunctionSummary SummarizeExport(LibrarySet& set, CodeLibrary& library, const std::string& name, int hops,
                                WalkMode mode) {
  const auto found = library.addressByName.find(name);
  if (found == library.addressByName.end())
    return UnknownSummary(CodeUnknown::NotAnExport,
                          library.path.substr(library.path.find_last_of("/\\") + 1) + " exports no " + name);
  return SummarizeExportAt(set, library, name, found->second, hops, mode);
}

CodeVerdict VerdictOf(const FunctionSummary& summary) {
  CodeVerdict verdict;
  if (summary.unknown != CodeUnknown::None) {
    verdict.unknown = summary.unknown;
    verdict.detail = summary.detail;
    return verdict;
  }
  if (summary.pops.empty()) {
    verdict.unknown = CodeUnknown::NoReturn;
    verdict.detail = "no path of it returns";
    return verdict;
  }
  if (summary.pops.size() > 1) {
    verdict.unknown = CodeUnknown::ReturnsDiffer;
    verdict.detail = "its returns pop";
    for (std::size_t i = 0; i < summary.pops.size(); ++i)
      verdict.detail += (i == 0                         ? " "
                         : i + 1 == summary.pops.size() ? " and "
                                                        : ", ") +
                        std::to_string(summary.pops[i]);
    verdict.detail += " bytes";
    return verdict;
  }
  const std::uint32_t pops = summary.pops[0];
  if (pops % 4 != 0) {
    verdict.unknown = CodeUnknown::ReturnsDiffer;
    verdict.detail = "its returns pop " + std::to_string(pops) + " bytes, not a multiple of 4";
    return verdict;
  }
  if (pops > 0) {
    verdict.kind = CodeVerdictKind::Stdcall;
    verdict.stackBytes = pops;
    return verdict;
  }
  if (summary.addressTaken) {
    verdict.unknown = CodeUnknown::ArgumentAddressTaken;
    verdict.detail = "it takes an argument's address";
    return verdict;
  }
  if (summary.readsLost) {
    verdict.unknown = CodeUnknown::StackOffsetLost;
    verdict.detail = "it reads the stack where its offset from the entry is lost";
    return verdict;
  }
  verdict.kind = summary.highestSlot == 0 ? CodeVerdictKind::NoParameters : CodeVerdictKind::Reads;
  verdict.argumentsRead = summary.highestSlot;
  return verdict;
}

LibraryCode VerdictsOf(LibrarySet& set, CodeLibrary& library) {
  LibraryCode code;
  code.exports = library.exports;
  code.verdicts.reserve(code.exports.names.size());
  for (std::size_t i = 0; i < code.exports.names.size(); ++i) {
    const std::uint32_t address = i < code.exports.addresses.size() ? code.exports.addresses[i] : 0;
    const CodeSection* section = address != 0 ? SectionOf(library.image, address) : nullptr;
    if (address != 0 && !IsForwarderRva(library.image, address) && (section == nullptr || !section->executable)) {
      CodeVerdict data;
      data.kind = CodeVerdictKind::Data;
      code.verdicts.push_back(data);
      continue;
    }
    // What every return pops needs only each callee's own code; what the
    // function reads needs them all.
    const std::string& name = code.exports.names[i];
    const FunctionSummary quick = SummarizeExportAt(set, library, name, address, 0, WalkMode::Quick);
    const bool popsArguments = quick.unknown == CodeUnknown::None && quick.pops.size() == 1 && quick.pops[0] > 0;
    code.verdicts.push_back(VerdictOf(popsArguments
                                          ? quick
                                          : SummarizeExportAt(set, library, name, address, 0, WalkMode::Full)));
  }
  return code;
}

LibraryCode ReadWithDecoder(LibrarySet& set, CodeLibrary& library) {
  if (!OpenDecoder(set.decoder))
    return AllUnknown(library.exports, CodeUnknown::UndecodedCode, "the disassembler cannot be opened");
  LibraryCode code = VerdictsOf(set, library);
  CloseDecoder(set.decoder);
  for (auto& entry : set.libraries) CloseCodeImage(entry.second->image);
  return code;
}

}  // namespace

std::string CodeVerdictText(const CodeVerdict& verdict) {
  switch (verdict.kind) {
    case CodeVerdictKind::Stdcall:
      return "stdcall " + std::to_string(verdict.stackBytes);
    case CodeVerdictKind::NoParameters:
      return "none";
    case CodeVerdictKind::Reads:
      return "reads " + std::to_string(verdict.argumentsRead);
    case CodeVerdictKind::Data:
      return "data";
    case CodeVerdictKind::Unknown:
      break;
  }
  return "unknown: " + verdict.detail;
}

const char* CodeUnknownText(CodeUnknown unknown) {
  switch (unknown) {
    case CodeUnknown::None:
      return "none";
    case CodeUnknown::ReturnsDiffer:
      return "returns that differ";
    case CodeUnknown::NoReturn:
      return "no return";
    case CodeUnknown::IndirectJump:
      return "an indirect jump";
    case CodeUnknown::InstructionBound:
      return "too many instructions";
    case CodeUnknown::LibraryNotFound:
      return "a library not found";
    case CodeUnknown::TooDeep:
      return "too many forwarders";
    case CodeUnknown::OutsideTheFile:
      return "code outside the file";
    case CodeUnknown::UndecodedCode:
      return "bytes that are no instruction";
    case CodeUnknown::ArgumentAddressTaken:
      return "an argument's address taken";
    case CodeUnknown::StackOffsetLost:
      return "the stack offset lost";
    case CodeUnknown::NotAnExport:
      return "no such export";
  }
  return "unknown";
}

LibraryCode ReadLibraryCode(const std::string& path) {
  LibrarySet set;
  // Kept under its own name, so that a thunk or forwarder naming it finds it.
  const std::string folder = FolderOfPath(path);
  const std::string key = folder + '\n' + Lowered(path.substr(path.find_last_of("/\\") + 1));
  CodeLibrary& library = *set.libraries.emplace(key, std::make_unique<CodeLibrary>()).first->second;
  library.path = path;
  library.folder = folder;
  library.found = LoadLibrary(library);
  if (library.exports.status != ExportReadStatus::Ok || !library.found) {
    const bool importLibrary = library.image.opened && StartsAsArchive(FileImageSource(library.image.file));
    CloseCodeImage(library.image);
    LibraryCode code = AllUnknown(library.exports, CodeUnknown::OutsideTheFile,
                                  library.image.problem.empty() ? "the library cannot be read" : library.image.problem);
    code.importLibrary = importLibrary;
    return code;
  }
  return ReadWithDecoder(set, library);
}

LibraryCode ReadLibraryCodeFromMemory(const std::uint8_t* data, std::uint64_t size) {
  LibrarySet set;
  set.inMemory = true;
  CodeLibrary& library = *set.libraries.emplace(std::string("\n"), std::make_unique<CodeLibrary>()).first->second;
  library.exports = ReadExportNameListWithAddressesFromMemory(data, size);
  if (!OpenCodeImageInMemory(data, size, library.image))
    return AllUnknown(library.exports, CodeUnknown::OutsideTheFile, library.image.problem);
  ReadCodeSections(library.image);
  IndexExports(library);
  library.found = true;
  return ReadWithDecoder(set, library);
}
