// Whole-machine speed: emulated MHz and the ratio to the real 985,248 Hz.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "machine/machine.h"
#include "roms/firmware.h"
#include "settings/settings.h"

namespace kolvo {
namespace {

bool LoadFirmware(Machine& machine, benchmark::State& state) {
  RomImages roms;
  std::string error;
  if (!FindRomImages("", roms, error)) {
    state.SkipWithError(error.c_str());
    return false;
  }
  LoadRomImages(machine, roms);
  return true;
}

void Report(benchmark::State& state, uint64_t cycles) {
  state.counters["emulated_MHz"] =
      benchmark::Counter(static_cast<double>(cycles) / 1e6, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] = benchmark::Counter(
      static_cast<double>(cycles) / Machine::kCyclesPerSecond, benchmark::Counter::kIsRate);
}

// BASIC idle: boot to the READY prompt, then measure 10 emulated seconds of
// the cursor blinking. SkipFrames as given (1: every frame drawn).
void BasicIdle(benchmark::State& state) {
  CurrentSettings = Settings();
  CurrentSettings.SkipFrames = static_cast<int>(state.range(0));
  Machine machine;
  if (!LoadFirmware(machine, state)) return;
  machine.PrepareRun();
  machine.RunCycles(Machine::kCyclesPerSecond * 3);
  uint64_t cycles = 0;
  for (auto _ : state) {
    machine.RunCycles(Machine::kCyclesPerSecond * 10);
    cycles += Machine::kCyclesPerSecond * 10;
  }
  Report(state, cycles);
  CurrentSettings = Settings();
}
BENCHMARK(BasicIdle)->Arg(1)->Arg(100)->ArgName("SkipFrames")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kolvo

BENCHMARK_MAIN();
