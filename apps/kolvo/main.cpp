// kolvo: the emulator for people. Until the desktop window lands it boots the
// machine without one and runs until interrupted.
#include <cstdio>
#include <string>

#include "machine/machine.h"
#include "machine/rom_images.h"
#include "roms/firmware.h"

int main(int argc, char** argv) {
  using namespace kolvo;
  std::string romDir;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--rom-dir" && i + 1 < argc) {
      romDir = argv[++i];
    } else if (arg == "--help") {
      std::puts("usage: kolvo [--rom-dir DIR]");
      return 0;
    } else {
      std::fprintf(stderr, "kolvo: unknown option: %s\nusage: kolvo [--rom-dir DIR]\n", arg.c_str());
      return 1;
    }
  }
  RomImages roms;
  std::string error;
  if (!FindRomImages(romDir, roms, error)) {
    std::fprintf(stderr, "kolvo: %s\n", error.c_str());
    return 1;
  }
  Machine machine;
  LoadRomImages(machine, roms);
  HostTickSource clock;
  machine.pacingClock = &clock;
  machine.Run();
  return 0;
}
