// kolvo: the emulator for people, in a window.
#include <cstdio>
#include <string>
#include <vector>

#ifdef KOLVO_HAVE_SDL
#include "frontend/console/sdl/desktop.h"
#endif

// Passes the arguments, without the program name, to the SDL front end; a build without SDL only
// prints a hint to stderr and returns 1.
int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
#ifdef KOLVO_HAVE_SDL
  return kolvo::RunDesktop(arguments);
#else
  std::fprintf(stderr, "kolvo: this build has no window (built without SDL2); use kolvo-run\n");
  return 1;
#endif
}
