#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "drive1541/via.h"

namespace kolvo {
namespace {

// Timer 1 counted cycle by cycle after a write of its high byte: the
// written value for one cycle, then down to 0, $FFFF for a cycle, and the
// latch again (a period of N + 2).
std::vector<uint16_t> Timer1Readings(Via6522& via, int cycles) {
  std::vector<uint16_t> readings;
  for (int i = 0; i < cycles; ++i) {
    via.Step();
    readings.push_back(static_cast<uint16_t>(via.PeekRegister(4) | via.PeekRegister(5) << 8));
  }
  return readings;
}

TEST(Via6522, Timer1CountsItsLatchWithAPeriodOfNPlusTwoInBothModes) {
  for (const uint8_t acr : {0x00, 0x40}) {
    Via6522 via;
    via.WriteRegister(11, acr);
    via.WriteRegister(14, 0xC0);  // enable the timer 1 interrupt
    via.WriteRegister(4, 3);
    via.WriteRegister(5, 0);
    const std::vector<uint16_t> expected = {3, 2, 1, 0, 0xFFFF, 3, 2, 1, 0, 0xFFFF, 3};
    EXPECT_EQ(Timer1Readings(via, 11), expected) << "ACR " << int{acr};
  }
}

TEST(Via6522, OneShotTimer1InterruptsOncePerWriteFreeRunningAtEveryUnderflow) {
  struct Case {
    uint8_t acr;
    int interrupts;
  };
  for (const Case& test : {Case{0x00, 1}, Case{0x40, 4}}) {
    Via6522 via;
    via.WriteRegister(11, test.acr);
    via.WriteRegister(14, 0xC0);
    via.WriteRegister(4, 8);
    via.WriteRegister(5, 0);
    int interrupts = 0;
    for (int cycle = 0; cycle < 4 * 10; ++cycle) {
      via.Step();
      if (via.IrqActive()) {
        ++interrupts;
        EXPECT_EQ(via.PeekRegister(13), 0xC0);
        via.ReadRegister(4);  // acknowledges
        EXPECT_FALSE(via.IrqActive());
      }
    }
    EXPECT_EQ(interrupts, test.interrupts) << "ACR " << int{test.acr};
  }
}

// via11 and via13 show the PB7 output held high while disabled, and a timer
// started before it was enabled going low at its underflow.
TEST(Via6522, TimerOutputOnPortBLine7) {
  Via6522 via;
  via.WriteRegister(2, 0x80);
  via.WriteRegister(4, 2);
  via.WriteRegister(5, 0);       // started with the output disabled
  via.WriteRegister(11, 0x80);   // one-shot, output on PB7
  std::vector<int> levels;
  for (int cycle = 0; cycle < 10; ++cycle) {
    via.Step();
    levels.push_back(via.ReadPortB(0x00) >> 7);
  }
  EXPECT_EQ(levels, (std::vector<int>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));

  // Started with the output enabled it goes low at once and high at the
  // underflow, as the data sheet has it.
  via.WriteRegister(5, 0);
  EXPECT_EQ(via.ReadPortB(0x00) >> 7, 0);
  for (int cycle = 0; cycle < 4; ++cycle) via.Step();
  EXPECT_EQ(via.ReadPortB(0x00) >> 7, 1);
  // Disabling the output holds it high; port B bit 7 reads its register.
  via.WriteRegister(11, 0x00);
  EXPECT_EQ(via.ReadPortB(0x00) >> 7, 0);
}

TEST(Via6522, Timer2InterruptsOnceAndCountsOnFromFFFF) {
  Via6522 via;
  via.WriteRegister(14, 0xA0);
  via.WriteRegister(8, 2);
  via.WriteRegister(9, 0);
  std::vector<uint16_t> readings;
  int interrupts = 0;
  for (int cycle = 0; cycle < 8; ++cycle) {
    via.Step();
    readings.push_back(static_cast<uint16_t>(via.PeekRegister(8) | via.PeekRegister(9) << 8));
    if (via.IrqActive()) {
      ++interrupts;
      via.ReadRegister(8);
    }
  }
  EXPECT_EQ(readings, (std::vector<uint16_t>{2, 1, 0, 0xFFFF, 0xFFFE, 0xFFFD, 0xFFFC, 0xFFFB}));
  EXPECT_EQ(interrupts, 1);
}

// via21: while timer 2 clocks the shift register its low byte reloads every
// L + 2 cycles and its interrupt comes when the high byte runs out.
TEST(Via6522, Timer2ClockingTheShiftRegisterReloadsItsLowByte) {
  Via6522 via;
  via.WriteRegister(11, 0x10);  // shift out, free-running at the timer 2 rate
  via.WriteRegister(8, 1);
  via.WriteRegister(9, 1);      // counter $0101
  int firstInterrupt = 0;
  for (int cycle = 1; cycle <= 20 && firstInterrupt == 0; ++cycle) {
    via.Step();
    if (via.PeekRegister(13) & Via6522::kTimer2) firstInterrupt = cycle;
  }
  EXPECT_EQ(firstInterrupt, 6);
}

TEST(Via6522, InterruptFlagAndEnableRegisters) {
  Via6522 via;
  via.WriteRegister(4, 0);
  via.WriteRegister(5, 0);
  via.Step();
  via.Step();
  EXPECT_EQ(via.PeekRegister(13), 0x40) << "flag without enable: no bit 7";
  EXPECT_EQ(via.PeekRegister(14), 0x80);
  via.WriteRegister(14, 0xC2);
  EXPECT_EQ(via.PeekRegister(14), 0xC2);
  EXPECT_EQ(via.PeekRegister(13), 0xC0);
  via.WriteRegister(14, 0x40);  // bit 7 clear: the bits written are cleared
  EXPECT_EQ(via.PeekRegister(14), 0x82);
  EXPECT_EQ(via.PeekRegister(13), 0x40);
  via.WriteRegister(13, 0x40);
  EXPECT_EQ(via.PeekRegister(13), 0x00);
}

TEST(Via6522, Ca1FlagOnTheEdgeThePcrSelects) {
  struct Case {
    uint8_t pcr;
    bool from;
    bool to;
    bool flag;
  };
  const Case cases[] = {
      {0x01, false, true, true}, {0x01, true, false, false},
      {0x00, true, false, true}, {0x00, false, true, false},
  };
  for (const Case& test : cases) {
    Via6522 via;
    via.WriteRegister(12, test.pcr);
    via.InitCa1(test.from);
    via.SetCa1(test.to);
    EXPECT_EQ((via.PeekRegister(13) & Via6522::kCa1) != 0, test.flag) << "PCR " << int{test.pcr};
    // Reading port A with handshake acknowledges it; register 15 does not.
    via.ReadPortA(0xFF, false);
    EXPECT_EQ((via.PeekRegister(13) & Via6522::kCa1) != 0, test.flag);
    via.ReadPortA(0xFF, true);
    EXPECT_EQ(via.PeekRegister(13) & Via6522::kCa1, 0);
  }
}

TEST(Via6522, PortsReadOutputRegistersAndInputPins) {
  Via6522 via;
  via.WriteRegister(2, 0x0F);
  via.WriteRegister(0, 0xA5);
  EXPECT_EQ(via.ReadPortB(0x3C), 0x35);
  EXPECT_EQ(via.OutputB(), 0xF5);  // input lines float high
  via.WriteRegister(3, 0xF0);
  via.WriteRegister(15, 0x5A);
  EXPECT_EQ(via.ReadPortA(0x0F, false), 0x5F);
}

// Sleeping, the drive counts its timers in one step: every state must come
// out exactly as the same number of single cycles would leave it, and the
// next interrupt must be foreseen to the cycle.
TEST(Via6522, AdvanceMatchesSteppingAndForeseesTheNextInterrupt) {
  struct Setup {
    uint8_t acr;
    uint16_t timer1;
    uint16_t timer2;
    uint8_t ier;
  };
  const Setup setups[] = {
      {0x40, 0x3A00, 0x0100, 0xC0}, {0x00, 0x0005, 0xFFFF, 0xE0}, {0xC0, 0x0000, 0x0003, 0xA0},
      {0x40, 0x0001, 0x0000, 0x80}, {0x10, 0x0102, 0x0203, 0xE0}, {0x20, 0x0010, 0x0010, 0xE0},
  };
  for (const Setup& setup : setups) {
    for (const uint32_t cycles : {1u, 2u, 3u, 7u, 258u, 15000u, 70000u, 200000u}) {
      Via6522 stepped;
      stepped.WriteRegister(11, setup.acr);
      stepped.WriteRegister(14, setup.ier);
      stepped.WriteRegister(4, static_cast<uint8_t>(setup.timer1));
      stepped.WriteRegister(5, static_cast<uint8_t>(setup.timer1 >> 8));
      stepped.WriteRegister(8, static_cast<uint8_t>(setup.timer2));
      stepped.WriteRegister(9, static_cast<uint8_t>(setup.timer2 >> 8));
      Via6522 advanced = stepped;

      const uint32_t foreseen = stepped.CyclesUntilInterrupt();
      uint32_t firstInterrupt = 0;
      for (uint32_t cycle = 1; cycle <= cycles; ++cycle) {
        stepped.Step();
        if (firstInterrupt == 0 && stepped.IrqActive()) firstInterrupt = cycle;
      }
      advanced.Advance(cycles);
      EXPECT_EQ(advanced.Registers(), stepped.Registers()) << "ACR " << int{setup.acr} << ", " << cycles << " cycles";
      EXPECT_EQ(advanced.ReadPortB(0), stepped.ReadPortB(0));
      if (firstInterrupt != 0) {
        EXPECT_EQ(foreseen, firstInterrupt) << "ACR " << int{setup.acr};
      }
      // And on from there, the state they reached must behave alike.
      stepped.Step();
      advanced.Advance(1);
      EXPECT_EQ(advanced.Registers(), stepped.Registers());
    }
  }
}

}  // namespace
}  // namespace kolvo
