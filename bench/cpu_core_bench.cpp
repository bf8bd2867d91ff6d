// The instruction core alone over flat memory, running the public functional
// test program: emulated cycles per second.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "cpu/cpu_core.h"

namespace kolvo {
namespace {

// No interrupts, no stall, no side effects: the cost of the core itself.
class FlatMemoryCpu : public CpuCore<FlatMemoryCpu> {
 public:
  // A full 64 KiB, so a uint16_t address can never index outside it.
  uint8_t memory[0x10000] = {};

  uint8_t Read(uint16_t address) { return memory[address]; }
  void Write(uint16_t address, uint8_t value) { memory[address] = value; }
  void DummyRead(uint16_t) {}
  bool ReadStalled() const { return false; }
  bool AnyRequest() const { return false; }
  bool IrqAsserted() const { return false; }
  uint32_t CycleCount() const { return 0; }
  bool BranchOverflow() const { return vFlag; }
  void PerformReset() {}
  void ExecuteTrap() { step = 0; }
  void IllegalOpcode() { step = 0; }
  static constexpr bool kHasNmi = true;
};

// Filled by main before the benchmark runs; the size check there guarantees 65,536 bytes, exactly
// what FlatMemoryCpu holds.
std::string image;

// The program passes after about 96.3 million cycles; stop just before.
constexpr uint32_t kCyclesPerRun = 96'000'000;

void BM_CpuCoreFunctionalTest(benchmark::State& state) {
  auto cpu = std::make_unique<FlatMemoryCpu>();
  for (auto _ : state) {
    // A run can alter memory and registers, so each iteration starts from a fresh processor and
    // image, set up with the clock stopped.
    state.PauseTiming();
    *cpu = FlatMemoryCpu{};
    std::copy(image.begin(), image.end(), cpu->memory);
    // PerformReset is empty here, so the program's entry point is set by hand.
    cpu->pc = 0x0400;
    state.ResumeTiming();
    for (uint32_t i = 0; i < kCyclesPerRun; ++i) cpu->EmulateCycle();
    benchmark::DoNotOptimize(cpu->pc);
  }
  // The library multiplies this by the iterations and divides by the measured time: 3 iterations
  // in 2 seconds give 3 * 96,000,000 / 2 = 144,000,000.
  state.counters["cycles_per_second"] =
      benchmark::Counter(static_cast<double>(kCyclesPerRun), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace
}  // namespace kolvo

int main(int argc, char** argv) {
  const char* dir = std::getenv("KOLVO_TESTDATA");
  const std::string path = std::string(dir ? dir : "") + "/cpu/functional/6502_functional_test.bin";
  std::ifstream in(path, std::ios::binary);
  if (dir) kolvo::image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // An unset variable, a file that cannot be opened and a wrong size all end here; returning 0
  // reports the skip as success.
  if (kolvo::image.size() != 0x10000) {
    std::printf("cpu_core_bench skipped: no functional test image (set KOLVO_TESTDATA)\n");
    return 0;
  }
  // Registered at run time, so the benchmark exists only once a full image is loaded.
  benchmark::RegisterBenchmark("CpuCore/FunctionalTest", kolvo::BM_CpuCoreFunctionalTest)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
