/*
 * Polls on the calling thread; unsigned tick subtraction stays right across a counter wrap.
 */
#include "wait.h"

bool WaitUntil(const std::function<bool()>& condition, DWORD limitMilliseconds) {
  const DWORD start = GetTickCount();
  while (!condition()) {
    if (GetTickCount() - start > limitMilliseconds) return condition();
    Sleep(20);
  }
  return true;
}
