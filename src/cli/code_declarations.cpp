/*
 * Turns the verdict on an export's code into a parameter count and a signature, weighs that
 * against the header's prototype, and words the notes and summaries about it. TypeFromCode decides
 * for one export, and TypeUpdateFromCode applies that decision to a whole library, changing the
 * caller's signatures and set of non-functions. Both the weighing and the decoration note keep two
 * questions apart: how many parameters the code suggests, and how many bytes it pops. Code that
 * only reads arguments answers the first with its reads and the second with zero.
 */
#include "code_declarations.h"

#include <map>

#include "messages.h"
#include "prototype_typing.h"
#include "undecorate.h"

namespace {

std::string DeclaredFromCode(std::uint32_t count) { return "declared from its code with " + CountedParameters(count); }

}  // namespace

// On false `count` is left as it was, so callers must look at the result before using it. Popping
// 12 bytes gives 12 / 4 = 3.
bool CodeParameterCount(const CodeVerdict& verdict, std::uint32_t& count) {
  switch (verdict.kind) {
    case CodeVerdictKind::Stdcall:
      count = static_cast<std::uint32_t>(verdict.stackBytes / StackSlotBytes);
      return true;
    case CodeVerdictKind::NoParameters:
      count = 0;
      return true;
    case CodeVerdictKind::Reads:
      count = verdict.argumentsRead;
      return true;
    case CodeVerdictKind::Data:
    case CodeVerdictKind::Unknown:
      break;
  }
  return false;
}

// Reads gives 0 here even though it yields a count: its arguments stay on the stack for the caller
// to remove.
std::uint32_t PoppedBytes(const CodeVerdict& verdict) {
  return verdict.kind == CodeVerdictKind::Stdcall ? verdict.stackBytes : 0;
}

DeclarationSignature CodeSignature(std::uint32_t count) { return IntegerSignature(count); }

// The callers in this file ask only after CodeParameterCount succeeded, so they never get the
// closing fallback text.
std::string WhatTheCodeTakes(const CodeVerdict& verdict) {
  switch (verdict.kind) {
    case CodeVerdictKind::Stdcall:
      return "its code takes " + std::to_string(verdict.stackBytes) + " bytes off the stack";
    case CodeVerdictKind::NoParameters:
      return "its code takes nothing off the stack and reads no argument";
    case CodeVerdictKind::Reads:
      return "its code takes nothing off the stack and reads " + std::to_string(verdict.argumentsRead) +
             (verdict.argumentsRead == 1 ? " argument" : " arguments");
    case CodeVerdictKind::Data:
    case CodeVerdictKind::Unknown:
      break;
  }
  return "its code does not say what it takes off the stack";
}

CodeTyping TypeFromCode(const std::string& library, const std::string& exportName, const CodeVerdict& verdict,
                        const RunHeader& header, const ExportTyping& typing) {
  CodeTyping result;
  // Data is settled before the header is looked at, so even an export with a typed prototype ends
  // up without a signature.
  if (verdict.kind == CodeVerdictKind::Data) {
    result.source = SignatureSource::Data;
    return result;
  }
  const bool typed = header.given && typing.match == HeaderMatch::Typed;
  std::uint32_t count = 0;
  // With no count there is nothing to hold against the prototype, so a typed one stands
  // unchallenged.
  if (!CodeParameterCount(verdict, count)) {
    result.source = typed ? SignatureSource::Header : SignatureSource::Default;
    return result;
  }
  // The code's answer is filled in first and gives way below if the prototype fits. The signature
  // stays set even then, so callers must go by `source`.
  result.source = SignatureSource::Code;
  result.signature = CodeSignature(count);
  if (!typed) return result;
  // Uses at(), which throws for an absent name: a Typed match must carry a functionName that the
  // header's index holds.
  const CPrototype& prototype = header.functions.prototypes[header.functions.byName.at(typing.functionName)];
  const std::uint32_t prototypeBytes = typing.declaration.stackBytes;
  const bool stdcall = prototype.convention == CallingConvention::Stdcall;
  // A stdcall prototype pops its parameters' bytes, a cdecl one nothing.
  const bool fits = PoppedBytes(verdict) == (stdcall ? prototypeBytes : 0);
  // A stdcall prototype of 8 bytes fits code that pops 8, but not code that pops 12 or nothing. A
  // cdecl prototype fits whenever the code pops nothing, however many arguments it reads.
  if (fits) {
    result.source = SignatureSource::Header;
    return result;
  }
  const std::string size = std::to_string(prototypeBytes) + " bytes of parameters";
  result.note = library + ": " + Quoted(exportName) + ": " + header.path + " declares it " +
                (stdcall ? "stdcall with " + size : "cdecl (the caller takes its " + size + " off the stack)") + "; " +
                WhatTheCodeTakes(verdict) + ": " + DeclaredFromCode(count);
  return result;
}

