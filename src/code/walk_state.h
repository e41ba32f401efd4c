// What the walk of one function keeps as it goes: the values it follows in
// the registers and the frame along each path, the paths still to walk, and
// the summary it fills. And the procedures its files share: code_walk.cpp
// walks the paths, walk_decoder.cpp decodes, walk_registers.cpp follows what
// each plain instruction does, walk_stack.cpp the places in the stack and
// the argument slots, walk_jumps.cpp the jumps, walk_calls.cpp the calls.
#pragma once

#include <capstone/capstone.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "code_image.h"
#include "code_verdict.h"
#include "code_walk.h"
#include "hex_text.h"
#include "x86_registers.h"

constexpr std::uint32_t kMostTableEntries = 4096;

// Aligned is an offset from where `and esp, -N` left esp: inside the
// function's own frame, at a distance from the arguments that only the
// pointer it kept before realigning knows.
enum class ValueKind { Unknown, Stack, Aligned, Constant };

// What a register holds: an offset from the entry's esp (or from the
// realigned esp), a constant, or something else.
struct RegisterValue {
  ValueKind kind = ValueKind::Unknown;
  std::int64_t value = 0;
};

constexpr std::size_t kMostSpills = 8;

// A pointer into the stack that the function saved in its own frame (the
// pointer to the arguments kept across a realignment), where it lies.
struct Spill {
  RegisterValue at;
  RegisterValue value;
};

struct PathState {
  RegisterValue regs[kGprCount];
  Spill spills[kMostSpills];
  std::size_t spillCount = 0;
  // The last compare of a register with a constant, which bounds a table.
  int comparedRegister = kNotGpr;
  std::uint32_t tableEntries = 0;
  // Or of a place in memory, which a register is loaded from before the jump.
  bool comparedMemory = false;
  x86_op_mem comparedPlace{};
  // A register loaded from a table (mov r, [index*4 + table]).
  int tableRegister = kNotGpr;
  std::uint32_t tableAddress = 0;
  // What eax, ecx and edx held before the last call: a stack probe, which
  // `sub esp, eax` follows, keeps them all.
  RegisterValue beforeCall[3];
  bool justCalled = false;
  // Bytes pushed since the last call or stack adjustment, saved registers
  // of the prologue not counted: what an indirect callee may pop.
  std::uint32_t pushedSinceCall = 0;
  bool inPrologue = true;
};

struct PendingPath {
  std::uint32_t rva;
  PathState state;
};

struct Walk {
  WalkContext& context;
  std::uint32_t entry;
  FunctionSummary& summary;
  std::vector<PendingPath> pending;
  std::unordered_set<std::uint32_t> visited;
  std::size_t instructions = 0;
  cs_insn* lookahead = nullptr;  // for a look at the instruction after a call
};

// code_walk.cpp: the walk's record.

// Keeps the first reason the walk cannot say; always false.
bool Fail(Walk& walk, CodeUnknown unknown, const std::string& detail);
void AddPop(FunctionSummary& summary, std::uint32_t bytes);
// Queues the path from `rva` with `state` unless `rva` was walked already.
void Queue(Walk& walk, std::uint32_t rva, const PathState& state);
bool RvaOfAddress(const Walk& walk, std::uint64_t address, std::uint32_t& rva);

// walk_decoder.cpp: the instruction at an RVA.

enum class Decoding {
  Decoded,
  NoCode,         // the RVA is in no executable section
  RunsOff,        // the bytes that are left in the section end inside an instruction
  NoInstruction,  // the bytes are no instruction
};
// Decodes the instruction at `rva` into `insn`; `code` and `available` are
// the section's bytes from there to its end.
Decoding DecodeAt(const WalkContext& context, std::uint32_t rva, cs_insn* insn, const std::uint8_t*& code,
                  std::uint64_t& available);

// walk_stack.cpp: places in the stack and the argument slots.

// Notes an access to memory: an argument read, or one whose place is lost.
void NoteMemory(Walk& walk, const PathState& state, const cs_x86_op& op, bool read);
// A register stored outside the frame, or handed to a callee in a
// register: when it points at an argument, that argument's address is taken.
void NoteEscape(Walk& walk, const PathState& state, unsigned reg);
// At a call, a pointer to an argument among the ones being passed takes its
// address.
void NoteArgumentsPassed(Walk& walk, const PathState& state);
// What the function stores at `at`, a place in its frame: a pointer into the
// stack is remembered, anything else ends what was remembered there.
void Store(PathState& state, const RegisterValue& at, const RegisterValue& value);
// The pointer into the stack stored at `at`; Unknown when none is.
RegisterValue Loaded(const PathState& state, const RegisterValue& at);
// The place a memory operand names in the frame, when its base says.
RegisterValue PlaceOf(const PathState& state, const x86_op_mem& mem);

// walk_registers.cpp: the register moves and stack arithmetic the walk
// follows; everything else leaves the registers it writes unknown.
void Follow(Walk& walk, PathState& state, const cs_insn& insn);

// walk_jumps.cpp: a jmp, within the function, into a table, or through an
// import; false when the walk cannot follow it.
bool Jump(Walk& walk, PathState& state, const cs_insn& insn);

// walk_calls.cpp: calls and imports.

// The import whose address-table slot a `[disp]` operand names.
const ImportSlot* ImportThrough(const Walk& walk, const cs_x86_op& op);
FunctionSummary SummaryOfImport(Walk& walk, const ImportSlot& slot, WalkMode mode);
// A call: false when the path ends there.
bool Call(Walk& walk, PathState& state, const cs_insn& insn, std::uint32_t nextRva);
