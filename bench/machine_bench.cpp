// Whole-machine speed: emulated MHz and the ratio to the real 985,248 Hz.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "machine/machine.h"
#include "machine/memory_map.h"
#include "roms/firmware.h"
#include "settings/settings.h"
#include "sid/audio_output.h"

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

// The measured part: ten emulated seconds per iteration.
void MeasureSlices(benchmark::State& state, Machine& machine) {
  uint64_t cycles = 0;
  for (auto _ : state) {
    machine.RunCycles(Machine::kCyclesPerSecond * 10);
    cycles += Machine::kCyclesPerSecond * 10;
  }
  Report(state, cycles);
  CurrentSettings = Settings();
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
  MeasureSlices(state, machine);
}
BENCHMARK(BasicIdle)->Arg(1)->Arg(100)->ArgName("SkipFrames")->Unit(benchmark::kMillisecond);

// BASIC idle with the processor-level drive on, asleep in the DOS idle loop
// with a disk in (its timer wakes it every 15 ms), every frame drawn: to be
// held against BasicIdle/SkipFrames:1.
void BasicIdleTrueDrive(benchmark::State& state) {
  CurrentSettings = Settings();
  CurrentSettings.Emul1541Proc = true;
  Machine machine;
  if (!LoadFirmware(machine, state)) return;
  machine.PrepareRun();
  machine.RunCycles(Machine::kCyclesPerSecond * 3);
  MeasureSlices(state, machine);
}
BENCHMARK(BasicIdleTrueDrive)->Unit(benchmark::kMillisecond);

// A sound output that plays in emulated time, like the headless console's:
// a queued buffer is done once its 882 samples' worth of cycles have run.
class EmulatedTimeAudio final : public AudioOutput {
 public:
  explicit EmulatedTimeAudio(const uint64_t& cycles) : cycles_(cycles) {}
  bool Open() override { return true; }
  void Close() override {}
  bool IsDone(int index) override { return cycles_ >= doneAt_[index & 1]; }
  void Queue(int index, const int16_t*, int count) override {
    const uint64_t start = queueEnd_ > cycles_ ? queueEnd_ : cycles_;
    queueEnd_ = start + static_cast<uint64_t>(count) * Machine::kCyclesPerSecond / kSampleRate;
    doneAt_[index & 1] = queueEnd_;
  }

 private:
  const uint64_t& cycles_;
  uint64_t doneAt_[2] = {};
  uint64_t queueEnd_ = 0;
};

class SoundFrontEnd final : public FrontEnd {
 public:
  explicit SoundFrontEnd(Machine& owner) : FrontEnd(owner), audio(owner.totalCycles) {}
  AudioOutput* Audio() override { return &audio; }
  EmulatedTimeAudio audio;
};

// BASIC idle with three voices sounding (sawtooth, pulse, noise), every
// frame drawn: the whole machine with the sound renderer against without it.
void Sound(benchmark::State& state) {
  CurrentSettings = Settings();
  const bool soundOn = state.range(0) != 0;
  CurrentSettings.SIDType = soundOn ? Settings::SidDigital : Settings::SidNone;
  Machine machine([](Machine& owner) { return std::make_unique<SoundFrontEnd>(owner); });
  if (!LoadFirmware(machine, state)) return;
  machine.PrepareRun();
  machine.RunCycles(Machine::kCyclesPerSecond * 3);
  const uint8_t voices[] = {0x00, 0x1D, 0x00, 0x08, 0x21, 0x09, 0xF0,   // sawtooth
                            0x00, 0x10, 0x00, 0x08, 0x41, 0x09, 0xF0,   // pulse
                            0x00, 0x30, 0x00, 0x08, 0x81, 0x09, 0xF0};  // noise
  for (int reg = 0; reg < 21; ++reg) machine.cpu->WriteByte(static_cast<uint16_t>(0xD400 + reg), voices[reg]);
  machine.cpu->WriteByte(0xD418, 0x0F);
  MeasureSlices(state, machine);
}
BENCHMARK(Sound)->Arg(0)->Arg(1)->ArgName("SoundOn")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kolvo

BENCHMARK_MAIN();
