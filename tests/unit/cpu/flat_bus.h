#pragma once
// The instruction core over a flat 64 KB RAM, with every bus cycle recorded
// on request and the interrupt and stall inputs under the test's control.

#include <array>
#include <cstdint>
#include <vector>

#include "cpu/cpu_core.h"

namespace kolvo::test {

struct BusCycle {
  uint16_t address;
  uint8_t value;
  bool write;
  bool operator==(const BusCycle&) const = default;
};

class FlatBus : public CpuCore<FlatBus> {
 public:
  std::array<uint8_t, 0x10000> memory{};
  bool recording = false;
  std::vector<BusCycle> cycles;

  uint32_t cycleCounter = 0;
  bool stalled = false;
  bool irq = false;
  int illegalOpcodes = 0;
  int traps = 0;

  // One machine cycle: the core, then the time base.
  void Cycle() {
    EmulateCycle();
    ++cycleCounter;
  }
  // Runs until the current instruction ends (step back at 0).
  int FinishInstruction() {
    int count = 0;
    do {
      Cycle();
      ++count;
    } while (step != 0);
    return count;
  }
  void RaiseIrq() {
    if (!irq) irqFirstCycle = cycleCounter;
    irq = true;
  }
  void RaiseNmi() {
    nmiRequest = true;
    nmiFirstCycle = cycleCounter;
  }

  // The bus contract.
  uint8_t Read(uint16_t address) {
    const uint8_t value = memory[address];
    if (recording) cycles.push_back({address, value, false});
    return value;
  }
  void Write(uint16_t address, uint8_t value) {
    memory[address] = value;
    if (recording) cycles.push_back({address, value, true});
  }
  void DummyRead(uint16_t address) { Read(address); }
  bool ReadStalled() const { return stalled; }
  bool AnyRequest() const { return irq || nmiRequest || resetRequest; }
  bool IrqAsserted() const { return irq; }
  uint32_t CycleCount() const { return cycleCounter; }
  bool BranchOverflow() const { return vFlag; }
  void PerformReset() {
    resetRequest = nmiRequest = irq = false;
    pc = static_cast<uint16_t>(memory[0xFFFC] | memory[0xFFFD] << 8);
    step = 0;
  }
  void ExecuteTrap() {
    ++traps;
    step = 0;
  }
  void IllegalOpcode() {
    ++illegalOpcodes;
    step = 0;
  }
  static constexpr bool kHasNmi = true;
};

}  // namespace kolvo::test
