// Loading the 200-block program of dos_load_bench through the processor-level
// drive: the KERNAL's own serial routines on the C64, the DOS on the drive's
// processor reading the GCR disk. LOAD"B",8 and RETURN in the keyboard buffer
// at the READY prompt, every frame drawn. Reports the emulated time of the
// load (a real 1541 with these routines needs about two minutes), cycles per
// byte, and the whole machine's speed while the drive works, as a ratio to
// real time.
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

void TrueDriveLoad(benchmark::State& state) {
  const std::vector<uint8_t> file = bench::ProgramFile();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kolvo_true_drive_bench_" + std::to_string(getpid()) + ".d64"))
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
  CurrentSettings.Emul1541Proc = true;
  CurrentSettings.SetDrivePath(0, path);
  uint64_t loadCycles = 0;
  {
    Machine machine;
    LoadRomImages(machine, roms);
    machine.PrepareRun();
    machine.RunCycles(Machine::kCyclesPerSecond * 3);  // to the READY prompt
    uint8_t* ram = machine.ram.get();
    const uint16_t end = static_cast<uint16_t>(kBasicStart + file.size() - 2);
    static constexpr char kCommand[] = "LOAD\"B\",8\r";

    for (auto _ : state) {
      state.PauseTiming();
      std::memset(ram + kBasicStart, 0, end - kBasicStart);
      ram[0x2D] = ram[0x2E] = 0;
      std::memcpy(ram + 0x0277, kCommand, sizeof(kCommand) - 1);
      ram[0xC6] = sizeof(kCommand) - 1;
      state.ResumeTiming();

      const uint64_t start = machine.totalCycles;
      const uint64_t limit = start + Machine::kCyclesPerSecond * 600;
      while ((ram[0x2D] | ram[0x2E] << 8) != end && machine.totalCycles < limit) machine.RunCycles(5000);
      loadCycles += machine.totalCycles - start;

      state.PauseTiming();
      if ((ram[0x2D] | ram[0x2E] << 8) != end || std::memcmp(ram + kBasicStart, &file[2], file.size() - 2) != 0) {
        state.SkipWithError("the program did not load whole");
        break;
      }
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
    state.counters["emulated_s"] = static_cast<double>(loadCycles) / loads / Machine::kCyclesPerSecond;
    state.counters["cycles_per_byte"] = static_cast<double>(loadCycles) / loads / (file.size() - 2);
    state.counters["x_real_time"] =
        benchmark::Counter(static_cast<double>(loadCycles) / Machine::kCyclesPerSecond, benchmark::Counter::kIsRate);
  }
}
BENCHMARK(TrueDriveLoad)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace kolvo

BENCHMARK_MAIN();
