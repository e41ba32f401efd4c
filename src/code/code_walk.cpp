// The walk of one function.
//
// Decisions:
// - Every path from the entry is followed: both sides of a conditional jump,
//   a direct jmp as part of the same function, each entry of a jump table
//   whose size the `cmp` before it bounds. An instruction reached twice is
//   walked once, with the stack state of the first path that reached it.
// - A path ends at a return, at a trap (int3, ud2, hlt), at a call that does
//   not return (a callee that has no return, an import known never to
//   return, a call whose return address is another export's entry), and at a
//   jmp through an import, which the import's own summary then ends.
// - The stack pointer is followed as an offset from the entry's esp, and so
//   is every register set from it (a frame pointer, a pointer to the
//   arguments kept before realigning the stack). A read through one at or
//   above entry esp + 4 reads an argument. A pointer to an argument takes
//   its address when it is stored outside the frame, lies among the
//   arguments of a call, or points past the first argument to step through
//   them (what a variadic function does); a realigned frame's pointer to
//   the arguments, kept in the frame, does not. Where the offset cannot be
//   followed it is lost, and a read through esp then may be an argument's.
// - In a whole walk a call adds back what the callee pops: a local callee's
//   own summary, an import's through the library it names. An indirect call
//   pops nothing when nothing was pushed for it (its arguments were stored,
//   and a callee that pops them is followed by a `sub esp`); else the offset
//   is lost. A quick walk follows no callee (code_walk.h: WalkMode).
// - Damaged code cannot hang the walk or make it read outside the code it
//   holds: every function has a bound of instructions, every table a bound
//   of entries, every chain of calls a bound of depth.
#include "code_walk.h"

#include <capstone/capstone.h>

#include <algorithm>
#include <cstring>

#include "byte_reader.h"

