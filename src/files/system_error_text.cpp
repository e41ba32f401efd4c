#include "system_error_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cstring>
#endif

std::string SystemErrorText(int code) {
#ifdef _WIN32
  char buffer[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
  std::string text(buffer, length);
  // System texts end with ".\r\n"; the messages put their own punctuation.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  // Appended rather than prepended: GCC 12 warns, wrongly, on the insert.
  if (text.empty()) text = std::string("system error ").append(std::to_string(code));
  return text;
#else
  return std::strerror(code);
#endif
}
