#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "cia/cia.h"

namespace kolvo::test {

// The board around a CIA as the tests see it: the interrupt output's level
// and edges, and the lines of the other chips.
class RecordingPins final : public CiaPins {
 public:
  explicit RecordingPins(const uint32_t& cycle) : cycle_(cycle) {}

  void AssertInterrupt() override {
    if (interrupt) return;
    interrupt = true;
    ++interruptEdges;
    assertedAt = cycle_;
  }
  void ReleaseInterrupt() override { interrupt = false; }
  void LightPenTriggered() override { ++lightPenTriggers; }
  void VideoBankSelected(int selected) override { bank = selected; }
  void SerialOutputsChanged(uint8_t lines, uint8_t changed) override {
    serialOutputs = lines;
    if (changed & 0x10) ++atnChanges;
  }
  uint8_t SerialLinesFromDevices() const override { return deviceLines; }

  bool interrupt = false;
  int interruptEdges = 0;
  uint32_t assertedAt = 0;
  int lightPenTriggers = 0;
  int bank = -1;
  uint8_t serialOutputs = 0xD0;
  int atnChanges = 0;
  uint8_t deviceLines = 0xC0;

 private:
  const uint32_t& cycle_;
};

// Both CIAs on their own, stepped by hand in the machine loop's order; the
// test makes the processor's register accesses. An access made after
// Cycle() is the processor's access in that cycle.
class CiaFixture : public ::testing::Test {
 protected:
  uint32_t cycle = 0;
  RecordingPins pins1{cycle};
  RecordingPins pins2{cycle};
  Cia1 cia1{pins1};
  Cia2 cia2{pins2};
  std::array<bool, 256> keysDown{};

  void SetUp() override {
    cia1.keysDown = keysDown.data();
    cia1.Reset();
    cia2.Reset();
  }

  void Cycle() {
    ++cycle;
    cia1.Step();
    cia2.Step();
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
