// Declarations for exports whose names keep their stdcall decoration, such as
// "_Scale@8" or "Scale@8": the declared name without it, and one integer
// parameter for every 4 bytes of arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "declaration_signature.h"

struct StdcallName {
  bool decorated = false;
  std::string_view name;            // without the leading underscore and "@N"
  std::uint32_t argumentBytes = 0;  // N
};

// A name of the form [_]NAME@N, NAME holding no "@" and N a decimal number
// without leading zeros of at most 65535, the most a stdcall return can pop.
StdcallName ParseStdcallName(std::string_view exportName);

// "Int1%,Int2%,...,IntK%"; empty for 0.
std::string IntegerParameterList(std::uint32_t count);
// Integer return and IntegerParameterList(count): the line of a function
// whose parameter count is known and nothing else.
DeclarationSignature IntegerSignature(std::uint32_t count);

// What an export is declared as when it is undecorated.
struct UndecoratedDeclaration {
  bool undecorated = false;  // false: the export keeps the default declaration
  // A decorated twin of a plain export, "_Scale@8" or "Scale@8" beside
  // "Scale" at one address: it gets no line, since the plain export's line
  // declares that function.
  bool leftOut = false;
  std::size_t twin = 0;  // leftOut: the row of that plain export
  std::string declaredName;
  std::string parameterList;  // the default one when N is not a multiple of 4
};

// For every export of `exportNames`, in order. `addresses` are their
// addresses, parallel to them, 0 where unknown; empty when none is known.
// A plain export with a decorated twin at its (known) address keeps its
// name and gets the parameters of the twin first in table order; every
// such twin is left out. Any other decorated name is undecorated when no
// other export that gets a line would get the same declared name, since a
// duplicate declaration is worse than a decorated one. `takenNames` are
// names declared already, prefix included (those of a file being updated).
std::vector<UndecoratedDeclaration> UndecorateExports(const std::vector<std::string>& exportNames,
                                                      const std::vector<std::uint32_t>& addresses,
                                                      std::string_view prefix,
                                                      const std::vector<std::string_view>& takenNames = {});
