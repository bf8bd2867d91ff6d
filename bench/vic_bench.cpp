// Cost of the video chip per emulated frame (19,656 cycles), alone: a
// BASIC-like text screen and a screen with eight sprites, each with every
// frame drawn and with frame skipping. A real frame lasts 20 ms; the
// "realtime" counter says how many times faster the chip alone runs.
#include <benchmark/benchmark.h>

#include <cstring>

#include "machine/machine.h"
#include "settings/settings.h"
#include "vic/vic.h"
#include "vic/vic_cycle.h"

namespace kolvo {
namespace {

void TextScreen(Machine& machine) {
  VicChip& vic = *machine.vic;
  for (int i = 0; i < 0x1000; ++i) machine.charRom[i] = static_cast<uint8_t>(i * 37 + (i >> 3));
  for (int i = 0; i < 1000; ++i) machine.ram[0x0400 + i] = static_cast<uint8_t>(i % 7 == 0 ? 0x20 : i % 64);
  std::memset(machine.colorRam.get(), 14, 1024);
  vic.WriteRegister(0x11, 0x1B);
  vic.WriteRegister(0x16, 0x08);
  vic.WriteRegister(0x18, 0x14);
  vic.WriteRegister(0x20, 14);
  vic.WriteRegister(0x21, 6);
}

void EightSprites(Machine& machine) {
  TextScreen(machine);
  VicChip& vic = *machine.vic;
  for (int n = 0; n < 8; ++n) {
    machine.ram[0x07F8 + n] = static_cast<uint8_t>(0x80 + n);
    for (int i = 0; i < 63; ++i) machine.ram[0x2000 + 64 * n + i] = static_cast<uint8_t>(0x5A ^ (i * 13 + n));
    vic.WriteRegister(2 * n, static_cast<uint8_t>(30 + 36 * n));
    vic.WriteRegister(2 * n + 1, static_cast<uint8_t>(60 + 20 * n));
    vic.WriteRegister(0x27 + n, static_cast<uint8_t>(n + 1));
  }
  vic.WriteRegister(0x15, 0xFF);
  vic.WriteRegister(0x17, 0x0F);  // half of them Y-expanded
  vic.WriteRegister(0x1C, 0x55);  // half multicolour
  vic.WriteRegister(0x1D, 0x33);  // half X-expanded
  vic.WriteRegister(0x1B, 0x81);  // two behind the text
}

void RunFrames(benchmark::State& state, void (*screen)(Machine&), int skipFrames) {
  const Settings saved = CurrentSettings;
  CurrentSettings.SkipFrames = skipFrames;
  Machine machine;
  screen(machine);
  VicChip& vic = *machine.vic;
  for (auto _ : state) {
    for (int i = 0; i < VicChip::kCyclesPerFrame; ++i) {
      vic.EmulateCycle();
      ++machine.cycleCounter;
    }
  }
  benchmark::DoNotOptimize(machine.frontEnd->GetFrameBuffer()[100 * 400 + 100]);
  // Seconds per emulated cycle, and emulated seconds (50 frames) per second.
  state.counters["per_cycle"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * VicChip::kCyclesPerFrame,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["realtime"] =
      benchmark::Counter(static_cast<double>(state.iterations()) / 50.0, benchmark::Counter::kIsRate);
  CurrentSettings = saved;
}

void BM_VicTextScreenDrawn(benchmark::State& state) { RunFrames(state, TextScreen, 1); }
void BM_VicTextScreenSkipped(benchmark::State& state) { RunFrames(state, TextScreen, 1000); }
void BM_VicEightSpritesDrawn(benchmark::State& state) { RunFrames(state, EightSprites, 1); }
void BM_VicEightSpritesSkipped(benchmark::State& state) { RunFrames(state, EightSprites, 1000); }

BENCHMARK(BM_VicTextScreenDrawn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VicTextScreenSkipped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VicEightSpritesDrawn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VicEightSpritesSkipped)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kolvo

BENCHMARK_MAIN();