namespace {

constexpr std::size_t kMostInstructions = 20000;  // per function
constexpr std::uint32_t kMostTableEntries = 4096;
constexpr int kMostCallDepth = 48;
constexpr std::uint32_t kMostArgumentSlots = 64;  // 256 bytes of arguments
constexpr std::size_t kLongestInstruction = 15;
constexpr std::int64_t kLargestProbe = 16 * 1024 * 1024;  // the most locals a stack probe is asked for

// Imports that never come back to their caller.
constexpr const char* kNoReturnImports[] = {
    "ExitProcess",
    "ExitThread",
    "FreeLibraryAndExitThread",
    "RaiseException",
    "RpcRaiseException",
    "RtlRaiseException",
    "RtlExitUserProcess",
    "RtlExitUserThread",
    "FatalExit",
    "FatalAppExitA",
    "FatalAppExitW",
    "abort",
    "exit",
    "_exit",
    "longjmp",
    "_CxxThrowException",
    "_amsg_exit",
    "_invalid_parameter_noinfo_noreturn",
    "__wine_spec_unimplemented_stub",
};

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

enum Gpr { kEax, kEcx, kEdx, kEbx, kEsp, kEbp, kEsi, kEdi, kGprCount, kNotGpr = -1 };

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

int GprOf(unsigned reg) {
  switch (reg) {
    case X86_REG_EAX:
    case X86_REG_AX:
    case X86_REG_AL:
    case X86_REG_AH:
      return kEax;
    case X86_REG_ECX:
    case X86_REG_CX:
    case X86_REG_CL:
    case X86_REG_CH:
      return kEcx;
    case X86_REG_EDX:
    case X86_REG_DX:
    case X86_REG_DL:
    case X86_REG_DH:
      return kEdx;
    case X86_REG_EBX:
    case X86_REG_BX:
    case X86_REG_BL:
    case X86_REG_BH:
      return kEbx;
    case X86_REG_ESP:
    case X86_REG_SP:
    case X86_REG_SPL:
      return kEsp;
    case X86_REG_EBP:
    case X86_REG_BP:
    case X86_REG_BPL:
      return kEbp;
    case X86_REG_ESI:
    case X86_REG_SI:
    case X86_REG_SIL:
      return kEsi;
    case X86_REG_EDI:
    case X86_REG_DI:
    case X86_REG_DIL:
      return kEdi;
    default:
      return kNotGpr;
  }
}

bool IsFullGpr(unsigned reg) {
  return reg == X86_REG_EAX || reg == X86_REG_ECX || reg == X86_REG_EDX || reg == X86_REG_EBX || reg == X86_REG_ESP ||
         reg == X86_REG_EBP || reg == X86_REG_ESI || reg == X86_REG_EDI;
}

struct Walk {
  WalkContext& context;
  std::uint32_t entry;
  FunctionSummary& summary;
  std::vector<PendingPath> pending;
  std::unordered_set<std::uint32_t> visited;
  std::size_t instructions = 0;
  cs_insn* lookahead = nullptr;  // for a look at the instruction after a call
};

bool Fail(Walk& walk, CodeUnknown unknown, const std::string& detail) {
  if (walk.summary.unknown == CodeUnknown::None) {
    walk.summary.unknown = unknown;
    walk.summary.detail = detail;
  }
  return false;
}

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

void AddPop(FunctionSummary& summary, std::uint32_t bytes) {
  if (std::find(summary.pops.begin(), summary.pops.end(), bytes) == summary.pops.end()) summary.pops.push_back(bytes);
}

// The stack offset `op` addresses, when its base holds one and it has no index.
bool StackOffsetOf(const PathState& state, const x86_op_mem& mem, std::int64_t& offset, bool& lost) {
  lost = false;
  const int base = GprOf(mem.base);
  if (base == kNotGpr) return false;
  const RegisterValue& value = state.regs[base];
  if (value.kind == ValueKind::Aligned) return false;  // the function's own frame
  if (value.kind != ValueKind::Stack) {
    lost = base == kEsp;  // esp always points into the stack, wherever
    return false;
  }
  offset = value.value + mem.disp;
  if (mem.index != X86_REG_INVALID) {
    // An indexed access that reaches the arguments reads one we cannot name.
    lost = offset >= 4;
    return false;
  }
  return true;
}

// Notes an access to memory: an argument read, or one whose place is lost.
void NoteMemory(Walk& walk, const PathState& state, const cs_x86_op& op, bool read) {
  if (op.mem.segment != X86_REG_INVALID && op.mem.segment != X86_REG_SS) return;  // fs:[0] and the like
  std::int64_t offset = 0;
  bool lost = false;
  if (!StackOffsetOf(state, op.mem, offset, lost)) {
    if (lost && read) walk.summary.readsLost = true;
    return;
  }
  if (!read || offset < 4) return;
  const std::int64_t end = offset + std::max<std::int64_t>(op.size, 1);
  const std::int64_t slot = (end - 4 + 3) / 4;
  if (slot > kMostArgumentSlots) {
    walk.summary.readsLost = true;
    return;
  }
  walk.summary.highestSlot = std::max(walk.summary.highestSlot, static_cast<std::uint32_t>(slot));
}

// A register stored outside the frame, or handed to a callee in a
// register: when it points at an argument, that argument's address is taken.
void NoteEscape(Walk& walk, const PathState& state, unsigned reg) {
  const int gpr = GprOf(reg);
  if (gpr == kNotGpr || gpr == kEsp) return;
  const RegisterValue& value = state.regs[gpr];
  if (value.kind == ValueKind::Stack && value.value >= 4) walk.summary.addressTaken = true;
}

RegisterValue RegisterIn(const PathState& state, unsigned reg) {
  const int gpr = GprOf(reg);
  return gpr != kNotGpr && IsFullGpr(reg) ? state.regs[gpr] : RegisterValue{};
}

bool SameOperand(const x86_op_mem& a, const x86_op_mem& b) {
  return a.segment == b.segment && a.base == b.base && a.index == b.index && a.scale == b.scale && a.disp == b.disp;
}

bool SamePlace(const RegisterValue& a, const RegisterValue& b) {
  return a.kind == b.kind && a.kind != ValueKind::Unknown && a.value == b.value;
}

// What the function stores at `at`, a place in its frame: a pointer into the
// stack is remembered, anything else ends what was remembered there.
void Store(PathState& state, const RegisterValue& at, const RegisterValue& value) {
  if (at.kind != ValueKind::Stack && at.kind != ValueKind::Aligned) return;
  for (std::size_t i = 0; i < state.spillCount; ++i) {
    if (!SamePlace(state.spills[i].at, at)) continue;
    state.spills[i] = state.spills[--state.spillCount];
    break;
  }
  const bool pointer = value.kind == ValueKind::Stack || value.kind == ValueKind::Aligned;
  if (pointer && state.spillCount < kMostSpills) state.spills[state.spillCount++] = {at, value};
}

RegisterValue Loaded(const PathState& state, const RegisterValue& at) {
  for (std::size_t i = 0; i < state.spillCount; ++i)
    if (SamePlace(state.spills[i].at, at)) return state.spills[i].value;
  return RegisterValue{};
}

// The place a memory operand names in the frame, when its base says.
RegisterValue PlaceOf(const PathState& state, const x86_op_mem& mem) {
  const int base = GprOf(mem.base);
  if (base == kNotGpr || mem.index != X86_REG_INVALID || !IsFullGpr(mem.base)) return RegisterValue{};
  const RegisterValue& value = state.regs[base];
  if (value.kind != ValueKind::Stack && value.kind != ValueKind::Aligned) return RegisterValue{};
  return {value.kind, value.value + mem.disp};
}

// At a call, a pointer to an argument among the ones being passed takes its
// address.
void NoteArgumentsPassed(Walk& walk, const PathState& state) {
  const RegisterValue& esp = state.regs[kEsp];
  for (std::size_t i = 0; i < state.spillCount; ++i) {
    const Spill& spill = state.spills[i];
    const bool passed = spill.at.kind == esp.kind && spill.at.value >= esp.value && spill.at.value < esp.value + 64;
    // A realigned frame keeps the pointer to the arguments, entry esp + 4,
    // to find them and to leave by.
    const bool keptForRealigning = spill.at.kind == ValueKind::Aligned && spill.value.value == 4;
    if (passed && !keptForRealigning && spill.value.kind == ValueKind::Stack && spill.value.value >= 4)
      walk.summary.addressTaken = true;
  }
}

void Queue(Walk& walk, std::uint32_t rva, const PathState& state) {
  if (walk.visited.count(rva) == 0) walk.pending.push_back({rva, state});
}

bool RvaOfAddress(const Walk& walk, std::uint64_t address, std::uint32_t& rva) {
  const std::uint64_t base = walk.context.image->ImageBase;
  if (address < base || address - base > 0xFFFFFFFFu) return false;
  rva = static_cast<std::uint32_t>(address - base);
  return true;
}

// The import whose address-table slot a `[disp]` operand names.
const ImportSlot* ImportThrough(const Walk& walk, const cs_x86_op& op) {
  if (op.type != X86_OP_MEM || op.mem.base != X86_REG_INVALID || op.mem.index != X86_REG_INVALID) return nullptr;
  std::uint32_t rva = 0;
  if (!RvaOfAddress(walk, static_cast<std::uint32_t>(op.mem.disp), rva)) return nullptr;
  const auto slot = walk.context.image->importsBySlot.find(rva);
  return slot == walk.context.image->importsBySlot.end() ? nullptr : &slot->second;
}

bool NeverReturns(const ImportSlot& slot) {
  for (const char* name : kNoReturnImports)
    if (slot.name == name) return true;
  return false;
}

FunctionSummary SummaryOfImport(Walk& walk, const ImportSlot& slot, WalkMode mode) {
  FunctionSummary summary;
  if (NeverReturns(slot)) return summary;  // no pops, no unknown: it does not return
  if (walk.context.summarizeImport == nullptr) {
    summary.unknown = CodeUnknown::LibraryNotFound;
    summary.detail = slot.library + " is not read";
    return summary;
  }
  return walk.context.summarizeImport(walk.context.importContext, slot, walk.context.hops + 1, mode);
}

// A jump table's targets, queued: `tableAddress` holds `entries` addresses.
bool QueueTable(Walk& walk, const PathState& state, std::uint32_t tableAddress, std::uint32_t entries) {
  std::uint32_t tableRva = 0;
  if (!RvaOfAddress(walk, tableAddress, tableRva))
    return Fail(walk, CodeUnknown::IndirectJump, "a jump table outside the image");
  std::vector<std::uint8_t> table(4ull * entries);
  if (!ReadBytesAtRva(*walk.context.image, tableRva, table.size(), table.data()))
    return Fail(walk, CodeUnknown::OutsideTheFile, "the jump table at RVA " + Hex(tableRva) + " is cut short");
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::uint32_t targetRva = 0;
    const std::uint64_t at = std::uint64_t{tableRva} + 4ull * i;
    std::uint32_t target = 0;
    ReadU32(ByteSpan{table.data(), table.size()}, 4ull * i, target);
    const uint8_t* code = nullptr;
    std::uint64_t available = 0;
    if (!RvaOfAddress(walk, target, targetRva) || !CodeAt(*walk.context.image, targetRva, code, available))
      return Fail(walk, CodeUnknown::OutsideTheFile,
                  "jump table entry " + std::to_string(i) + " at RVA " + Hex(at) + " does not lead into code");
    Queue(walk, targetRva, state);
  }
  return true;
}

