/*
 * Reads a window's text and class name into fixed buffers, so longer ones come back cut; the text
 * read either waits without limit or gives "<no answer>" when the timed message fails.
 */
#include "window_text.h"

std::string TextOf(HWND window, UINT answerLimitMilliseconds) {
  char text[4096] = {};
  const LPARAM buffer = reinterpret_cast<LPARAM>(text);
  if (answerLimitMilliseconds == AnyAnswerTime) {
    SendMessageA(window, WM_GETTEXT, sizeof text, buffer);
    return text;
  }
  DWORD_PTR ignored = 0;
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, buffer, SMTO_ABORTIFHUNG, answerLimitMilliseconds,
                           &ignored))
    return "<no answer>";
  return text;
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}
