// Feeds a declarations file and a library's export names (decls_fuzz_input.h)
// to the reader, the update and the check as quarv-decls runs them, and
// aborts, naming the property, when what they give breaks one that holds
// for any file:
// - a file the update takes does not look like UTF-16 and holds no NUL
//   byte, at most one header and no declaration before it; one whose header
//   names another library, which the update takes only to move it
//   (Retarget), fails the check for that;
// - the check fails a file with lines it cannot read, naming each;
// - a library that exports none of the exports the file declares, which the
//   update refuses, fails the check on every declaration;
// - each update, without and with adding new exports, keeps in their order
//   and byte for byte, apart from their line ends, every line that is not a
//   declaration and every declaration whose export the names hold; a moved
//   header names the library instead, and a typed untyped line changes only
//   its signature, to the header's; blank lines alone are a fresh file;
// - the only lines it leaves out are declarations of exports the names do
//   not hold, it lists each of them, and the check names the same lines;
// - after the kept lines come only added ones, with add-new only: each a
//   declaration of an export the file did not declare, none twice;
// - every export the output does not declare is listed as undeclared,
//   unless it is a decorated twin whose plain export the output declares;
// - the output keeps a byte order mark, ends every line with CR LF, holds
//   one header, naming the library, before every declaration, and is a file
//   the update takes;
// - a second update of the output with the same names changes nothing;
// - a file the check passes still passes after an update that adds new
//   exports, and an update of a file with no declared name twice declares
//   none twice (ASCII letters in any case);
// - lines added with the prefix the file's declarations share leave it the
//   one they share.
// A broken property prints which one and aborts.
#include "decls_file_fuzz.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ascii_case.h"
#include "decls_fuzz_input.h"
#include "decls_reader.h"
#include "decls_update.h"
#include "path_rules.h"
#include "undecorate.h"