// A jmp: within the function, into a table, or through an import.
bool Jump(Walk& walk, PathState& state, const cs_insn& insn) {
  const cs_x86& x86 = insn.detail->x86;
  if (x86.op_count != 1)
    return Fail(walk, CodeUnknown::IndirectJump,
                "a jmp of no known form at RVA " + Hex(insn.address - walk.context.image->ImageBase));
  const cs_x86_op& op = x86.operands[0];
  if (op.type == X86_OP_IMM) {
    std::uint32_t rva = 0;
    if (!RvaOfAddress(walk, static_cast<std::uint64_t>(op.imm), rva))
      return Fail(walk, CodeUnknown::OutsideTheFile,
                  "a jmp out of the image at RVA " + Hex(insn.address - walk.context.image->ImageBase));
    Queue(walk, rva, state);
    return true;
  }
  if (const ImportSlot* slot = ImportThrough(walk, op)) {
    const RegisterValue& esp = state.regs[kEsp];
    if (esp.kind != ValueKind::Stack || esp.value != 0)
      return Fail(walk, CodeUnknown::StackOffsetLost, "a jmp to " + slot->name + " with the stack not as at the entry");
    const FunctionSummary target = SummaryOfImport(walk, *slot, walk.context.mode);
    if (target.unknown != CodeUnknown::None) return Fail(walk, target.unknown, target.detail);
    for (std::uint32_t pop : target.pops) AddPop(walk.summary, pop);
    walk.summary.highestSlot = std::max(walk.summary.highestSlot, target.highestSlot);
    walk.summary.addressTaken |= target.addressTaken;
    walk.summary.readsLost |= target.readsLost;
    return true;
  }
  const bool bounded = state.comparedRegister != kNotGpr && state.tableEntries > 0;
  if (op.type == X86_OP_MEM && op.mem.base == X86_REG_INVALID && op.mem.scale == 4 && bounded &&
      GprOf(op.mem.index) == state.comparedRegister)
    return QueueTable(walk, state, static_cast<std::uint32_t>(op.mem.disp),
                      std::min(state.tableEntries, kMostTableEntries));
  if (op.type == X86_OP_REG && GprOf(op.reg) == state.tableRegister && state.tableRegister != kNotGpr && bounded)
    return QueueTable(walk, state, state.tableAddress, std::min(state.tableEntries, kMostTableEntries));
  return Fail(walk, CodeUnknown::IndirectJump,
              std::string("an indirect jump (jmp ") + insn.op_str + ") at RVA " +
                  Hex(insn.address - walk.context.image->ImageBase));
}

