#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "cli.h"
#include "ending_signals.h"

int main(int argc, char** argv) {
  HandleEndingSignals();
#ifdef _WIN32
  // Names and declarations are bytes: no CR is to be added before LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return RunQuarvDecls(args, stdout, stderr);
}
