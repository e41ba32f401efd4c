// libclang's C API, loaded when a header is first read: the program does
// not link it, so a run without a header starts as fast as ever and runs
// where libclang is not installed. Which libclang, and which builtin
// headers, libclang_search.h says.
#pragma once

#include <clang-c/Index.h>

#include <string>

#include "libclang_search.h"

// The calls the header reader makes, each found in the loaded library.
struct LibclangCalls {
  CXIndex (*createIndex)(int, int);
  void (*disposeIndex)(CXIndex);
  enum CXErrorCode (*parseTranslationUnit2)(CXIndex, const char*, const char* const*, int, struct CXUnsavedFile*,
                                            unsigned, unsigned, CXTranslationUnit*);
  void (*disposeTranslationUnit)(CXTranslationUnit);
  unsigned (*getNumDiagnostics)(CXTranslationUnit);
  CXDiagnostic (*getDiagnostic)(CXTranslationUnit, unsigned);
  void (*disposeDiagnostic)(CXDiagnostic);
  enum CXDiagnosticSeverity (*getDiagnosticSeverity)(CXDiagnostic);
  CXString (*formatDiagnostic)(CXDiagnostic, unsigned);
  CXCursor (*getTranslationUnitCursor)(CXTranslationUnit);
  unsigned (*visitChildren)(CXCursor, CXCursorVisitor, CXClientData);
  enum CXCursorKind (*getCursorKind)(CXCursor);
  CXString (*getCursorSpelling)(CXCursor);
  CXType (*getCursorType)(CXCursor);
  unsigned (*isInvalidDeclaration)(CXCursor);
  int (*cursorGetNumArguments)(CXCursor);
  CXCursor (*cursorGetArgument)(CXCursor, unsigned);
  CXString (*cursorGetMangling)(CXCursor);
  CXType (*getCanonicalType)(CXType);
  int (*getNumArgTypes)(CXType);
  CXType (*getArgType)(CXType, unsigned);
  CXType (*getResultType)(CXType);
  unsigned (*isFunctionTypeVariadic)(CXType);
  enum CXCallingConv (*getFunctionTypeCallingConv)(CXType);
  long long (*typeGetSizeOf)(CXType);
  CXType (*getPointeeType)(CXType);
  unsigned (*isConstQualifiedType)(CXType);
  enum CX_StorageClass (*cursorGetStorageClass)(CXCursor);
  CXType (*getArrayElementType)(CXType);
  CXString (*getTypeSpelling)(CXType);
  CXString (*getTypedefName)(CXType);
  CXCursor (*getTypeDeclaration)(CXType);
  CXType (*getTypedefDeclUnderlyingType)(CXCursor);
  CXType (*typeGetNamedType)(CXType);
  void (*getInclusions)(CXTranslationUnit, CXInclusionVisitor, CXClientData);
  CXSourceLocation (*getDiagnosticLocation)(CXDiagnostic);
  void (*getExpansionLocation)(CXSourceLocation, CXFile*, unsigned*, unsigned*, unsigned*);
  unsigned (*cursorIsMacroFunctionLike)(CXCursor);
  CXSourceRange (*getCursorExtent)(CXCursor);
  void (*tokenize)(CXTranslationUnit, CXSourceRange, CXToken**, unsigned*);
  CXString (*getTokenSpelling)(CXTranslationUnit, CXToken);
  void (*disposeTokens)(CXTranslationUnit, CXToken*, unsigned);
  CXString (*getFileName)(CXFile);
  CXString (*getClangVersion)();
  const char* (*getCString)(CXString);
  void (*disposeString)(CXString);
};

struct Libclang {
  bool loaded = false;
  // Not loaded: why, in one line that says what to install or set.
  std::string problem;
  std::string path;         // the file loaded, or the soname the loader found it by
  std::string version;      // "19.1.7"
  std::string resourceDir;  // clang's own headers (stddef.h, stdarg.h...) are in its include folder
  LibclangCalls calls{};
};

// Loads the first libclang the search finds; a library that loads but is
// older than the reader needs, or lacks a call, is passed over.
Libclang LoadLibclangFrom(const LibclangSearch& search);

// Loads libclang once per process, as this machine's search finds it; later
// calls give the same.
const Libclang& LoadLibclang();

// A CXString's text, disposed of.
std::string TakeString(const Libclang& clang, CXString text);
