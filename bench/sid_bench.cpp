// Cost of sound: RenderSamples for three busy voices, with and without the
// filter, and the per-line work of the renderer. One emulated second is
// 44,100 samples and 15,600 raster lines; the report gives samples per second
// (items_per_second) from which the share of a 50 Hz frame follows.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "settings/settings.h"
#include "sid/audio_output.h"
#include "sid/sample_renderer.h"

namespace kolvo {
namespace {

// Three voices playing together: pulse, sawtooth with sync, noise; voices
// 0 and 1 routed to a resonant low-pass.
void SetUpBusyVoices(SampleRenderer& renderer, bool filter) {
  CurrentSettings.SIDFilters = filter;
  const uint8_t registers[25] = {
      0x45, 0x1D, 0x00, 0x08, 0x41, 0x09, 0xF0,  // voice 0: pulse
      0xD6, 0x1C, 0x00, 0x00, 0x23, 0x09, 0xF0,  // voice 1: sawtooth, synced by voice 0
      0x00, 0x40, 0x00, 0x00, 0x81, 0x09, 0xF0,  // voice 2: noise
      0x00, 0x40, 0xF3, 0x1F,                    // cutoff, resonance 15, low-pass, volume 15
  };
  for (int reg = 0; reg < 25; ++reg) renderer.WriteRegister(reg, registers[reg]);
  renderer.ComputeFilterCoefficients();
  for (int line = 0; line < SampleRenderer::kHistoryLines; ++line) renderer.EmulateLine();
}

void RenderBlock(benchmark::State& state, bool filter) {
  const Settings saved = CurrentSettings;
  SampleRenderer renderer(nullptr);
  SetUpBusyVoices(renderer, filter);
  int16_t block[SampleRenderer::kBufferSamples];
  for (auto _ : state) {
    renderer.RenderSamples(block, SampleRenderer::kBufferBytes);
    benchmark::DoNotOptimize(block);
  }
  state.SetItemsProcessed(state.iterations() * SampleRenderer::kBufferSamples);
  CurrentSettings = saved;
}

void BM_RenderSamplesThreeVoices(benchmark::State& state) { RenderBlock(state, false); }
void BM_RenderSamplesThreeVoicesFiltered(benchmark::State& state) { RenderBlock(state, true); }
BENCHMARK(BM_RenderSamplesThreeVoices);
BENCHMARK(BM_RenderSamplesThreeVoicesFiltered);

// An output that has always played its buffers: every 312 lines (one
// frame) the renderer fills a block, as at full speed.
class FrameClockOutput : public AudioOutput {
 public:
  bool Open() override { return true; }
  void Close() override {}
  bool IsDone(int) override { return ++lines_ % 312 == 0; }
  void Queue(int, const int16_t* samples, int) override { benchmark::DoNotOptimize(samples); }

 private:
  uint32_t lines_ = 0;
};

// One emulated second of lines, including the 50 blocks rendered in them.
void BM_EmulateLineSecond(benchmark::State& state) {
  const Settings saved = CurrentSettings;
  FrameClockOutput output;
  SampleRenderer renderer(&output);
  SetUpBusyVoices(renderer, true);
  for (auto _ : state) {
    for (int line = 0; line < 15600; ++line) renderer.EmulateLine();
  }
  state.SetItemsProcessed(state.iterations() * 15600);
  CurrentSettings = saved;
}
BENCHMARK(BM_EmulateLineSecond)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kolvo

BENCHMARK_MAIN();
