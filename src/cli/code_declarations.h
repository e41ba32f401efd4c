// --from-code: what a library's own machine code gives each export's
// declaration, weighed against its stdcall decoration and the header's
// prototype, and what the run says about it. The code counts slots of 4
// bytes: a return that pops N bytes takes N / 4 integer parameters. Code that
// pops nothing may be cdecl with any count; what it reads is the least it
// takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "code_verdict.h"
#include "declaration_signature.h"
#include "header_types.h"

// The number of parameters the code gives: N / 4 for stdcall N, 0 for none, K
// for reads K; false for data and unknown, which give none.
bool CodeParameterCount(const CodeVerdict& verdict, std::uint32_t& count);

// How many bytes the code's returns take off the stack: 0 unless stdcall.
std::uint32_t PoppedBytes(const CodeVerdict& verdict);

// The signature of a line declared from the code: integer return, Int1% to
// IntK%.
DeclarationSignature CodeSignature(std::uint32_t count);

// Where an export's line takes its signature from.
enum class SignatureSource {
  Default,  // the default line (or the undecorated one): the code does not say
  Header,   // the header's prototype, which the code does not contradict
  Code,     // the code's count
  Data,     // none: the export is data, and gets no line
};

struct CodeTyping {
  SignatureSource source = SignatureSource::Default;
  DeclarationSignature signature;  // Code
  std::string note;                // the header and the code disagree: "LIB: "NAME": ..."
};

// What the line of export `exportName`, whose code gives `verdict` and which
// the header gives `typing` (HeaderMatch::NotDeclared without a header),
// takes. A typed prototype stands when its stack size is what the code pops,
// when the code pops nothing and it is cdecl, or when the code does not say.
CodeTyping TypeFromCode(const std::string& library, const std::string& exportName, const CodeVerdict& verdict,
                        const RunHeader& header, const ExportTyping& typing);

// What the code gives the lines of an update, by export name.
struct UpdateFromCode {
  std::unordered_set<std::string> counted;             // exports whose lines take the code's count
  std::unordered_set<std::string> data;                // exports whose code is data
  std::unordered_map<std::string, std::string> notes;  // where the header and the code disagree
};

// For each of the library's exports (the first of a name), as TypeFromCode
// weighs it: puts the code's signature in `typed` where it gives the count,
// takes out of `typed` an export that is data and adds it to `notFunctions`.
// `typing` is what the header gives each export (empty without a header).
UpdateFromCode TypeUpdateFromCode(const std::string& library, const LibraryCode& code, const RunHeader& header,
                                  const LibraryTyping& typing, TypedSignatures& typed,
                                  std::unordered_set<std::string>& notFunctions);

// The note for a decorated export whose decoration @`decorationBytes`
// disagrees with the bytes its code pops; empty when they agree, or when the
// code does not say.
std::string DecorationNote(const std::string& library, const std::string& exportName, std::uint32_t decorationBytes,
                           const CodeVerdict& verdict);

// Why an export whose code is data gets no line (`leftOut`) or keeps the
// line a user gave it.
std::string DataNote(const std::string& library, const std::string& exportName, bool leftOut);
// The reason an update gives for not adding such an export.
inline constexpr const char* DataReason = "its address is in no executable section: it is data, not a function";

// The last word of a run with --from-code: how many of the library's exports
// got each verdict, and why the code of the unknown ones does not say.
std::string CodeSummary(const std::string& library, const LibraryCode& code);

// "declares 2 parameters (8 bytes)", "declares 1 parameter (4 bytes)".
std::string DeclaredParameters(std::uint32_t count);

// "its code takes 12 bytes off the stack", "its code takes nothing off the
// stack and reads 2 arguments", ...
std::string WhatTheCodeTakes(const CodeVerdict& verdict);

// Says, when the code read of `library` found an import library, that
// --from-code has no code to read in it, and whether it did.
bool TellNoCodeInImportLibrary(const std::string& library, const LibraryCode& code, std::FILE* err);
