// Cost of the two CIAs' per-cycle work, as the machine loop calls it.
#include <benchmark/benchmark.h>

#include "cia/cia.h"
#include "machine/machine.h"

namespace {

void StepBoth(kolvo::Machine& machine, benchmark::State& state) {
  kolvo::Cia1& cia1 = *machine.cia1;
  kolvo::Cia2& cia2 = *machine.cia2;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      cia1.DeliverTimerInterrupts();
      cia2.DeliverTimerInterrupts();
      cia1.EmulateCycle();
      cia2.EmulateCycle();
    }
    benchmark::DoNotOptimize(cia1.timerA);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void StartTimer(kolvo::CiaChip& cia, int latchRegister, int controlRegister, uint16_t latch, uint8_t control) {
  cia.WriteRegister(latchRegister, static_cast<uint8_t>(latch));
  cia.WriteRegister(latchRegister + 1, static_cast<uint8_t>(latch >> 8));
  cia.WriteRegister(controlRegister, control);
}

// BASIC idle: CIA 1 timer A runs the 50 Hz system interrupt, the rest stops.
void BM_CiaCycleKernalIdle(benchmark::State& state) {
  kolvo::Machine machine;
  machine.cia1->Reset();
  machine.cia2->Reset();
  machine.cia1->WriteRegister(13, 0x81);
  StartTimer(*machine.cia1, 4, 14, 0x4025, 0x11);
  StepBoth(machine, state);
}
BENCHMARK(BM_CiaCycleKernalIdle);

// Every timer running, timer B counting timer A underflows, short latches.
void BM_CiaCycleAllTimersBusy(benchmark::State& state) {
  kolvo::Machine machine;
  for (kolvo::CiaChip* cia : {static_cast<kolvo::CiaChip*>(machine.cia1.get()),
                              static_cast<kolvo::CiaChip*>(machine.cia2.get())}) {
    cia->WriteRegister(13, 0x83);
    StartTimer(*cia, 6, 15, 3, 0x51);
    StartTimer(*cia, 4, 14, 7, 0x11);
  }
  StepBoth(machine, state);
}
BENCHMARK(BM_CiaCycleAllTimersBusy);

}  // namespace

BENCHMARK_MAIN();
