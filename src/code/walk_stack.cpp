// The stack as the walk follows it: the places in the frame that hold
// pointers into the stack, and the argument slots that reads reach.
//
// Decisions:
// - The stack pointer is followed as an offset from the entry's esp, and so
//   is every register set from it (a frame pointer, a pointer to the
//   arguments kept before realigning the stack). A read through one at or
//   above entry esp + 4 reads an argument. A pointer to an argument takes
//   its address when it is stored outside the frame, lies among the
//   arguments of a call, or points past the first argument to step through
//   them (what a variadic function does); a realigned frame's pointer to
//   the arguments, kept in the frame, does not. Where the offset cannot be
//   followed it is lost, and a read through esp then may be an argument's.
#include <algorithm>

#include "walk_state.h"

namespace {

constexpr std::uint32_t kMostArgumentSlots = 64;  // 256 bytes of arguments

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

bool SamePlace(const RegisterValue& a, const RegisterValue& b) {
  return a.kind == b.kind && a.kind != ValueKind::Unknown && a.value == b.value;
}

}  // namespace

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

void NoteEscape(Walk& walk, const PathState& state, unsigned reg) {
  const int gpr = GprOf(reg);
  if (gpr == kNotGpr || gpr == kEsp) return;
  const RegisterValue& value = state.regs[gpr];
  if (value.kind == ValueKind::Stack && value.value >= 4) walk.summary.addressTaken = true;
}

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

RegisterValue PlaceOf(const PathState& state, const x86_op_mem& mem) {
  const int base = GprOf(mem.base);
  if (base == kNotGpr || mem.index != X86_REG_INVALID || !IsFullGpr(mem.base)) return RegisterValue{};
  const RegisterValue& value = state.regs[base];
  if (value.kind != ValueKind::Stack && value.kind != ValueKind::Aligned) return RegisterValue{};
  return {value.kind, value.value + mem.disp};
}
