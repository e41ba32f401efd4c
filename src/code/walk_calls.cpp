// The calls of a walk: what their callees do, local ones and imports, and
// what a call that returns leaves in esp, ebp and the registers it may use.
//
// Decisions:
// - In a whole walk a call adds back what the callee pops: a local callee's
//   own summary, an import's through the library it names. An indirect call
//   pops nothing when nothing was pushed for it (its arguments were stored,
//   and a callee that pops them is followed by a `sub esp`); else the offset
//   is lost. A quick walk follows no callee (code_walk.h: WalkMode).
#include "walk_state.h"

namespace {

constexpr int kMostCallDepth = 48;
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

bool NeverReturns(const ImportSlot& slot) {
  for (const char* name : kNoReturnImports)
    if (slot.name == name) return true;
  return false;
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

// Whether the instruction at `rva` is padding between functions: a nop of
// any length, a breakpoint, or `lea r, [r]`.
bool PaddingAt(Walk& walk, std::uint32_t rva) {
  const std::uint8_t* code = nullptr;
  std::uint64_t available = 0;
  if (DecodeAt(walk.context, rva, walk.lookahead, code, available) != Decoding::Decoded) return true;
  const cs_insn& insn = *walk.lookahead;
  if (insn.id == X86_INS_NOP || insn.id == X86_INS_INT3) return true;
  if (insn.id != X86_INS_LEA || insn.detail->x86.op_count != 2) return false;
  const cs_x86_op& to = insn.detail->x86.operands[0];
  const x86_op_mem& from = insn.detail->x86.operands[1].mem;
  return to.type == X86_OP_REG && from.base == to.reg && from.disp == 0 &&
         (from.index == X86_REG_INVALID || from.index == X86_REG_EIZ);
}

// Whether the path goes on after the call to `callee` (`known` when the
// walk knows what it does) that `nextRva` follows.
bool GoesOnAfterCall(Walk& walk, const FunctionSummary& callee, bool known, std::uint32_t nextRva) {
  if (known && !CalleeReturns(callee)) return false;
  // The code after a call that never returns is often another export.
  if (nextRva != walk.entry && walk.context.exportEntries != nullptr && walk.context.exportEntries->count(nextRva) != 0)
    return false;
  // A quick walk, which does not know whether its callees return, takes a
  // call that padding follows for one that does not: code goes on after
  // a call that returns.
  return !(walk.context.mode == WalkMode::Quick && !known && PaddingAt(walk, nextRva));
}

// What the callee pops comes off esp: the one size its returns pop. Where
// they pop several, or an unknown callee was pushed arguments, the offset
// is lost.
void PopArguments(PathState& state, const FunctionSummary& callee, bool known) {
  RegisterValue& esp = state.regs[kEsp];
  if (esp.kind != ValueKind::Stack && esp.kind != ValueKind::Aligned) return;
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
// convention, popping what its returns say. `espBefore` is esp at the call.
void FollowCalleeFrame(PathState& state, const FunctionSummary& callee, const RegisterValue& espBefore) {
  RegisterValue& esp = state.regs[kEsp];
  const RegisterValue& eax = state.regs[kEax];
  if (callee.espLostAtReturn && callee.setsFrame) {
    esp.kind = ValueKind::Unknown;
  } else if (callee.espLostAtReturn && eax.kind == ValueKind::Constant && eax.value >= 0 &&
             eax.value <= kLargestProbe && esp.kind != ValueKind::Unknown) {
    esp.value -= eax.value;
  }
  if (callee.setsFrame && espBefore.kind == ValueKind::Stack) {
    state.regs[kEbp] = {ValueKind::Stack, espBefore.value - 4 + callee.frameAtReturn};
  }
}

// The callee may leave anything in eax, ecx and edx; what they held is kept
// for a stack probe's `sub esp, eax`.
void ForgetScratchRegisters(PathState& state) {
  for (int reg : {kEax, kEcx, kEdx}) state.beforeCall[reg] = state.regs[reg];
  state.justCalled = true;
  state.regs[kEax] = state.regs[kEcx] = state.regs[kEdx] = RegisterValue{};
  state.pushedSinceCall = 0;
}

}  // namespace

const ImportSlot* ImportThrough(const Walk& walk, const cs_x86_op& op) {
  if (op.type != X86_OP_MEM || op.mem.base != X86_REG_INVALID || op.mem.index != X86_REG_INVALID) return nullptr;
  std::uint32_t rva = 0;
  if (!RvaOfAddress(walk, static_cast<std::uint32_t>(op.mem.disp), rva)) return nullptr;
  const auto slot = walk.context.image->importsBySlot.find(rva);
  return slot == walk.context.image->importsBySlot.end() ? nullptr : &slot->second;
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

bool Call(Walk& walk, PathState& state, const cs_insn& insn, std::uint32_t nextRva) {
  if (insn.detail->x86.op_count != 1) return Fail(walk, CodeUnknown::UndecodedCode, "a call of no known form");
  const cs_x86_op& op = insn.detail->x86.operands[0];
  if (op.type == X86_OP_MEM) NoteMemory(walk, state, op, true);
  NoteArgumentsPassed(walk, state);
  bool known = false;
  const FunctionSummary callee = CalleeOf(walk, insn, known);
  if (!GoesOnAfterCall(walk, callee, known, nextRva)) return false;
  const RegisterValue espBefore = state.regs[kEsp];
  PopArguments(state, callee, known);
  if (known) FollowCalleeFrame(state, callee, espBefore);
  ForgetScratchRegisters(state);
  return true;
}
