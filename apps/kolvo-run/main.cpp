// kolvo-run: the machine without a window, for scripts, tests and benchmarks.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/machine.h"
#include "machine/rom_images.h"
#include "roms/firmware.h"
#include "settings/settings.h"

namespace {

constexpr const char* kUsage =
    "usage: kolvo-run [options]\n"
    "  --rom-dir DIR     firmware images (basic.rom, kernal.rom, char.rom, 1541.rom)\n"
    "  --cycles N        run N emulated cycles\n"
    "  --frames N        run N emulated frames\n"
    "  --realtime        pace to 50 frames per second (default: as fast as possible)\n"
    "  --stats           print cycles, frames, wall time and emulated MHz on stderr\n"
    "  --help            this text\n"
    "Exit status: 0 when the run reached its end, 1 for a bad argument or input.\n";

struct Options {
  std::string romDir;
  uint64_t cycles = 0;
  uint64_t frames = 0;
  bool realtime = false;
  bool stats = false;
};

bool ParseCount(const char* text, uint64_t& value) {
  if (text == nullptr || *text < '0' || *text > '9') return false;
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return *end == '\0';
}

int Usage(const char* problem, const char* argument) {
  if (problem != nullptr) std::fprintf(stderr, "kolvo-run: %s%s%s\n", problem, argument ? ": " : "", argument ? argument : "");
  std::fputs(kUsage, stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kolvo;
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--rom-dir") {
      if (value == nullptr) return Usage("missing value for", "--rom-dir");
      options.romDir = value;
      ++i;
    } else if (arg == "--cycles" || arg == "--frames") {
      uint64_t count = 0;
      if (!ParseCount(value, count)) return Usage("expected a number after", arg.c_str());
      (arg == "--cycles" ? options.cycles : options.frames) = count;
      ++i;
    } else if (arg == "--realtime") {
      options.realtime = true;
    } else if (arg == "--stats") {
      options.stats = true;
    } else {
      return Usage("unknown option", arg.c_str());
    }
  }

  RomImages roms;
  std::string error;
  if (!FindRomImages(options.romDir, roms, error)) {
    std::fprintf(stderr, "kolvo-run: %s\n", error.c_str());
    return 1;
  }

  Machine machine;
  LoadRomImages(machine, roms);
  HostTickSource hostClock;
  if (options.realtime) machine.pacingClock = &hostClock;
  if (options.cycles > 0) machine.stopAtCycle = options.cycles;
  if (options.frames > 0) machine.stopAtFrame = options.frames;

  const auto start = std::chrono::steady_clock::now();
  machine.Run();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (options.stats) {
    const double mhz = seconds > 0 ? machine.totalCycles / seconds / 1e6 : 0.0;
    std::fprintf(stderr, "cycles %llu frames %llu wall %.3f s emulated %.2f MHz (%.1fx real time)\n",
                 static_cast<unsigned long long>(machine.totalCycles),
                 static_cast<unsigned long long>(machine.frameCount), seconds, mhz,
                 mhz * 1e6 / Machine::kCyclesPerSecond);
  }
  return machine.exitCode >= 0 ? machine.exitCode : 0;
}