namespace {

[[noreturn]] void Fail(const char* property) {
  std::fprintf(stderr, "declarations file property broken: %s\n", property);
  std::abort();
}

// One run's library, names and options, as the input's choices make them.
struct FuzzRun {
  std::string libraryPath;
  bool retarget = false;
  std::vector<std::string> names;
  std::vector<std::uint32_t> addresses;
  DeclsUpdateOptions showOnly;  // lists what is undeclared, adds nothing
  DeclsUpdateOptions addNew;
};

// A made-up address per function: a decorated name and its plain form share
// one, so that undecorating finds twins.
std::uint32_t AddressOf(std::string_view name) {
  if (name.starts_with('_')) name.remove_prefix(1);
  if (const std::size_t at = name.rfind('@'); at != std::string_view::npos && at > 0) name = name.substr(0, at);
  std::uint32_t hash = 2166136261u;
  for (char byte : name) hash = (hash ^ static_cast<std::uint8_t>(byte)) * 16777619u;
  return 0x1000 + hash % 61;
}

FuzzRun RunFor(const DeclsFuzzInput& input, const DeclsFile& file) {
  FuzzRun run;
  run.libraryPath = DeclsFuzzLibraries[input.choices & LibraryChoiceBits];
  run.retarget = (input.choices & Retarget) != 0;
  run.names = input.exportNames;
  if (input.choices & ExportsWhatIsDeclared)
    for (const DeclsLine& line : file.lines)
      if (line.kind == DeclsLineKind::Declaration) run.names.push_back(line.exportName);
  if (input.choices & AddressesKnown)
    for (const std::string& name : run.names) run.addresses.push_back(name.empty() ? 0 : AddressOf(name));
  TypedSignatures typed;
  if (input.choices & Typed) {
    // What a header may give: parameters of its own, or none.
    for (std::size_t row = 0; row < run.names.size(); ++row) {
      if (run.names[row].empty() || row % 3 == 0) continue;
      typed.try_emplace(run.names[row],
                        row % 3 == 1 ? DeclarationSignature{"$", "text$,size%"} : DeclarationSignature{"%", ""});
    }
  }
  run.showOnly.typed = typed;
  run.addNew.typed = typed;
  run.addNew.addNew = true;
  run.addNew.undecorate = (input.choices & Undecorate) != 0;
  // As quarv-decls without --prefix: the prefix the file's lines share, or
  // the default; otherwise as with an empty --prefix.
  if ((input.choices & WithPrefix) && !SharedPrefixOf(file, run.addNew.prefix))
    run.addNew.prefix = DeriveDefaultPrefix(DeriveLibraryBaseName(run.libraryPath));
  return run;
}

bool EndsEveryLineWithCrLf(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return text.ends_with("\r\n");
}

std::unordered_set<std::string_view> NonEmpty(const std::vector<std::string>& names) {
  std::unordered_set<std::string_view> set;
  for (const std::string& name : names)
    if (!name.empty()) set.insert(name);
  return set;
}

std::unordered_set<std::string_view> DeclaredExports(const DeclsFile& file) {
  std::unordered_set<std::string_view> declared;
  for (const DeclsLine& line : file.lines)
    if (line.kind == DeclsLineKind::Declaration) declared.insert(line.exportName);
  return declared;
}

bool DeclaresANameTwice(const DeclsFile& file) {
  std::unordered_set<std::string> names;
  for (const DeclsLine& line : file.lines)
    if (line.kind == DeclsLineKind::Declaration && !names.insert(AsciiLowered(line.declaredName)).second) return true;
  return false;
}

// The header's signature for a declaration of the file that has none of its
// own, if the header gives one.
const DeclarationSignature* TypingOf(const DeclsLine& line, const TypedSignatures& typed) {
  if (line.kind != DeclsLineKind::Declaration || !IsUntypedSignature(SignatureOf(line))) return nullptr;
  const auto signature = typed.find(line.exportName);
  return signature == typed.end() ? nullptr : &signature->second;
}

// Line `kept` of the output is line `was` of the file with `signature`: no
// other byte differs.
bool IsTypedFrom(const DeclsLine& kept, const DeclsLine& was, const DeclarationSignature& signature) {
  return kept.kind == DeclsLineKind::Declaration &&
         SignatureOf(kept) == signature.returnSuffix + "(" + signature.parameterList + ")" &&
         kept.exportName == was.exportName &&
         std::string_view(kept.text).substr(0, kept.signatureAt) ==
             std::string_view(was.text).substr(0, was.signatureAt) &&
         std::string_view(kept.text).substr(kept.signatureEnd) == std::string_view(was.text).substr(was.signatureEnd);
}

// The output's form, which every update gives whatever the file was.
void CheckOutputForm(const DeclsFile& file, const DeclsUpdate& update, const DeclsFile& output, const FuzzRun& run) {
  if (output.byteOrderMark != file.byteOrderMark) Fail("a byte order mark stays, and none is added");
  const std::string_view text = std::string_view(update.text).substr(output.byteOrderMark ? ByteOrderMark.size() : 0);
  if (!EndsEveryLineWithCrLf(text)) Fail("every line of the output ends with CR LF");
  if (output.holdsNul) Fail("the output holds no NUL byte");
  if (JudgeDeclarationsFile(output).refusal != DeclsRefusal::None || HeaderNamesAnotherLibrary(output, run.libraryPath))
    Fail("the output is a file the update takes");
  const std::size_t header = HeaderLineIndex(output);
  if (header == output.lines.size()) Fail("the output has a header");
  for (std::size_t i = 0; i < header; ++i)
    if (output.lines[i].kind == DeclsLineKind::Declaration) Fail("the header comes before every declaration");
}

// The lines of the file that an update keeps come out in their order, and
// the lines after them are the ones it adds.
void CheckKeptAndAdded(const DeclsFile& file, const DeclsUpdate& update, const DeclsFile& output, const FuzzRun& run,
                       const DeclsUpdateOptions& options) {
  const std::unordered_set<std::string_view> exported = NonEmpty(run.names);
  const bool fresh = HoldsOnlyBlankLines(file);
  const bool hasHeader = HeaderLineIndex(file) < file.lines.size();
  std::size_t at = 0;  // the output line the next kept line must be
  if (fresh || !hasHeader) {
    if (output.lines.empty() || output.lines[0].kind != DeclsLineKind::Header)
      Fail("a file without a header gets one first");
    at = 1;
  }
  std::vector<std::size_t> gone;
  for (std::size_t i = 0; i < file.lines.size() && !fresh; ++i) {
    const DeclsLine& line = file.lines[i];
    if (line.kind == DeclsLineKind::Declaration && exported.count(line.exportName) == 0) {
      gone.push_back(i);
      continue;
    }
    if (at == output.lines.size()) Fail("every line whose export is there comes out");
    const DeclsLine& kept = output.lines[at++];
    if (line.kind == DeclsLineKind::Header && HeaderNamesAnotherLibrary(file, run.libraryPath)) {
      if (kept.kind != DeclsLineKind::Header || !HeaderNamesLibrary(kept.libraryFile, run.libraryPath))
        Fail("a header naming another library is moved to this one, in its place");
    } else if (const DeclarationSignature* signature = TypingOf(line, options.typed)) {
      if (!IsTypedFrom(kept, line, *signature)) Fail("an untyped line the header types changes only its signature");
    } else if (kept.text != line.text) {
      Fail("every line whose export is there comes out byte for byte, in its place");
    }
  }
  if (update.removedLines != gone) Fail("exactly the lines whose export is gone are left out, and each is listed");

  const std::unordered_set<std::string_view> declared = DeclaredExports(file);
  std::unordered_set<std::string_view> added;
  for (; at < output.lines.size(); ++at) {
    const DeclsLine& line = output.lines[at];
    if (!options.addNew) Fail("an update that only lists adds no line");
    if (line.kind != DeclsLineKind::Declaration) Fail("an added line is a declaration");
    if (exported.count(line.exportName) == 0 || declared.count(line.exportName) != 0)
      Fail("an added line declares an export the file did not declare");
    if (!added.insert(line.exportName).second) Fail("no export is added twice");
  }
}

// Nothing of the library goes unsaid: an export the output does not declare
// is listed, or is a decorated twin of one it does.
void CheckUndeclaredListed(const DeclsUpdate& update, const DeclsFile& output, const FuzzRun& run,
                           const DeclsUpdateOptions& options) {
  const std::unordered_set<std::string_view> declared = DeclaredExports(output);
  std::unordered_set<std::string_view> listed;
  for (const UndeclaredExport& entry : update.undeclared) listed.insert(entry.exportName);
  std::vector<UndecoratedDeclaration> undecorated;
  if (options.undecorate) undecorated = UndecorateExports(run.names, run.addresses, options.prefix);
  for (std::size_t row = 0; row < run.names.size(); ++row) {
    const std::string& name = run.names[row];
    if (name.empty() || declared.count(name) != 0 || listed.count(name) != 0) continue;
    if (!undecorated.empty() && undecorated[row].leftOut && declared.count(run.names[undecorated[row].twin]) != 0)
      continue;
    Fail("every export the output does not declare is listed as undeclared");
  }
}

// Whether a declaration counts for the prefix the file's lines share: its
// declared name ends with its export name.
bool CountsForPrefix(const DeclsLine& line) {
  return line.kind == DeclsLineKind::Declaration && !line.exportName.empty() &&
         std::string_view(line.declaredName).ends_with(line.exportName);
}

// Lines added with the prefix the file's lines share keep it theirs: the
// output's lines share it too, or none of them counts any more.
void CheckSharedPrefixKept(const DeclsFile& file, const DeclsFile& output, const DeclsUpdateOptions& options) {
  std::string shared;
  if (!SharedPrefixOf(file, shared) || shared != options.prefix) return;
  std::string after;
  const bool stillShared = SharedPrefixOf(output, after);
  if (stillShared ? after != shared : std::any_of(output.lines.begin(), output.lines.end(), CountsForPrefix))
    Fail("lines added with the prefix the file's lines share leave it the one they share");
}

void CheckUpdate(const DeclsFile& file, const DeclsCheck& check, const FuzzRun& run,
                 const DeclsUpdateOptions& options) {
  const DeclsUpdate update = UpdateDeclarations(file, run.libraryPath, run.names, run.addresses, options);
  const DeclsFile output = ReadDeclarationsText(update.text);
  CheckOutputForm(file, update, output, run);
  CheckKeptAndAdded(file, update, output, run, options);
  CheckUndeclaredListed(update, output, run, options);
  if (check.missingLines != update.removedLines) Fail("the check names the lines the update removes");

  const DeclsUpdate again = UpdateDeclarations(output, run.libraryPath, run.names, run.addresses, options);
  if (again.text != update.text || !again.removedLines.empty() || !again.typedLines.empty() || again.headerChanged)
    Fail("a second update with the same names changes nothing");

  if (!options.addNew) return;
  if (CheckPassed(check) && !CheckPassed(CheckDeclarations(output, run.libraryPath, run.names)))
    Fail("a file the check passes still passes after an update that adds new exports");
  if (!DeclaresANameTwice(file) && DeclaresANameTwice(output)) Fail("an update declares no name twice");
  CheckSharedPrefixKept(file, output, options);
}

}  // namespace

