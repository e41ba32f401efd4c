// The walk of one function: its paths, where each ends, and the summary its
// returns fill. What the instructions along a path do is followed in the
// files walk_state.h names.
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
// - Damaged code cannot hang the walk or make it read outside the code it
//   holds: every function has a bound of instructions, every table a bound
//   of entries, every chain of calls a bound of depth.
#include "code_walk.h"

#include <algorithm>

#include "walk_state.h"

namespace {

constexpr std::size_t kMostInstructions = 20000;  // per function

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

// Counts one more instruction against the function's bound and the run's;
// false when either is reached.
bool CountInstruction(Walk& walk) {
  if (++walk.instructions > kMostInstructions)
    return Fail(walk, CodeUnknown::InstructionBound,
                "more than " + std::to_string(kMostInstructions) + " instructions");
  if (walk.context.budget != nullptr) {
    if (*walk.context.budget == 0)
      return Fail(walk, CodeUnknown::InstructionBound, "the run's bound of instructions is reached");
    --*walk.context.budget;
  }
  return true;
}

// Decodes the instruction at `rva` into `insn`; false, with why, when there
// is none.
bool Decode(Walk& walk, std::uint32_t rva, cs_insn* insn, const std::uint8_t*& code, std::uint64_t& available) {
  switch (DecodeAt(walk.context, rva, insn, code, available)) {
    case Decoding::Decoded:
      return true;
    case Decoding::NoCode:
      return Fail(walk, CodeUnknown::OutsideTheFile,
                  "code at RVA " + HexUpper(rva) + " is in no executable section of the file");
    case Decoding::RunsOff:
      return Fail(walk, CodeUnknown::OutsideTheFile,
                  "the code at RVA " + HexUpper(rva) + " runs off the end of its section");
    case Decoding::NoInstruction:
      break;
  }
  return Fail(walk, CodeUnknown::UndecodedCode, "bytes at RVA " + HexUpper(rva) + " that are no instruction");
}

// Whether `insn` is a trap, which ends the path: int3, ud2, hlt, int 0x29.
// `code` and `available` are the bytes from it to its section's end.
bool Traps(const cs_insn& insn, const std::uint8_t* code, std::uint64_t available) {
  const unsigned id = insn.id;
  // A breakpoint that a return follows is one the debugger returns from.
  const bool breakpointReturns = id == X86_INS_INT3 && available > 1 && (code[1] == 0xC3 || code[1] == 0xC2);
  if ((id == X86_INS_INT3 && !breakpointReturns) || id == X86_INS_UD2 || id == X86_INS_UD2B || id == X86_INS_HLT)
    return true;
  return id == X86_INS_INT && insn.detail->x86.op_count == 1 && insn.detail->x86.operands[0].imm == 0x29;
}

// A conditional jump at `rva`: its target is queued with the state after
// it, and the path goes on past it.
bool Branch(Walk& walk, PathState& state, const cs_insn& insn, std::uint32_t rva) {
  const cs_x86_op& op = insn.detail->x86.operands[0];
  std::uint32_t target = 0;
  if (insn.detail->x86.op_count != 1 || op.type != X86_OP_IMM ||
      !RvaOfAddress(walk, static_cast<std::uint64_t>(op.imm), target))
    return Fail(walk, CodeUnknown::OutsideTheFile, "a branch out of the image at RVA " + HexUpper(rva));
  Follow(walk, state, insn);
  Queue(walk, target, state);
  return true;
}

// Follows the instruction at `rva`; false when the path ends there.
bool Step(Walk& walk, PathState& state, const cs_insn& insn, std::uint32_t rva, const std::uint8_t* code,
          std::uint64_t available) {
  const unsigned id = insn.id;
  if (id == X86_INS_RET) {
    Return(walk, state, insn);
    return false;
  }
  if (id == X86_INS_RETF || id == X86_INS_IRET || id == X86_INS_IRETD)
    return Fail(walk, CodeUnknown::UndecodedCode, std::string(insn.mnemonic) + " at RVA " + HexUpper(rva));
  if (Traps(insn, code, available)) return false;
  if (id == X86_INS_JMP) {
    Jump(walk, state, insn);
    return false;
  }
  if (cs_insn_group(walk.context.decoder, &insn, X86_GRP_JUMP)) return Branch(walk, state, insn, rva);
  if (id == X86_INS_CALL) return Call(walk, state, insn, rva + insn.size);
  Follow(walk, state, insn);
  return true;
}

// Walks one path until it ends or joins one walked already.
void WalkPath(Walk& walk, std::uint32_t rva, PathState state, cs_insn* insn) {
  for (;;) {
    if (!walk.visited.insert(rva).second) return;
    const std::uint8_t* code = nullptr;
    std::uint64_t available = 0;
    if (!CountInstruction(walk) || !Decode(walk, rva, insn, code, available)) return;
    if (!Step(walk, state, *insn, rva, code, available)) return;
    rva += insn->size;
  }
}

}  // namespace

bool Fail(Walk& walk, CodeUnknown unknown, const std::string& detail) {
  if (walk.summary.unknown == CodeUnknown::None) {
    walk.summary.unknown = unknown;
    walk.summary.detail = detail;
  }
  return false;
}

void AddPop(FunctionSummary& summary, std::uint32_t bytes) {
  if (std::find(summary.pops.begin(), summary.pops.end(), bytes) == summary.pops.end()) summary.pops.push_back(bytes);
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
