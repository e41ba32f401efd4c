// Another program that has a file open, for the tests of saving. It opens
// PATH with the access and sharing it is given, says "held" on standard
// output and keeps the file open until its standard input ends.
// Usage: file_holder PATH ACCESS SHARE
//   ACCESS: read | write | readwrite    SHARE: none | read | write | readwrite
// Exit status 90 for a wrong command line, 91 when the file cannot be opened
// (the system's error code on standard error).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

bool ParseRights(const char* text, DWORD readRight, DWORD writeRight, DWORD& rights) {
  const std::string word = text;
  if (word == "none")
    rights = 0;
  else if (word == "read")
    rights = readRight;
  else if (word == "write")
    rights = writeRight;
  else if (word == "readwrite")
    rights = readRight | writeRight;
  else
    return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  DWORD access = 0;
  DWORD share = 0;
  if (argc != 4 || !ParseRights(argv[2], GENERIC_READ, GENERIC_WRITE, access) || access == 0 ||
      !ParseRights(argv[3], FILE_SHARE_READ, FILE_SHARE_WRITE, share)) {
    std::fputs("usage: file_holder PATH read|write|readwrite none|read|write|readwrite\n", stderr);
    return 90;
  }
  HANDLE file = CreateFileA(argv[1], access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "file_holder: cannot open %s: error %lu\n", argv[1], GetLastError());
    return 91;
  }
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  char buffer[64];
  DWORD got = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  CloseHandle(file);
  return 0;
}
