// The disassembler: its handle, and the decoding of the instruction at an
// RVA of the image.
#include <algorithm>

#include "walk_state.h"

namespace {

constexpr std::size_t kLongestInstruction = 15;

}  // namespace

Decoding DecodeAt(const WalkContext& context, std::uint32_t rva, cs_insn* insn, const std::uint8_t*& code,
                  std::uint64_t& available) {
  if (!CodeAt(*context.image, rva, code, available)) return Decoding::NoCode;
  std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(available, kLongestInstruction));
  std::uint64_t address = std::uint64_t{context.image->ImageBase} + rva;
  const std::uint8_t* at = code;
  if (!cs_disasm_iter(context.decoder, &at, &size, &address, insn))
    return available < kLongestInstruction ? Decoding::RunsOff : Decoding::NoInstruction;
  return Decoding::Decoded;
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
