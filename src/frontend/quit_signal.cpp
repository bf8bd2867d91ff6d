/*
 * Notes SIGINT or SIGTERM in a flag that the program polls through QuitSignal, so the handler
 * itself does nothing but one store.
 */
#include "frontend/quit_signal.h"

#include <csignal>

namespace kolvo {

namespace {

volatile std::sig_atomic_t quitSignal = 0;

extern "C" void NoteQuitSignal(int signal) { quitSignal = signal; }

void Catch(int signal) {
  struct sigaction previous {};
  if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = NoteQuitSignal;
  sigemptyset(&action.sa_mask);
  // The first delivery restores the default action, which is how a second signal ends the program.
  action.sa_flags = SA_RESETHAND;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void CatchQuitSignals() {
  Catch(SIGINT);
  Catch(SIGTERM);
}

int QuitSignal() { return quitSignal; }

const char* QuitSignalName(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal"; }

}  // namespace kolvo
