// The Windows build has no libclang: it reads no headers.
#include "header_reader.h"

bool CanReadHeaders() { return false; }

HeaderReadResult ReadHeader(const HeaderRequest&) {
  HeaderReadResult result;
  result.problem.push_back("reading a header needs the Linux build of quarv-decls");
  return result;
}
