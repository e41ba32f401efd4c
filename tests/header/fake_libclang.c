/* A shared library that answers libclang's version calls and no other:
 * built once as a libclang too old for the reader, once as one of a version
 * it could use but without the calls it makes. */
#include <stddef.h>

#ifndef FAKE_CLANG_VERSION
#error FAKE_CLANG_VERSION names the version the library reports
#endif

typedef struct {
  const void* data;
  unsigned private_flags;
} CXString;

CXString clang_getClangVersion(void) {
  CXString text = {FAKE_CLANG_VERSION, 0};
  return text;
}

const char* clang_getCString(CXString text) { return (const char*)text.data; }

void clang_disposeString(CXString text) { (void)text; }