// What the callee of a call does; false when it does not say.
FunctionSummary CalleeOf(Walk& walk, const cs_insn& insn, bool& known) {
  known = false;
  const cs_x86_op& op = insn.detail->x86.operands[0];
  const ImportSlot* slot = ImportThrough(walk, op);
  const WalkMode mode = walk.context.mode;
  if (mode != WalkMode::Full) {
    // Only a call that is known never to return ends the path.
    known = slot != nullptr && NeverReturns(*slot);
    return {};
  }
  if (op.type == X86_OP_IMM) {
    std::uint32_t rva = 0;
    const uint8_t* code = nullptr;
    std::uint64_t available = 0;
    if (!RvaOfAddress(walk, static_cast<std::uint64_t>(op.imm), rva) ||
        !CodeAt(*walk.context.image, rva, code, available))
      return {};
    if (walk.context.depth >= kMostCallDepth) return {};
    WalkContext inner = walk.context;
    inner.depth = walk.context.depth + 1;
    inner.mode = WalkMode::Full;
    const FunctionSummary& callee = SummarizeFunction(inner, rva);
    if (callee.inProgress) return {};
    known = true;
    return callee;
  }
  if (slot != nullptr) {
    FunctionSummary callee = SummaryOfImport(walk, *slot, WalkMode::CallOnly);
    known = callee.unknown == CodeUnknown::None;
    return callee;
  }
  return {};
}

// A call: false when the path ends there.
// Whether the instruction at `rva` is padding between functions: a nop of
// any length, a breakpoint, or `lea r, [r]`.
bool PaddingAt(Walk& walk, std::uint32_t rva) {
  const std::uint8_t* code = nullptr;
  std::uint64_t available = 0;
  if (!CodeAt(*walk.context.image, rva, code, available)) return true;
  std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(available, kLongestInstruction));
  std::uint64_t address = std::uint64_t{walk.context.image->ImageBase} + rva;
  if (!cs_disasm_iter(walk.context.decoder, &code, &size, &address, walk.lookahead)) return true;
  const cs_insn& insn = *walk.lookahead;
  if (insn.id == X86_INS_NOP || insn.id == X86_INS_INT3) return true;
  if (insn.id != X86_INS_LEA || insn.detail->x86.op_count != 2) return false;
  const cs_x86_op& to = insn.detail->x86.operands[0];
  const x86_op_mem& from = insn.detail->x86.operands[1].mem;
  return to.type == X86_OP_REG && from.base == to.reg && from.disp == 0 &&
         (from.index == X86_REG_INVALID || from.index == X86_REG_EIZ);
}

