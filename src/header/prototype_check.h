// A declaration held against the prototype of its function: whether a call
// through it hands the function what the function takes.
//
// The prototype's parameters are laid out in 4-byte stack slots by the
// table that writing declarations uses (SlotsOfParameter); each declared
// parameter takes one slot. A declaration fails when its slots take another
// number of bytes (a stdcall function would leave the stack unbalanced), when
// it passes a string where the function takes no const char pointer (the
// program's own text would be written into, or taken for a number), when a
// float slot and a "#" parameter do not meet, or when its return suffix
// cannot receive what the function returns. Parameter names never fail, nor
// does "%" over a string: an address is fine.
#pragma once

#include <string>
#include <string_view>

#include "c_prototype.h"

// Why a declaration cannot call its function: the declared parameter it is
// about, as the line writes it (empty when it is about the bytes of all of
// them or the return), and the reason, which follows it as "PARAMETER:
// REASON". Empty `reason`: it can.
struct SignatureFault {
  std::string parameter;
  std::string reason;
};

// The first fault of a declaration of `signature` (its return suffix up to
// the parenthesis that closes its parameters: "%(hWnd%,lpString$,nMaxCount%)")
// against the function `prototype` declares. A signature still untyped
// (Int1% to IntK%) fails only on its bytes. Of a variadic function, the
// slots after the fixed parameters are the caller's to choose.
SignatureFault FindSignatureFault(std::string_view signature, const CPrototype& prototype);