void CheckDeclarationsFileOn(const std::uint8_t* data, std::uint64_t size) {
  const DeclsFuzzInput input = SplitDeclsFuzzInput(data, size);
  const DeclsFile file = ReadDeclarationsText(input.declarationsFile);
  const FuzzRun run = RunFor(input, file);
  // The check refuses what the update refuses: both take a file only when
  // this verdict does.
  if (JudgeDeclarationsFile(file).refusal != DeclsRefusal::None) return;
  if (LooksLikeUtf16(input.declarationsFile)) Fail("no file that looks like UTF-16 is taken");
  if (file.holdsNul) Fail("no file with a NUL byte is taken");
  const bool hasHeader = HeaderLineIndex(file) < file.lines.size();
  std::size_t headers = 0;
  for (const DeclsLine& line : file.lines) {
    if (line.kind == DeclsLineKind::Header) ++headers;
    if (line.kind == DeclsLineKind::Declaration && headers == 0 && hasHeader)
      Fail("no file with a declaration before its header is taken");
  }
  if (headers > 1) Fail("no file with two headers is taken");

  const DeclsCheck check = CheckDeclarations(file, run.libraryPath, run.names);
  std::vector<std::size_t> unreadable, declarations;
  for (std::size_t i = 0; i < file.lines.size(); ++i) {
    if (file.lines[i].kind == DeclsLineKind::Unreadable) unreadable.push_back(i);
    if (file.lines[i].kind == DeclsLineKind::Declaration) declarations.push_back(i);
  }
  if (check.unreadableLines != unreadable || (!unreadable.empty() && CheckPassed(check)))
    Fail("the check fails a file with lines it cannot read, naming each");
  if (HeaderNamesAnotherLibrary(file, run.libraryPath)) {
    if (check.headerMatches || CheckPassed(check)) Fail("a header naming another library fails the check");
    if (!run.retarget) return;
  }
  if (ExportsNoneDeclared(FindDeclaredExports(file, run.names))) {
    if (check.missingLines != declarations || CheckPassed(check))
      Fail("a library that exports none of the declared exports fails the check on every declaration");
    return;
  }
  CheckUpdate(file, check, run, run.showOnly);
  CheckUpdate(file, check, run, run.addNew);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CheckDeclarationsFileOn(data, size);
  return 0;
}