bool Call(Walk& walk, PathState& state, const cs_insn& insn, std::uint32_t nextRva) {
  if (insn.detail->x86.op_count != 1) return Fail(walk, CodeUnknown::UndecodedCode, "a call of no known form");
  const cs_x86_op& op = insn.detail->x86.operands[0];
  if (op.type == X86_OP_MEM) NoteMemory(walk, state, op, true);
  NoteArgumentsPassed(walk, state);
  bool known = false;
  const FunctionSummary callee = CalleeOf(walk, insn, known);
  if (known && !CalleeReturns(callee)) return false;
  // The code after a call that never returns is often another export.
  if (nextRva != walk.entry && walk.context.exportEntries != nullptr && walk.context.exportEntries->count(nextRva) != 0)
    return false;
  // A quick walk, which does not know whether its callees return, takes a
  // call that padding follows for one that does not: code goes on after
  // a call that returns.
  if (walk.context.mode == WalkMode::Quick && !known && PaddingAt(walk, nextRva)) return false;
  RegisterValue& esp = state.regs[kEsp];
  const RegisterValue espBefore = esp;
  if (esp.kind == ValueKind::Stack || esp.kind == ValueKind::Aligned) {
    if (known && callee.pops.size() == 1 && callee.unknown == CodeUnknown::None) {
      esp.value += callee.pops[0];
    } else if (known && callee.pops.size() > 1) {
      esp.kind = ValueKind::Unknown;
    } else if (!known && state.pushedSinceCall != 0) {
      esp.kind = ValueKind::Unknown;
    }
  }
  // A callee that leaves esp elsewhere: a shared prologue that sets the
  // frame (its locals' size is its own), or a probe that moves esp down by
  // eax (`mov eax, N; call probe`). Any other is taken to keep to the
  // convention, popping what its returns say.
  const RegisterValue& eax = state.regs[kEax];
  if (known && callee.espLostAtReturn && callee.setsFrame) {
    esp.kind = ValueKind::Unknown;
  } else if (known && callee.espLostAtReturn && eax.kind == ValueKind::Constant && eax.value >= 0 &&
             eax.value <= kLargestProbe && esp.kind != ValueKind::Unknown) {
    esp.value -= eax.value;
  }
  if (known && callee.setsFrame && espBefore.kind == ValueKind::Stack) {
    state.regs[kEbp] = {ValueKind::Stack, espBefore.value - 4 + callee.frameAtReturn};
  }
  for (int reg : {kEax, kEcx, kEdx}) state.beforeCall[reg] = state.regs[reg];
  state.justCalled = true;
  state.regs[kEax] = state.regs[kEcx] = state.regs[kEdx] = RegisterValue{};
  state.pushedSinceCall = 0;
  return true;
}

void Return(Walk& walk, const PathState& state, const cs_insn& insn) {
  const cs_x86& x86 = insn.detail->x86;
  std::uint32_t bytes = 0;
  if (x86.op_count == 1 && x86.operands[0].type == X86_OP_IMM)
    bytes = static_cast<std::uint32_t>(x86.operands[0].imm & 0xFFFF);
  AddPop(walk.summary, bytes);
  const RegisterValue& esp = state.regs[kEsp];
  if (esp.kind == ValueKind::Aligned) {
    walk.summary.readsLost = true;  // the realigned frame was not left as it was entered
  } else if (esp.kind != ValueKind::Stack) {
    walk.summary.espLostAtReturn = true;
  } else if (esp.value != 0) {
    walk.summary.readsLost = true;  // the walk lost count of the stack somewhere
  }
  const RegisterValue& ebp = state.regs[kEbp];
  if (ebp.kind == ValueKind::Stack) {
    walk.summary.setsFrame = true;
    walk.summary.frameAtReturn = static_cast<std::int32_t>(ebp.value);
  }
}

void SetUnknownWritten(const Walk& walk, PathState& state, const cs_insn& insn) {
  cs_regs read, written;
  std::uint8_t readCount = 0, writtenCount = 0;
  if (cs_regs_access(walk.context.decoder, &insn, read, &readCount, written, &writtenCount) != CS_ERR_OK) return;
  for (std::uint8_t i = 0; i < writtenCount; ++i) {
    const int gpr = GprOf(written[i]);
    if (gpr != kNotGpr) state.regs[gpr] = RegisterValue{};
  }
}

// The new value of `reg` after `op` is added (sign +1) or subtracted (-1).
RegisterValue Shifted(const PathState& state, const RegisterValue& value, const cs_x86_op& op, int sign) {
  if (value.kind == ValueKind::Unknown) return value;
  std::int64_t amount = 0;
  if (op.type == X86_OP_IMM) {
    amount = op.imm;
  } else if (op.type == X86_OP_REG && GprOf(op.reg) != kNotGpr &&
             state.regs[GprOf(op.reg)].kind == ValueKind::Constant && IsFullGpr(op.reg)) {
    amount = state.regs[GprOf(op.reg)].value;
  } else {
    return RegisterValue{};
  }
  return {value.kind, value.value + sign * amount};
}

