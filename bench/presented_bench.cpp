// The whole machine as the headless program runs it: every frame drawn by
// the video chip and presented on the console's top screen, sound rendered
// in emulated time.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "frontend/console/headless/headless_console.h"
#include "frontend/console_front_end.h"
#include "machine/machine.h"
#include "roms/firmware.h"
#include "settings/settings.h"
#include "vic/vic.h"

namespace kolvo {
namespace {

// At $C000: the screen filled with text, eight sprites multiplexed over three
// raster zones (24 sprites a frame) and moved every frame by the raster
// interrupt; the main program counts in a loop.
//
//   sei / lda #$7f / sta $dc0d / lda $dc0d / ldx #0
//   fill: txa / sta $0400,x $0500,x $0600,x $06e8,x / and #$0f /
//         sta $d800,x $d900,x $da00,x $dae8,x / inx / bne fill
//   sprite data $0340 = $aa, pointers $0d, colours 0-7, $d015=$ff,
//   $d01c=$0f, $d01d=$33, irq vector, $d01a=1, $d012=40, $d011=$1b, cli
//   main: inc $02 / jmp main
//   irq: ack / Y of all sprites = ys[zone] / X = $03 + 24 n / next zone,
//        $03 + 1 per frame / $d012 = lines[zone] / jmp $ea81
//   zone .byte 0 / ys 60,120,180 / lines 40,100,160
constexpr uint8_t kSpriteProgram[] = {
    0x78, 0xa9, 0x7f, 0x8d, 0x0d, 0xdc, 0xad, 0x0d, 0xdc, 0xa2, 0x00, 0x8a, 0x9d, 0x00, 0x04, 0x9d, 0x00,
    0x05, 0x9d, 0x00, 0x06, 0x9d, 0xe8, 0x06, 0x29, 0x0f, 0x9d, 0x00, 0xd8, 0x9d, 0x00, 0xd9, 0x9d, 0x00,
    0xda, 0x9d, 0xe8, 0xda, 0xe8, 0xd0, 0xe2, 0xa2, 0x3e, 0xa9, 0xaa, 0x9d, 0x40, 0x03, 0xca, 0x10, 0xfa,
    0xa2, 0x07, 0xa9, 0x0d, 0x9d, 0xf8, 0x07, 0x8a, 0x9d, 0x27, 0xd0, 0xca, 0x10, 0xf4, 0xa9, 0xff, 0x8d,
    0x15, 0xd0, 0xa9, 0x0f, 0x8d, 0x1c, 0xd0, 0xa9, 0x33, 0x8d, 0x1d, 0xd0, 0xa9, 0x6f, 0x8d, 0x14, 0x03,
    0xa9, 0xc0, 0x8d, 0x15, 0x03, 0xa9, 0x01, 0x8d, 0x1a, 0xd0, 0xa9, 0x28, 0x8d, 0x12, 0xd0, 0xa9, 0x1b,
    0x8d, 0x11, 0xd0, 0x58, 0xe6, 0x02, 0x4c, 0x6a, 0xc0, 0xad, 0x19, 0xd0, 0x8d, 0x19, 0xd0, 0xae, 0xa7,
    0xc0, 0xbd, 0xa8, 0xc0, 0xa0, 0x0e, 0x99, 0x01, 0xd0, 0x88, 0x88, 0x10, 0xf9, 0xa0, 0x0e, 0xa5, 0x03,
    0x18, 0x69, 0x18, 0x99, 0x00, 0xd0, 0x88, 0x88, 0x10, 0xf6, 0xe8, 0xe0, 0x03, 0xd0, 0x04, 0xa2, 0x00,
    0xe6, 0x03, 0x8e, 0xa7, 0xc0, 0xbd, 0xab, 0xc0, 0x8d, 0x12, 0xd0, 0x4c, 0x81, 0xea, 0x00, 0x3c, 0x78,
    0xb4, 0x28, 0x64, 0xa0};

void Presented(benchmark::State& state) {
  CurrentSettings = Settings();
  RomImages roms;
  std::string error;
  if (!FindRomImages("", roms, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  HeadlessConsole console{CardRoot(), {}};
  FrontEndState frontEndState(console, roms.character.data());
  if (!FrontEndInit(frontEndState)) {
    state.SkipWithError("no memory for the frame buffer");
    return;
  }
  Machine machine([&](Machine& owner) { return std::make_unique<ConsoleFrontEnd>(owner, frontEndState); });
  console.FollowEmulatedTime(&machine.totalCycles);
  LoadRomImages(machine, roms);
  machine.PrepareRun();
  machine.RunCycles(Machine::kCyclesPerSecond * 3);
  if (state.range(0) == 1) {
    std::memcpy(machine.ram.get() + 0xC000, kSpriteProgram, sizeof kSpriteProgram);
    machine.frontEnd->typeQueue.TypeString("SYS49152\r");
    machine.RunCycles(Machine::kCyclesPerSecond);
  }
  uint64_t cycles = 0;
  for (auto _ : state) {
    machine.RunCycles(Machine::kCyclesPerSecond * 10);
    cycles += Machine::kCyclesPerSecond * 10;
  }
  state.counters["emulated_MHz"] =
      benchmark::Counter(static_cast<double>(cycles) / 1e6, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(cycles) / Machine::kCyclesPerSecond,
                                                     benchmark::Counter::kIsRate);
  console.FollowEmulatedTime(nullptr);
  CurrentSettings = Settings();
}
BENCHMARK(Presented)->Arg(0)->Arg(1)->ArgName("SpritesAndText")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kolvo

BENCHMARK_MAIN();
