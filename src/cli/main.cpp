// quarv-decls' start. On Windows its arguments come as the wide characters of
// the command line (wmain, linked with -municode), and each one is held as
// UTF-8, the path code page it sets before anything else (system_path.h): so
// a path in any characters names its file, and standard error gets its UTF-8
// bytes. Elsewhere they are the bytes they are.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include "messages.h"
#include "system_path.h"
#endif

#include "cli.h"
#include "ending_signals.h"

#ifdef _WIN32

int wmain(int argc, wchar_t** argv) {
  UsePathCodePage(PathCodePage::Utf8);
  HandleEndingSignals();
  // Names and declarations are bytes: no CR is to be added before LF.
  _setmode(_fileno(stdout), _O_BINARY);
  std::vector<std::string> args;
  for (int index = 1; index < argc; ++index) {
    std::string arg;
    if (!PathFromWide(argv[index], arg))
      return FailUsage(stderr, "argument " + std::to_string(index) + " is not text: it holds a lone surrogate");
    args.push_back(std::move(arg));
  }
  return RunQuarvDecls(args, stdout, stderr);
}

#else

int main(int argc, char** argv) {
  HandleEndingSignals();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return RunQuarvDecls(args, stdout, stderr);
}

#endif