// The register moves and stack arithmetic the walk follows; everything else
// leaves the registers it writes unknown.
void Follow(Walk& walk, PathState& state, const cs_insn& insn) {
  const cs_x86& x86 = insn.detail->x86;
  const bool probeFollows = state.justCalled;
  state.justCalled = false;
  const unsigned id = insn.id;
  if (id == X86_INS_NOP || id == X86_INS_ENDBR32) return;
  const bool movesOnlyFrame = id == X86_INS_PUSH ||
                              (id == X86_INS_MOV && x86.op_count == 2 && x86.operands[0].type == X86_OP_REG &&
                               x86.operands[1].type == X86_OP_REG);
  if (!movesOnlyFrame) state.inPrologue = false;
  const bool adjustsEsp = x86.op_count >= 1 && x86.operands[0].type == X86_OP_REG &&
                          x86.operands[0].reg == X86_REG_ESP && id != X86_INS_PUSH && id != X86_INS_POP;
  if (adjustsEsp) state.pushedSinceCall = 0;
  if (id == X86_INS_LEA && x86.op_count == 2 && x86.operands[0].type == X86_OP_REG) {
    const int dst = GprOf(x86.operands[0].reg);
    const x86_op_mem& mem = x86.operands[1].mem;
    RegisterValue value;
    const int base = GprOf(mem.base);
    if (mem.index == X86_REG_INVALID && base != kNotGpr && state.regs[base].kind != ValueKind::Unknown) {
      value = {state.regs[base].kind, state.regs[base].value + mem.disp};
    } else if (mem.index == X86_REG_INVALID && mem.base == X86_REG_INVALID) {
      value = {ValueKind::Constant, mem.disp};
    }
    if (dst != kNotGpr) state.regs[dst] = IsFullGpr(x86.operands[0].reg) ? value : RegisterValue{};
    // A pointer past the first argument, kept to step through them, takes
    // their address: what a variadic function does. (Entry esp + 4 is where
    // a realigned frame finds the arguments.)
    if (dst != kEsp && value.kind == ValueKind::Stack && value.value >= 8) walk.summary.addressTaken = true;
    return;
  }
  // Memory operands first, with the registers as they are before the instruction.
  for (std::uint8_t i = 0; i < x86.op_count; ++i) {
    const cs_x86_op& op = x86.operands[i];
    if (op.type != X86_OP_MEM) continue;
    const bool read = op.access == 0 || (op.access & CS_AC_READ) != 0;
    NoteMemory(walk, state, op, read);
  }
  RegisterValue& esp = state.regs[kEsp];
  const auto moveEsp = [&](std::int64_t by) {
    if (esp.kind == ValueKind::Stack || esp.kind == ValueKind::Aligned) esp.value += by;
  };
  switch (id) {
    case X86_INS_PUSH: {
      const cs_x86_op& op = x86.operands[0];
      const RegisterValue pushed = op.type == X86_OP_REG ? RegisterIn(state, op.reg) : RegisterValue{};
      moveEsp(-(op.size == 2 ? 2 : 4));
      Store(state, esp, pushed);
      if (!state.inPrologue) state.pushedSinceCall += 4;
      return;
    }
    case X86_INS_POP: {
      const cs_x86_op& op = x86.operands[0];
      const RegisterValue popped = Loaded(state, esp);
      moveEsp(op.size == 2 ? 2 : 4);
      if (op.type == X86_OP_REG && GprOf(op.reg) != kNotGpr)
        state.regs[GprOf(op.reg)] = IsFullGpr(op.reg) ? popped : RegisterValue{};
      return;
    }
    case X86_INS_PUSHAL:
      moveEsp(-32);
      return;
    case X86_INS_POPAL: {
      const RegisterValue keep = esp;
      for (RegisterValue& reg : state.regs) reg = RegisterValue{};
      esp = keep;
      moveEsp(32);
      return;
    }
    case X86_INS_PUSHFD:
      moveEsp(-4);
      return;
    case X86_INS_POPFD:
      moveEsp(4);
      return;
    case X86_INS_LEAVE: {
      const RegisterValue& ebp = state.regs[kEbp];
      esp = ebp.kind == ValueKind::Stack ? RegisterValue{ValueKind::Stack, ebp.value + 4} : RegisterValue{};
      state.regs[kEbp] = RegisterValue{};
      return;
    }
    case X86_INS_ENTER: {
      const std::int64_t size = x86.op_count >= 1 ? x86.operands[0].imm : 0;
      moveEsp(-4);
      state.regs[kEbp] = esp;
      if (x86.op_count >= 2 && x86.operands[1].imm != 0) esp = RegisterValue{};  // nested frames copy pointers
      moveEsp(-size);
      return;
    }
    default:
      break;
  }
  if (x86.op_count == 2 && x86.operands[0].type == X86_OP_REG) {
    const cs_x86_op& dst = x86.operands[0];
    const cs_x86_op& src = x86.operands[1];
    const int d = GprOf(dst.reg);
    if (d != kNotGpr && IsFullGpr(dst.reg)) {
      RegisterValue& target = state.regs[d];
      switch (id) {
        case X86_INS_MOV:
          if (src.type == X86_OP_REG && GprOf(src.reg) != kNotGpr && IsFullGpr(src.reg)) {
            target = state.regs[GprOf(src.reg)];
            if (GprOf(src.reg) == state.comparedRegister) state.comparedRegister = d;
          } else if (src.type == X86_OP_IMM) {
            target = {ValueKind::Constant, src.imm};
          } else if (src.type == X86_OP_MEM && state.comparedMemory && SameOperand(src.mem, state.comparedPlace)) {
            target = RegisterValue{};
            state.comparedRegister = d;
            state.comparedMemory = false;
          } else if (src.type == X86_OP_MEM && PlaceOf(state, src.mem).kind != ValueKind::Unknown) {
            target = Loaded(state, PlaceOf(state, src.mem));
          } else if (src.type == X86_OP_MEM && src.mem.base == X86_REG_INVALID && src.mem.scale == 4 &&
                     src.mem.index != X86_REG_INVALID) {
            target = RegisterValue{};
            state.tableRegister = d;
            state.tableAddress = static_cast<std::uint32_t>(src.mem.disp);
            return;
          } else {
            target = RegisterValue{};
          }
          if (state.tableRegister == d) state.tableRegister = kNotGpr;
          return;
        case X86_INS_ADD:
          if (d != kEsp && target.kind == ValueKind::Stack && target.value >= 4) walk.summary.addressTaken = true;
          target = Shifted(state, target, src, 1);
          return;
        case X86_INS_AND:
          // Realigning the stack: what follows is in a frame of its own.
          if (d == kEsp && src.type == X86_OP_IMM && target.kind != ValueKind::Unknown) {
            target = {ValueKind::Aligned, 0};
            state.spillCount = 0;
            return;
          }
          break;
        case X86_INS_SUB:
          // A stack probe leaves eax as it found it: `mov eax, N; call probe; sub esp, eax`.
          if (d == kEsp && probeFollows && src.type == X86_OP_REG && GprOf(src.reg) == kEax &&
              state.beforeCall[kEax].kind == ValueKind::Constant) {
            for (int reg : {kEax, kEcx, kEdx}) state.regs[reg] = state.beforeCall[reg];
            moveEsp(-state.regs[kEax].value);
            return;
          }
          target = Shifted(state, target, src, -1);
          return;
        case X86_INS_XCHG:
          if (src.type == X86_OP_REG && GprOf(src.reg) != kNotGpr && IsFullGpr(src.reg)) {
            std::swap(target, state.regs[GprOf(src.reg)]);
            return;
          }
          break;
        default:
          break;
      }
    }
  }
  if (id == X86_INS_CMP) {
    // The last compare of a register with a constant bounds a jump table's index.
    const bool bounds = x86.op_count == 2 && x86.operands[0].type == X86_OP_REG &&
                        GprOf(x86.operands[0].reg) != kNotGpr && x86.operands[1].type == X86_OP_IMM;
    state.comparedRegister = bounds ? GprOf(x86.operands[0].reg) : kNotGpr;
    state.comparedMemory = x86.op_count == 2 && x86.operands[0].type == X86_OP_MEM &&
                           x86.operands[1].type == X86_OP_IMM;
    if (state.comparedMemory) state.comparedPlace = x86.operands[0].mem;
    if (bounds || state.comparedMemory) {
      const std::int64_t most = std::min<std::int64_t>(std::max<std::int64_t>(x86.operands[1].imm, 0),
                                                       kMostTableEntries);
      state.tableEntries = static_cast<std::uint32_t>(most) + 1;
    }
    return;
  }
  if (x86.op_count == 2 && x86.operands[0].type == X86_OP_MEM && x86.operands[1].type == X86_OP_REG) {
    const RegisterValue place = PlaceOf(state, x86.operands[0].mem);
    if (id == X86_INS_MOV && place.kind != ValueKind::Unknown) {
      Store(state, place, RegisterIn(state, x86.operands[1].reg));
    } else if (id == X86_INS_MOV && !(x86.operands[0].mem.base == X86_REG_ESP)) {
      NoteEscape(walk, state, x86.operands[1].reg);
    }
  } else if (x86.op_count >= 1 && x86.operands[0].type == X86_OP_MEM) {
    const RegisterValue place = PlaceOf(state, x86.operands[0].mem);
    if (place.kind != ValueKind::Unknown) Store(state, place, RegisterValue{});
  }
  if (id == X86_INS_JAE || id == X86_INS_JB) {
    if (state.tableEntries > 0) state.tableEntries -= 1;  // `cmp r, N; jae` leaves N entries, not N + 1
    return;
  }
  if (id == X86_INS_TEST) return;
  // A bounded index copied to the register the table jump uses stays bounded.
  const bool copiesIndex = (id == X86_INS_MOVZX || id == X86_INS_MOV) && x86.op_count == 2 &&
                           x86.operands[0].type == X86_OP_REG && x86.operands[1].type == X86_OP_REG &&
                           GprOf(x86.operands[1].reg) == state.comparedRegister && state.comparedRegister != kNotGpr;
  if (copiesIndex) state.comparedRegister = GprOf(x86.operands[0].reg);
  SetUnknownWritten(walk, state, insn);
}

