#include "wine.h"

#include <iostream>

#ifdef _WIN32
#include <windows.h>
#endif

bool RunningUnderWine() {
#ifdef _WIN32
  static const bool wine = GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
#else
  return false;
#endif
}

bool SkipRowUnlessWine(const std::string& row, const std::string& why) {
  if (RunningUnderWine()) return false;
  // Not GoogleTest's "[  SKIPPED ]", which would have ctest take the whole
  // test, the other rows too, for skipped.
  std::cout << "row left out, as only Wine can run it (" << why << "): " << row << std::endl;
  return true;
}
