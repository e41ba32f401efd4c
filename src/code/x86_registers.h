// The eight general registers the walk follows, from Capstone's names for
// them and for their parts (ax, al, ah and the like).
#pragma once

#include <capstone/capstone.h>

enum Gpr { kEax, kEcx, kEdx, kEbx, kEsp, kEbp, kEsi, kEdi, kGprCount, kNotGpr = -1 };

// The general register `reg` is or is part of; kNotGpr for any other.
inline int GprOf(unsigned reg) {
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

// Whether `reg` is a whole 32-bit general register.
inline bool IsFullGpr(unsigned reg) {
  return reg == X86_REG_EAX || reg == X86_REG_ECX || reg == X86_REG_EDX || reg == X86_REG_EBX || reg == X86_REG_ESP ||
         reg == X86_REG_EBP || reg == X86_REG_ESI || reg == X86_REG_EDI;
}
