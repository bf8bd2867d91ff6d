#pragma once

namespace kolvo {

// Ctrl-C (SIGINT) and SIGTERM end a run the way the console's own quit
// does: the handler only notes the signal, the front end sees it at its next
// step and stops the machine, and the program then takes everything down in
// order (disk images written back and closed). A second signal ends the
// program at once. A signal the program was started ignoring stays ignored.
void CatchQuitSignals();
// The signal that asked to quit, or 0.
int QuitSignal();
// "SIGINT" or "SIGTERM".
const char* QuitSignalName(int signal);

}  // namespace kolvo
