// kolvo-run: the machine without a window, for scripts, tests and benchmarks.
#include <cstdio>
#include <string>
#include <vector>

#include "frontend/runner.h"
#include "roms/firmware.h"

// Turns the command line into options, finds the ROM images and hands both to RunHeadless, whose
// result becomes the exit status. Bad arguments, a help request or a failed ROM search return
// early, before RunHeadless is called.
int main(int argc, char** argv) {
  using namespace kolvo;
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  RunOptions options;
  std::string error;
  bool help = false;
  if (!ParseRunOptions(arguments, options, error, help)) {
    std::fprintf(stderr, "kolvo-run: %s\n%s", error.c_str(), kRunUsage);
    return kExitBadInput;
  }
  if (help) {
    std::fputs(kRunUsage, stdout);
    return kExitOk;
  }
  RomImages roms;
  if (!FindRomImages(options.romDir, roms, error)) {
    std::fprintf(stderr, "kolvo-run: %s\n", error.c_str());
    return kExitBadInput;
  }
  return RunHeadless(options, roms);
}
