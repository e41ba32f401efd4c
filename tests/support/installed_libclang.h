// The libclangs of Debian's LLVM folders that the header tests read with,
// beside the one the build compiles against (14).
#pragma once

#include <string>

// Where Debian's libclang1-N installs libclang N.
inline std::string InstalledLibclang(int major) {
  const std::string number = std::to_string(major);
  return "/usr/lib/llvm-" + number + "/lib/libclang-" + number + ".so.1";
}

#if defined(__SANITIZE_ADDRESS__)
#define QUARV_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUARV_TESTS_SANITIZED 1
#endif
#endif

// The version a test that reads with another libclang takes: `wanted`,
// except under the sanitizers. There clang 14's LeakSanitizer, checking for
// leaks as a process ends, misreads the thread-local storage of a newer
// libLLVM and stops the process, so every header is read with libclang 14
// (scripts/test names it for the sanitized run too).
constexpr int LibclangForTest(int wanted) {
#ifdef QUARV_TESTS_SANITIZED
  static_cast<void>(wanted);
  return 14;
#else
  return wanted;
#endif
}
