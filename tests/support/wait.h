// Waiting for an effect that comes from another thread or process, always for
// a bounded time, so that no test can hang.
#pragma once

#include <windows.h>

#include <functional>

inline constexpr DWORD WaitLimitMilliseconds = 15000;

// Asks `condition` until it holds, every 20 ms, for at most the limit; true
// when it came to hold.
bool WaitUntil(const std::function<bool()>& condition, DWORD limitMilliseconds = WaitLimitMilliseconds);
