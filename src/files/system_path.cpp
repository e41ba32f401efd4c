#include "system_path.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Set once, before any file is opened; read by every conversion.
PathCodePage pathCodePage = PathCodePage::Ansi;

}  // namespace

void UsePathCodePage(PathCodePage codePage) { pathCodePage = codePage; }

PathCodePage PathCodePageInUse() { return pathCodePage; }

#ifdef _WIN32

namespace {

UINT SystemCodePage(PathCodePage codePage) { return codePage == PathCodePage::Utf8 ? CP_UTF8 : CP_ACP; }

struct NarrowText {
  std::string bytes;
  bool exact = true;  // every character has its bytes in the code page
};

// `wide` in `codePage`: the bytes, and whether that code page holds every
// character of it (each one it lacks is its default character, '?'). UTF-8
// takes neither the best-fit flag nor the question for a default: it holds
// every character but a lone surrogate, which fails the conversion.
NarrowText Narrowed(UINT codePage, const std::wstring& wide) {
  NarrowText narrow;
  if (wide.empty()) return narrow;
  const bool utf8 = codePage == CP_UTF8 || (codePage == CP_ACP && GetACP() == CP_UTF8);
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  BOOL* const used = utf8 ? nullptr : &usedDefault;
  const int length = static_cast<int>(wide.size());
  const int size = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, used);
  if (size <= 0) {
    narrow.exact = false;
    return narrow;
  }
  narrow.bytes.resize(static_cast<std::size_t>(size));
  WideCharToMultiByte(codePage, flags, wide.data(), length, narrow.bytes.data(), size, nullptr, used);
  narrow.exact = !usedDefault;
  return narrow;
}

// `bytes` of `codePage` as wide characters. UTF-8 must be valid; ANSI bytes
// convert as the system's own ANSI calls convert them, never failing.
std::wstring Widened(UINT codePage, const std::string& bytes) {
  if (bytes.empty()) return std::wstring();
  const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
  const int length = static_cast<int>(bytes.size());
  const int size = MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(codePage, flags, bytes.data(), length, wide.data(), size);
  return wide;
}

}  // namespace

std::wstring WideFromPath(const std::string& path) { return Widened(SystemCodePage(pathCodePage), path); }

bool PathFromWide(const std::wstring& wide, std::string& path) {
  const NarrowText narrow = Narrowed(SystemCodePage(pathCodePage), wide);
  path = narrow.bytes;
  return narrow.exact;
}

AnsiPath AnsiFormOfPath(const std::string& path) {
  if (pathCodePage == PathCodePage::Ansi) return {path, true};
  const std::wstring wide = WideFromPath(path);
  if (wide.empty()) return {path, path.empty()};
  const NarrowText ansi = Narrowed(CP_ACP, wide);
  return {ansi.bytes, ansi.exact};
}

std::string PathFromAnsi(const std::string& ansi) {
  if (pathCodePage == PathCodePage::Ansi) return ansi;
  std::string path;
  PathFromWide(Widened(CP_ACP, ansi), path);
  return path;
}

#else

AnsiPath AnsiFormOfPath(const std::string& path) { return {path, true}; }

std::string PathFromAnsi(const std::string& ansi) { return ansi; }

#endif
