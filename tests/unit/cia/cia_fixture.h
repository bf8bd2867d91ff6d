#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "cia/cia.h"
#include "cpu/main_cpu.h"
#include "drive1541/drive_cpu.h"
#include "machine/machine.h"

namespace kolvo::test {

// Both CIAs of a machine, stepped by hand in the machine loop's order; the
// processor does not run, the test makes its register accesses instead. An
// access made after Cycle() is the processor's access in that cycle.
class CiaFixture : public ::testing::Test {
 protected:
  Machine machine;
  MainCpu& cpu = *machine.cpu;
  Cia1& cia1 = *machine.cia1;
  Cia2& cia2 = *machine.cia2;

  void SetUp() override {
    cia1.Reset();
    cia2.Reset();
  }

  void Cycle() {
    ++machine.cycleCounter;
    cia1.DeliverTimerInterrupts();
    cia2.DeliverTimerInterrupts();
    cia1.EmulateCycle();
    cia2.EmulateCycle();
  }

  void Cycles(int count) {
    for (int i = 0; i < count; ++i) Cycle();
  }

  // Latch and, while the timer is stopped, counter.
  static void SetTimerA(CiaChip& cia, uint16_t value) {
    cia.WriteRegister(4, static_cast<uint8_t>(value));
    cia.WriteRegister(5, static_cast<uint8_t>(value >> 8));
  }
  static void SetTimerB(CiaChip& cia, uint16_t value) {
    cia.WriteRegister(6, static_cast<uint8_t>(value));
    cia.WriteRegister(7, static_cast<uint8_t>(value >> 8));
  }

  // Timer A of CIA 1 as the processor reads it in each of the next cycles.
  std::vector<int> TraceTimerA(int cycles) {
    std::vector<int> values;
    for (int i = 0; i < cycles; ++i) {
      Cycle();
      values.push_back(cia1.timerA);
    }
    return values;
  }
};

}  // namespace kolvo::test
