// What an instruction that neither jumps, calls nor returns does to the
// values the walk follows: the register moves and the stack arithmetic it
// knows, the stores into the frame, the compares that bound a jump table.
// Any other instruction leaves the registers it writes unknown.
#include <algorithm>
#include <utility>

#include "walk_state.h"

namespace {

RegisterValue RegisterIn(const PathState& state, unsigned reg) {
  const int gpr = GprOf(reg);
  return gpr != kNotGpr && IsFullGpr(reg) ? state.regs[gpr] : RegisterValue{};
}

bool SameOperand(const x86_op_mem& a, const x86_op_mem& b) {
  return a.segment == b.segment && a.base == b.base && a.index == b.index && a.scale == b.scale && a.disp == b.disp;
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

// Moves esp by `by` bytes where its offset is known.
void MoveEsp(PathState& state, std::int64_t by) {
  RegisterValue& esp = state.regs[kEsp];
  if (esp.kind == ValueKind::Stack || esp.kind == ValueKind::Aligned) esp.value += by;
}

// The prologue ends at the first instruction that does more than push or
// copy a register; an instruction that sets esp starts the count of bytes
// pushed for a call again.
void NotePrologueAndPushes(PathState& state, const cs_insn& insn) {
  const cs_x86& x86 = insn.detail->x86;
  const unsigned id = insn.id;
  const bool movesOnlyFrame = id == X86_INS_PUSH ||
                              (id == X86_INS_MOV && x86.op_count == 2 && x86.operands[0].type == X86_OP_REG &&
                               x86.operands[1].type == X86_OP_REG);
  if (!movesOnlyFrame) state.inPrologue = false;
  const bool adjustsEsp = x86.op_count >= 1 && x86.operands[0].type == X86_OP_REG &&
                          x86.operands[0].reg == X86_REG_ESP && id != X86_INS_PUSH && id != X86_INS_POP;
  if (adjustsEsp) state.pushedSinceCall = 0;
}

// lea r, [m]: the offset or the constant it computes.
void FollowLea(Walk& walk, PathState& state, const cs_x86& x86) {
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
}

// Memory operands first, with the registers as they are before the instruction.
void NoteMemoryOperands(Walk& walk, const PathState& state, const cs_x86& x86) {
  for (std::uint8_t i = 0; i < x86.op_count; ++i) {
    const cs_x86_op& op = x86.operands[i];
    if (op.type != X86_OP_MEM) continue;
    const bool read = op.access == 0 || (op.access & CS_AC_READ) != 0;
    NoteMemory(walk, state, op, read);
  }
}

void FollowPush(PathState& state, const cs_x86_op& op) {
  const RegisterValue pushed = op.type == X86_OP_REG ? RegisterIn(state, op.reg) : RegisterValue{};
  MoveEsp(state, -(op.size == 2 ? 2 : 4));
  Store(state, state.regs[kEsp], pushed);
  if (!state.inPrologue) state.pushedSinceCall += 4;
}

void FollowPop(PathState& state, const cs_x86_op& op) {
  const RegisterValue popped = Loaded(state, state.regs[kEsp]);
  MoveEsp(state, op.size == 2 ? 2 : 4);
  if (op.type == X86_OP_REG && GprOf(op.reg) != kNotGpr)
    state.regs[GprOf(op.reg)] = IsFullGpr(op.reg) ? popped : RegisterValue{};
}

void FollowPopAll(PathState& state) {
  const RegisterValue keep = state.regs[kEsp];
  for (RegisterValue& reg : state.regs) reg = RegisterValue{};
  state.regs[kEsp] = keep;
  MoveEsp(state, 32);
}

void FollowLeave(PathState& state) {
  const RegisterValue& ebp = state.regs[kEbp];
  state.regs[kEsp] = ebp.kind == ValueKind::Stack ? RegisterValue{ValueKind::Stack, ebp.value + 4} : RegisterValue{};
  state.regs[kEbp] = RegisterValue{};
}

void FollowEnter(PathState& state, const cs_x86& x86) {
  const std::int64_t size = x86.op_count >= 1 ? x86.operands[0].imm : 0;
  MoveEsp(state, -4);
  state.regs[kEbp] = state.regs[kEsp];
  if (x86.op_count >= 2 && x86.operands[1].imm != 0) state.regs[kEsp] = RegisterValue{};  // nested frames copy pointers
  MoveEsp(state, -size);
}

// push, pop and the instructions that make or leave a frame; false for any
// other instruction.
bool FollowStackInstruction(PathState& state, const cs_insn& insn) {
  const cs_x86& x86 = insn.detail->x86;
  switch (insn.id) {
    case X86_INS_PUSH:
      FollowPush(state, x86.operands[0]);
      return true;
    case X86_INS_POP:
      FollowPop(state, x86.operands[0]);
      return true;
    case X86_INS_PUSHAL:
      MoveEsp(state, -32);
      return true;
    case X86_INS_POPAL:
      FollowPopAll(state);
      return true;
    case X86_INS_PUSHFD:
      MoveEsp(state, -4);
      return true;
    case X86_INS_POPFD:
      MoveEsp(state, 4);
      return true;
    case X86_INS_LEAVE:
      FollowLeave(state);
      return true;
    case X86_INS_ENTER:
      FollowEnter(state, x86);
      return true;
    default:
      return false;
  }
}

// mov r, x: from another register, a constant, a pointer the frame keeps, a
// compared place (the bound goes with it to the register) or a table.
void FollowMove(PathState& state, int d, const cs_x86_op& src) {
  RegisterValue& target = state.regs[d];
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
}

void FollowAdd(Walk& walk, PathState& state, int d, const cs_x86_op& src) {
  RegisterValue& target = state.regs[d];
  if (d != kEsp && target.kind == ValueKind::Stack && target.value >= 4) walk.summary.addressTaken = true;
  target = Shifted(state, target, src, 1);
}

// Realigning the stack: what follows is in a frame of its own. False for
// any other `and`.
bool FollowRealignment(PathState& state, int d, const cs_x86_op& src) {
  RegisterValue& target = state.regs[d];
  if (d != kEsp || src.type != X86_OP_IMM || target.kind == ValueKind::Unknown) return false;
  target = {ValueKind::Aligned, 0};
  state.spillCount = 0;
  return true;
}

void FollowSub(PathState& state, int d, const cs_x86_op& src, bool probeFollows) {
  // A stack probe leaves eax as it found it: `mov eax, N; call probe; sub esp, eax`.
  if (d == kEsp && probeFollows && src.type == X86_OP_REG && GprOf(src.reg) == kEax &&
      state.beforeCall[kEax].kind == ValueKind::Constant) {
    for (int reg : {kEax, kEcx, kEdx}) state.regs[reg] = state.beforeCall[reg];
    MoveEsp(state, -state.regs[kEax].value);
    return;
  }
  state.regs[d] = Shifted(state, state.regs[d], src, -1);
}

// xchg of two whole registers; false for any other.
bool FollowExchange(PathState& state, int d, const cs_x86_op& src) {
  if (src.type != X86_OP_REG || GprOf(src.reg) == kNotGpr || !IsFullGpr(src.reg)) return false;
  std::swap(state.regs[d], state.regs[GprOf(src.reg)]);
  return true;
}

// An instruction that sets a whole register from a second operand in one of
// the ways the walk follows; false for any other.
bool FollowRegisterWrite(Walk& walk, PathState& state, const cs_insn& insn, bool probeFollows) {
  const cs_x86& x86 = insn.detail->x86;
  if (x86.op_count != 2 || x86.operands[0].type != X86_OP_REG) return false;
  const int d = GprOf(x86.operands[0].reg);
  if (d == kNotGpr || !IsFullGpr(x86.operands[0].reg)) return false;
  const cs_x86_op& src = x86.operands[1];
  switch (insn.id) {
    case X86_INS_MOV:
      FollowMove(state, d, src);
      return true;
    case X86_INS_ADD:
      FollowAdd(walk, state, d, src);
      return true;
    case X86_INS_AND:
      return FollowRealignment(state, d, src);
    case X86_INS_SUB:
      FollowSub(state, d, src, probeFollows);
      return true;
    case X86_INS_XCHG:
      return FollowExchange(state, d, src);
    default:
      return false;
  }
}

// The last compare of a register with a constant bounds a jump table's index.
void FollowCompare(PathState& state, const cs_x86& x86) {
  const bool bounds = x86.op_count == 2 && x86.operands[0].type == X86_OP_REG &&
                      GprOf(x86.operands[0].reg) != kNotGpr && x86.operands[1].type == X86_OP_IMM;
  state.comparedRegister = bounds ? GprOf(x86.operands[0].reg) : kNotGpr;
  state.comparedMemory = x86.op_count == 2 && x86.operands[0].type == X86_OP_MEM && x86.operands[1].type == X86_OP_IMM;
  if (state.comparedMemory) state.comparedPlace = x86.operands[0].mem;
  if (bounds || state.comparedMemory) {
    const std::int64_t most = std::min<std::int64_t>(std::max<std::int64_t>(x86.operands[1].imm, 0), kMostTableEntries);
    state.tableEntries = static_cast<std::uint32_t>(most) + 1;
  }
}

// A write to memory: a pointer into the stack moved into the frame is
// remembered where it lies, anything else written there ends what was, and
// a register moved elsewhere may take an argument's address.
void FollowStore(Walk& walk, PathState& state, const cs_insn& insn) {
  const cs_x86& x86 = insn.detail->x86;
  if (x86.op_count == 2 && x86.operands[0].type == X86_OP_MEM && x86.operands[1].type == X86_OP_REG) {
    const RegisterValue place = PlaceOf(state, x86.operands[0].mem);
    if (insn.id == X86_INS_MOV && place.kind != ValueKind::Unknown) {
      Store(state, place, RegisterIn(state, x86.operands[1].reg));
    } else if (insn.id == X86_INS_MOV && !(x86.operands[0].mem.base == X86_REG_ESP)) {
      NoteEscape(walk, state, x86.operands[1].reg);
    }
  } else if (x86.op_count >= 1 && x86.operands[0].type == X86_OP_MEM) {
    const RegisterValue place = PlaceOf(state, x86.operands[0].mem);
    if (place.kind != ValueKind::Unknown) Store(state, place, RegisterValue{});
  }
}

// A bounded index copied to the register the table jump uses stays bounded.
void CopyIndexBound(PathState& state, const cs_insn& insn) {
  const cs_x86& x86 = insn.detail->x86;
  const bool copiesIndex = (insn.id == X86_INS_MOVZX || insn.id == X86_INS_MOV) && x86.op_count == 2 &&
                           x86.operands[0].type == X86_OP_REG && x86.operands[1].type == X86_OP_REG &&
                           GprOf(x86.operands[1].reg) == state.comparedRegister && state.comparedRegister != kNotGpr;
  if (copiesIndex) state.comparedRegister = GprOf(x86.operands[0].reg);
}

}  // namespace

void Follow(Walk& walk, PathState& state, const cs_insn& insn) {
  const cs_x86& x86 = insn.detail->x86;
  const bool probeFollows = state.justCalled;
  state.justCalled = false;
  const unsigned id = insn.id;
  if (id == X86_INS_NOP || id == X86_INS_ENDBR32) return;
  NotePrologueAndPushes(state, insn);
  if (id == X86_INS_LEA && x86.op_count == 2 && x86.operands[0].type == X86_OP_REG) {
    FollowLea(walk, state, x86);
    return;
  }
  NoteMemoryOperands(walk, state, x86);
  if (FollowStackInstruction(state, insn) || FollowRegisterWrite(walk, state, insn, probeFollows)) return;
  if (id == X86_INS_CMP) {
    FollowCompare(state, x86);
    return;
  }
  FollowStore(walk, state, insn);
  if (id == X86_INS_JAE || id == X86_INS_JB) {
    if (state.tableEntries > 0) state.tableEntries -= 1;  // `cmp r, N; jae` leaves N entries, not N + 1
    return;
  }
  if (id == X86_INS_TEST) return;
  CopyIndexBound(state, insn);
  SetUnknownWritten(walk, state, insn);
}