// Walks one path until it ends or joins one walked already.
void WalkPath(Walk& walk, std::uint32_t rva, PathState state, cs_insn* insn) {
  const csh decoder = walk.context.decoder;
  const CodeImage& image = *walk.context.image;
  for (;;) {
    if (!walk.visited.insert(rva).second) return;
    if (++walk.instructions > kMostInstructions) {
      Fail(walk, CodeUnknown::InstructionBound, "more than " + std::to_string(kMostInstructions) + " instructions");
      return;
    }
    if (walk.context.budget != nullptr) {
      if (*walk.context.budget == 0) {
        Fail(walk, CodeUnknown::InstructionBound, "the run's bound of instructions is reached");
        return;
      }
      --*walk.context.budget;
    }
    const std::uint8_t* code = nullptr;
    std::uint64_t available = 0;
    if (!CodeAt(image, rva, code, available)) {
      Fail(walk, CodeUnknown::OutsideTheFile, "code at RVA " + Hex(rva) + " is in no executable section of the file");
      return;
    }
    std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(available, kLongestInstruction));
    std::uint64_t address = std::uint64_t{image.ImageBase} + rva;
    const std::uint8_t* at = code;
    if (!cs_disasm_iter(decoder, &at, &size, &address, insn)) {
      if (available < kLongestInstruction)
        Fail(walk, CodeUnknown::OutsideTheFile, "the code at RVA " + Hex(rva) + " runs off the end of its section");
      else
        Fail(walk, CodeUnknown::UndecodedCode, "bytes at RVA " + Hex(rva) + " that are no instruction");
      return;
    }
    const std::uint32_t next = rva + insn->size;
    const unsigned id = insn->id;
    if (id == X86_INS_RET) {
      Return(walk, state, *insn);
      return;
    }
    if (id == X86_INS_RETF || id == X86_INS_IRET || id == X86_INS_IRETD) {
      Fail(walk, CodeUnknown::UndecodedCode, std::string(insn->mnemonic) + " at RVA " + Hex(rva));
      return;
    }
    // A breakpoint that a return follows is one the debugger returns from.
    const bool breakpointReturns = id == X86_INS_INT3 && available > 1 && (code[1] == 0xC3 || code[1] == 0xC2);
    if ((id == X86_INS_INT3 && !breakpointReturns) || id == X86_INS_UD2 || id == X86_INS_UD2B || id == X86_INS_HLT)
      return;
    if (id == X86_INS_INT && insn->detail->x86.op_count == 1 && insn->detail->x86.operands[0].imm == 0x29) return;
    if (id == X86_INS_JMP) {
      Jump(walk, state, *insn);
      return;
    }
    if (cs_insn_group(decoder, insn, X86_GRP_JUMP)) {
      const cs_x86_op& op = insn->detail->x86.operands[0];
      std::uint32_t target = 0;
      if (insn->detail->x86.op_count != 1 || op.type != X86_OP_IMM ||
          !RvaOfAddress(walk, static_cast<std::uint64_t>(op.imm), target)) {
        Fail(walk, CodeUnknown::OutsideTheFile, "a branch out of the image at RVA " + Hex(rva));
        return;
      }
      Follow(walk, state, *insn);
      Queue(walk, target, state);
      rva = next;
      continue;
    }
    if (id == X86_INS_CALL) {
      if (!Call(walk, state, *insn, next)) return;
      rva = next;
      continue;
    }
    Follow(walk, state, *insn);
    rva = next;
  }
}

}  // namespace

