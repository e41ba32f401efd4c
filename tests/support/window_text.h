// What a window says about itself: its text and its class name.
#pragma once

#include <windows.h>

#include <string>

// No bound on how long a window's thread may take to answer.
inline constexpr UINT AnyAnswerTime = 0;

// The window's text, as WM_GETTEXT gives it. With a limit, a thread that
// does not answer within it, or hangs, gives "<no answer>".
std::string TextOf(HWND window, UINT answerLimitMilliseconds = AnyAnswerTime);
std::string ClassOf(HWND window);
