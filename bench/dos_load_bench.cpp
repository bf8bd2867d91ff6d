// Loading a 200-block program from drive 8 at DOS level, as BASIC does it:
// LOAD"B",8 and RETURN in the keyboard buffer at the READY prompt. Reports
// the emulated cycles from the RETURN to the moment BASIC holds the whole
// program (its end-of-program pointer set), as cycles, emulated seconds and
// cycles per byte, and the wall time of one load.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "load_bench_disk.h"
#include "machine/machine.h"
#include "roms/firmware.h"
#include "settings/settings.h"

namespace kolvo {
namespace {

using bench::kBasicStart;

void DosLoad(benchmark::State& state) {
  const std::vector<uint8_t> file = bench::ProgramFile();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kolvo_dos_load_bench_" + std::to_string(getpid()) + ".d64"))
          .string();
  if (!bench::WriteImage(path, file)) {
    state.SkipWithError(("cannot write " + path).c_str());
    return;
  }

  RomImages roms;
  std::string error;
  if (!FindRomImages("", roms, error)) {
    std::filesystem::remove(path);
    state.SkipWithError(error.c_str());
    return;
  }
  CurrentSettings = Settings();
  CurrentSettings.SetDrivePath(0, path);
  uint64_t loadCycles = 0;
  {
    Machine machine;
    LoadRomImages(machine, roms);
    machine.PrepareRun();
    machine.RunCycles(Machine::kCyclesPerSecond * 3);  // to the READY prompt
    uint8_t* ram = machine.ram.get();
    const uint16_t end = static_cast<uint16_t>(kBasicStart + file.size() - 2);
    static constexpr char kCommand[] = "LOAD\"B\",8\r";  // exactly the ten keys the buffer holds

    for (auto _ : state) {
      state.PauseTiming();
      std::memset(ram + kBasicStart, 0, end - kBasicStart);
      ram[0x2D] = ram[0x2E] = 0;
      std::memcpy(ram + 0x0277, kCommand, sizeof(kCommand) - 1);
      ram[0xC6] = sizeof(kCommand) - 1;
      state.ResumeTiming();

      const uint64_t start = machine.totalCycles;
      const uint64_t limit = start + Machine::kCyclesPerSecond * 60;
      while ((ram[0x2D] | ram[0x2E] << 8) != end && machine.totalCycles < limit) machine.RunCycles(500);
      loadCycles += machine.totalCycles - start;

      state.PauseTiming();
      if ((ram[0x2D] | ram[0x2E] << 8) != end || std::memcmp(ram + kBasicStart, &file[2], file.size() - 2) != 0) {
        state.SkipWithError("the program did not load whole");
        break;
      }
      // Back at READY, BASIC's pointers lie beyond its memory, as after
      // loading any program that reaches under the ROMs: NEW sets them back.
      machine.RunCycles(Machine::kCyclesPerSecond / 10);
      std::memcpy(ram + 0x0277, "NEW\r", 4);
      ram[0xC6] = 4;
      machine.RunCycles(Machine::kCyclesPerSecond / 10);
      state.ResumeTiming();
    }
  }
  std::filesystem::remove(path);
  CurrentSettings = Settings();

  const double loads = static_cast<double>(state.iterations());
  if (loads > 0) {
    state.counters["emulated_cycles"] = static_cast<double>(loadCycles) / loads;
    state.counters["emulated_s"] = static_cast<double>(loadCycles) / loads / Machine::kCyclesPerSecond;
    // The KERNAL's own receive loop runs once per byte; the drive answers
    // each call at once.
    state.counters["cycles_per_byte"] = static_cast<double>(loadCycles) / loads / (file.size() - 2);
  }
}
BENCHMARK(DosLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kolvo

BENCHMARK_MAIN();
