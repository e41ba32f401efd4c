// The jmp instructions of a walk: a jump within the function, through a
// jump table whose size the compare before it bounds, or through an import,
// whose own summary then ends the path.
#include <algorithm>

#include "byte_reader.h"
#include "walk_state.h"

namespace {

// A jump table's targets, queued: `tableAddress` holds `entries` addresses.
bool QueueTable(Walk& walk, const PathState& state, std::uint32_t tableAddress, std::uint32_t entries) {
  std::uint32_t tableRva = 0;
  if (!RvaOfAddress(walk, tableAddress, tableRva))
    return Fail(walk, CodeUnknown::IndirectJump, "a jump table outside the image");
  std::vector<std::uint8_t> table(4ull * entries);
  if (!ReadBytesAtRva(*walk.context.image, tableRva, table.size(), table.data()))
    return Fail(walk, CodeUnknown::OutsideTheFile, "the jump table at RVA " + HexUpper(tableRva) + " is cut short");
  for (std::uint32_t i = 0; i < entries; ++i) {
    std::uint32_t targetRva = 0;
    const std::uint64_t at = std::uint64_t{tableRva} + 4ull * i;
    std::uint32_t target = 0;
    ReadU32(ByteSpan{table.data(), table.size()}, 4ull * i, target);
    const uint8_t* code = nullptr;
    std::uint64_t available = 0;
    if (!RvaOfAddress(walk, target, targetRva) || !CodeAt(*walk.context.image, targetRva, code, available))
      return Fail(walk, CodeUnknown::OutsideTheFile,
                  "jump table entry " + std::to_string(i) + " at RVA " + HexUpper(at) + " does not lead into code");
    Queue(walk, targetRva, state);
  }
  return true;
}

}  // namespace

bool Jump(Walk& walk, PathState& state, const cs_insn& insn) {
  const cs_x86& x86 = insn.detail->x86;
  if (x86.op_count != 1)
    return Fail(walk, CodeUnknown::IndirectJump,
                "a jmp of no known form at RVA " + HexUpper(insn.address - walk.context.image->ImageBase));
  const cs_x86_op& op = x86.operands[0];
  if (op.type == X86_OP_IMM) {
    std::uint32_t rva = 0;
    if (!RvaOfAddress(walk, static_cast<std::uint64_t>(op.imm), rva))
      return Fail(walk, CodeUnknown::OutsideTheFile,
                  "a jmp out of the image at RVA " + HexUpper(insn.address - walk.context.image->ImageBase));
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
                  HexUpper(insn.address - walk.context.image->ImageBase));
}
