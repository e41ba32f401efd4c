// What a library's own machine code says of each named export's parameters:
// how many bytes its returns take off the stack, and which of the caller's
// argument slots it reads. The code is read from the file and decoded; nothing
// is loaded and nothing runs. Forwarders and import thunks are followed into
// the libraries in the same folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "export_reader.h"

enum class CodeVerdictKind {
  Stdcall,       // every return pops the same stackBytes > 0, a multiple of 4
  NoParameters,  // pops nothing, and reads no argument nor takes one's address
  Reads,         // pops nothing; argumentsRead is the highest argument slot read
  Data,          // the export's address is in no executable section
  Unknown,       // the code does not say: `unknown` and `detail` tell why
};

// Why the code does not say, one kind per reason the end-of-run count groups.
enum class CodeUnknown {
  None,
  ReturnsDiffer,         // two returns pop different sizes
  NoReturn,              // no path returns (a stub that never comes back)
  IndirectJump,          // a jump through a register or memory that is no table or import
  InstructionBound,      // the walk met the bound of instructions before its end
  LibraryNotFound,       // a forwarder or thunk into a library not beside this one
  TooDeep,               // forwarders and thunks chained further than followed
  OutsideTheFile,        // the code runs off its section or the file
  UndecodedCode,         // bytes that do not decode as an instruction
  ArgumentAddressTaken,  // an argument's address is taken (variadic, typically)
  StackOffsetLost,       // the stack pointer's offset from the entry cannot be followed
  NotAnExport,           // a forwarder names an export its library does not have
};

struct CodeVerdict {
  CodeVerdictKind kind = CodeVerdictKind::Unknown;
  std::uint32_t stackBytes = 0;     // Stdcall
  std::uint32_t argumentsRead = 0;  // Reads: K >= 1
  CodeUnknown unknown = CodeUnknown::None;
  std::string detail;  // Unknown: the reason in full, as "returns pop 8 and 12 bytes"
};

// "stdcall 8", "none", "reads 3", "data", "unknown: REASON".
std::string CodeVerdictText(const CodeVerdict& verdict);

// The short name of an unknown kind, as the end-of-run count groups them:
// "returns that differ", "no return", ...
const char* CodeUnknownText(CodeUnknown unknown);

struct LibraryCode {
  // The names and their addresses, as ReadExportNameListWithAddresses reads
  // them; status says why there are none.
  ExportReadResult exports;
  std::vector<CodeVerdict> verdicts;  // one per exports.names
  // The file is an import library ("!<arch>\n"), which holds no code.
  bool importLibrary = false;
};

// Reads the library at `path` and the verdict of each of its named exports.
LibraryCode ReadLibraryCode(const std::string& path);

// The same over an image in memory (fuzzing, tests); forwarders and import
// thunks, which lead to other files, are unknown.
LibraryCode ReadLibraryCodeFromMemory(const std::uint8_t* data, std::uint64_t size);