UpdateFromCode TypeUpdateFromCode(const std::string& library, const LibraryCode& code, const RunHeader& header,
                                  const LibraryTyping& typing, TypedSignatures& typed,
                                  std::unordered_set<std::string>& notFunctions) {
  // Used for rows past the end of typing.exports, which is empty without a header. It is static so
  // that the reference taken in the loop stays valid.
  static const ExportTyping noHeader;
  UpdateFromCode update;
  std::unordered_set<std::string> done;
  const std::vector<std::string>& names = code.exports.names;
  for (std::size_t row = 0; row < names.size() && row < code.verdicts.size(); ++row) {
    const std::string& name = names[row];
    // The results are keyed by name, so a later row of the same name would overwrite what the
    // first one gave.
    if (!done.insert(name).second) continue;
    const ExportTyping& exportTyping = row < typing.exports.size() ? typing.exports[row] : noHeader;
    CodeTyping weighed = TypeFromCode(library, name, code.verdicts[row], header, exportTyping);
    switch (weighed.source) {
      case SignatureSource::Data:
        // Any signature the header gave has to go too, or the export would count as both typed and
        // not a function.
        typed.erase(name);
        notFunctions.insert(name);
        update.data.insert(name);
        break;
      case SignatureSource::Code:
        // Replaces a header signature that the code contradicts, or adds one where there was none.
        typed.insert_or_assign(name, std::move(weighed.signature));
        update.counted.insert(name);
        if (!weighed.note.empty()) update.notes.emplace(name, std::move(weighed.note));
        break;
      // `typed` already holds the header's signature if there is one, so there is nothing to
      // change.
      case SignatureSource::Header:
      case SignatureSource::Default:
        break;
    }
  }
  return update;
}

std::string DecorationNote(const std::string& library, const std::string& exportName, std::uint32_t decorationBytes,
                           const CodeVerdict& verdict) {
  std::uint32_t count = 0;
  // Compares popped bytes, not counts. A decoration of 8 bytes against code that reads 2 arguments
  // and pops nothing is still noted, since 0 != 8, although both suggest 2 parameters.
  if (!CodeParameterCount(verdict, count) || PoppedBytes(verdict) == decorationBytes) return {};
  return library + ": " + Quoted(exportName) + ": its decoration says " + std::to_string(decorationBytes) +
         " bytes of parameters; " + WhatTheCodeTakes(verdict) + ": " + DeclaredFromCode(count);
}

std::string DataNote(const std::string& library, const std::string& exportName, bool leftOut) {
  return DataExportNote(library, exportName, leftOut, DataReason);
}

// Counts every verdict, so a name exported twice counts twice here, unlike in TypeUpdateFromCode.
std::string CodeSummary(const std::string& library, const LibraryCode& code) {
  std::size_t stdcall = 0, none = 0, reads = 0, data = 0, unknown = 0;
  std::map<CodeUnknown, std::size_t> reasons;  // in the order of their kinds
  for (const CodeVerdict& verdict : code.verdicts) {
    switch (verdict.kind) {
      case CodeVerdictKind::Stdcall:
        ++stdcall;
        break;
      case CodeVerdictKind::NoParameters:
        ++none;
        break;
      case CodeVerdictKind::Reads:
        ++reads;
        break;
      case CodeVerdictKind::Data:
        ++data;
        break;
      case CodeVerdictKind::Unknown:
        ++unknown;
        ++reasons[verdict.unknown];
        break;
    }
  }
  std::string summary = library + ": the code of its " + std::to_string(code.verdicts.size()) +
                        " exports: " + std::to_string(stdcall) + " stdcall, " + std::to_string(none) + " none, " +
                        std::to_string(reads) + " reads, " + std::to_string(data) + " data, " +
                        std::to_string(unknown) + " unknown";
  // Reasons are recorded only for unknown verdicts, so without any the summary ends with no
  // parentheses.
  if (reasons.empty()) return summary;
  summary += " (";
  bool first = true;
  for (const auto& [reason, count] : reasons) {
    if (!first) summary += ", ";
    first = false;
    summary += std::string(CodeUnknownText(reason)) + ": " + std::to_string(count);
  }
  return summary + ")";
}

std::string DeclaredParameters(std::uint32_t count) {
  return "declares " + CountedParameters(count) + " (" + std::to_string(count * StackSlotBytes) + " bytes)";
}

// Writes only when it returns true; for a library that is not an import library it stays silent.
bool TellNoCodeInImportLibrary(const std::string& library, const LibraryCode& code, std::FILE* err) {
  if (!code.importLibrary) return false;
  Fail(err, library + ": an import library holds no code: --from-code reads the DLL itself");
  return true;
}
