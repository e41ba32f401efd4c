// libclang's C API, loaded from Debian's libclang-14 when a header is first
// read: the program does not link it, so a run without a header starts as
// fast as ever and runs where libclang is not installed.
#pragma once

#include <clang-c/Index.h>

#include <string>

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
  std::string problem;      // not loaded: why
  std::string resourceDir;  // clang's own headers (stddef.h, stdarg.h...) are in its include folder
  LibclangCalls calls{};
};

// Loads libclang once per process; later calls give the same.
const Libclang& LoadLibclang();

// Whether `path` is a folder: where clang's builtin headers and mingw-w64's
// headers are looked for.
bool FolderExists(const std::string& path);

// A CXString's text, disposed of.
std::string TakeString(const Libclang& clang, CXString text);