bool CalleeReturns(const FunctionSummary& summary) {
  return summary.unknown != CodeUnknown::None || !summary.pops.empty();
}

const FunctionSummary& SummarizeFunction(WalkContext& context, std::uint32_t entry) {
  auto& summaries = context.summaries[static_cast<int>(context.mode)];
  auto found = summaries.find(entry);
  if (found != summaries.end()) return found->second;
  FunctionSummary& summary = summaries[entry];
  summary.inProgress = true;
  Walk walk{context, entry, summary, {}, {}, 0, nullptr};
  PathState start;
  start.regs[kEsp] = {ValueKind::Stack, 0};
  walk.pending.push_back({entry, start});
  cs_insn* insn = cs_malloc(context.decoder);
  walk.lookahead = cs_malloc(context.decoder);
  while (!walk.pending.empty() && summary.unknown == CodeUnknown::None) {
    PendingPath path = walk.pending.back();
    walk.pending.pop_back();
    WalkPath(walk, path.rva, path.state, insn);
  }
  cs_free(insn, 1);
  cs_free(walk.lookahead, 1);
  summary.inProgress = false;
  return summary;
}

bool OpenDecoder(std::size_t& decoder) {
  csh handle = 0;
  if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle) != CS_ERR_OK) return false;
  cs_option(handle, CS_OPT_DETAIL, CS_OPT_ON);
  decoder = handle;
  return true;
}

void CloseDecoder(std::size_t decoder) {
  csh handle = decoder;
  cs_close(&handle);
}
