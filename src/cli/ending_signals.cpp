#include "ending_signals.h"

#include "unfinished_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <signal.h>
#endif

namespace {

#ifdef _WIN32

BOOL WINAPI EndOnConsoleEvent(DWORD) {
  RemoveUnfinishedFileAtEnd();
  ExitProcess(STATUS_CONTROL_C_EXIT);
  return TRUE;
}

#else

// The disposition is the default again by now (SA_RESETHAND): raised once
// more, the signal ends the process as it would have without the handler.
void EndOnSignal(int signal) {
  RemoveUnfinishedFileAtEnd();
  raise(signal);
}

#endif

}  // namespace

void HandleEndingSignals() {
#ifdef _WIN32
  SetConsoleCtrlHandler(EndOnConsoleEvent, TRUE);
#else
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, nullptr);
  for (int signal : EndingSignals) {
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction handler {};
    handler.sa_handler = EndOnSignal;
    handler.sa_flags = SA_RESETHAND;
    sigemptyset(&handler.sa_mask);
    for (int other : EndingSignals) sigaddset(&handler.sa_mask, other);
    sigaction(signal, &handler, nullptr);
  }
#endif
}
