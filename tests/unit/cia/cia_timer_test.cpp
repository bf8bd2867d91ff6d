#include <functional>
#include <vector>

#include "cia_fixture.h"

namespace kolvo::test {
namespace {

using CiaTimer = CiaFixture;

// Latch 4, started: the write cycle and the two after it keep 4, then the
// counter runs down, underflows into a reload, and the interrupt reaches
// the processor one cycle after the ICR bit. The reload cycle does not
// count, so underflows come every latch + 1 cycles.
TEST_F(CiaTimer, StartDelayUnderflowReloadAndLateInterrupt) {
  SetTimerA(cia1, 4);
  cia1.WriteRegister(13, 0x81);
  cia1.WriteRegister(14, 0x01);
  EXPECT_EQ(cia1.ReadRegister(4), 4);

  const std::vector<int> expectedCounter = {4, 4, 3, 2, 1, 4, 4, 3, 2, 1, 4, 4};
  const std::vector<int> expectedIcr = {0, 0, 0, 0, 0, 0x01, 0x81, 0, 0, 0, 0x01, 0x81};
  const std::vector<int> expectedIrq = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<int> counter, icr, irq;
  uint32_t irqStamp = 0;
  for (size_t i = 0; i < expectedCounter.size(); ++i) {
    Cycle();
    counter.push_back(cia1.ReadRegister(4) | cia1.ReadRegister(5) << 8);
    icr.push_back(cia1.icr);
    irq.push_back(pins1.interrupt);
    if (i == 6) {
      irqStamp = cycle;
      EXPECT_EQ(pins1.assertedAt, irqStamp);
      EXPECT_EQ(cia1.ReadRegister(13), 0x81);
    }
  }
  EXPECT_EQ(counter, expectedCounter);
  EXPECT_EQ(icr, expectedIcr);
  EXPECT_EQ(irq, expectedIrq);
  EXPECT_EQ(pins1.assertedAt, irqStamp + 5);
}

// Control writes while stopped (counter 10, latch 5) and while counting
// (counter 97, latch 50): the counter as read in the cycles after the write.
TEST_F(CiaTimer, ControlWritesTakeEffectWithTheirDelays) {
  struct Case {
    const char* name;
    bool running;
    uint8_t control;
    std::vector<int> trace;
  };
  const Case cases[] = {
      {"start with force load", false, 0x11, {10, 5, 5, 4, 3, 2}},
      {"force load only", false, 0x10, {10, 5, 5, 5}},
      {"start", false, 0x01, {10, 10, 9, 8}},
      {"force load while counting", true, 0x11, {96, 50, 50, 49, 48}},
      {"stop while counting", true, 0x00, {96, 95, 95, 95}},
      {"stop with force load", true, 0x10, {96, 50, 50, 50}},
      {"start again while counting", true, 0x01, {96, 95, 94, 93}},
      {"one-shot while counting", true, 0x09, {96, 95, 94, 93}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cia1.Reset();
    if (c.running) {
      SetTimerA(cia1, 100);
      cia1.WriteRegister(14, 0x01);
      Cycles(5);
      ASSERT_EQ(cia1.timerA, 97);
      cia1.WriteRegister(4, 50);  // latch only: the timer runs
    } else {
      SetTimerA(cia1, 10);
      cia1.WriteRegister(4, 5);
    }
    cia1.WriteRegister(14, c.control);
    EXPECT_EQ(TraceTimerA(static_cast<int>(c.trace.size())), c.trace);
  }
}

// The one-shot underflow clears START both in CRA and in a control write
// still waiting to be taken over in the same cycle.
TEST_F(CiaTimer, OneShotStopsAtTheLatchAndClearsStart) {
  for (const bool rewriteBeforeUnderflow : {false, true}) {
    SCOPED_TRACE(rewriteBeforeUnderflow ? "CRA written again" : "plain");
    cia1.Reset();
    SetTimerA(cia1, 3);
    cia1.WriteRegister(13, 0x81);
    cia1.WriteRegister(14, 0x09);
    std::vector<int> trace = TraceTimerA(4);
    if (rewriteBeforeUnderflow) cia1.WriteRegister(14, 0x09);
    for (const int value : TraceTimerA(6)) trace.push_back(value);
    EXPECT_EQ(trace, (std::vector<int>{3, 3, 2, 1, 3, 3, 3, 3, 3, 3}));
    EXPECT_EQ(cia1.ReadRegister(14), 0x08);
    EXPECT_EQ(cia1.ReadRegister(13), 0x81);
    EXPECT_EQ(cia1.ReadRegister(13), 0x00);
  }
}

// The first count pulse of a started timer (or the pulse that a forced
// load replaces) underflows when it meets a counter of 0; a stopped
// counter of 1 is simply loaded, while the pulse of a running timer meets
// its counter already one lower than it reads.
TEST_F(CiaTimer, FirstPulseAfterAStartUnderflowsOnACounterOfZero) {
  struct Case {
    const char* name;
    uint16_t counter;
    bool running;
    uint8_t control;
    std::vector<int> trace, icr;
  };
  const Case cases[] = {
      {"start on 0", 0, false, 0x01, {0, 5, 5, 4}, {0, 1, 1, 1}},
      {"start on 1", 1, false, 0x01, {1, 1, 5, 5}, {0, 0, 1, 1}},
      {"start with force load on 0", 0, false, 0x11, {0, 5, 5, 4}, {0, 1, 1, 1}},
      {"start with force load on 1", 1, false, 0x11, {1, 5, 5, 4}, {0, 0, 0, 0}},
      {"force load while counting, 2 at the write", 4, true, 0x11, {1, 5, 5, 4}, {0, 1, 1, 1}},
      {"force load while counting, 3 at the write", 5, true, 0x11, {2, 5, 5, 4}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cia1.Reset();
    SetTimerA(cia1, c.counter);
    if (c.running) {
      cia1.WriteRegister(14, 0x01);
      Cycles(4);
      ASSERT_EQ(cia1.timerA, c.counter - 2);
    }
    cia1.WriteRegister(4, 5);
    cia1.WriteRegister(14, c.control);
    std::vector<int> counter, icr;
    for (size_t i = 0; i < c.trace.size(); ++i) {
      Cycle();
      counter.push_back(cia1.timerA);
      icr.push_back(cia1.icr);
    }
    EXPECT_EQ(counter, c.trace);
    EXPECT_EQ(icr, c.icr);
  }
}

// With a latch of 0 every cycle is an underflow.
TEST_F(CiaTimer, LatchZeroUnderflowsEveryCycle) {
  SetTimerA(cia1, 0);
  cia1.WriteRegister(13, 0x81);
  cia1.WriteRegister(14, 0x01);
  Cycles(2);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    Cycle();
    EXPECT_EQ(cia1.timerA, 0);
    EXPECT_EQ(cia1.ReadRegister(13) & 0x01, 0x01);
  }
}

// Stopping a timer at 2 lets it count twice more: it ends at 0 without
// reload or interrupt, yet timer B, counting timer A, still sees the
// underflow (one cycle later, as every pulse from timer A).
TEST_F(CiaTimer, LastCountOfAStoppedTimerReachesZeroSilently) {
  SetTimerA(cia1, 10);
  SetTimerB(cia1, 100);
  cia1.WriteRegister(13, 0x83);
  cia1.WriteRegister(15, 0x41);
  cia1.WriteRegister(14, 0x01);
  Cycles(10);
  ASSERT_EQ(cia1.timerA, 2);
  ASSERT_EQ(cia1.timerB, 100);

  cia1.WriteRegister(14, 0x00);
  std::vector<int> a, b;
  for (int i = 0; i < 5; ++i) {
    Cycle();
    a.push_back(cia1.timerA);
    b.push_back(cia1.timerB);
    EXPECT_EQ(cia1.icr, 0);
    EXPECT_FALSE(pins1.interrupt);
  }
  EXPECT_EQ(a, (std::vector<int>{1, 0, 0, 0, 0}));
  EXPECT_EQ(b, (std::vector<int>{100, 100, 100, 99, 99}));
}

// Both latches 2, timer B counting timer A underflows. B takes its pulse
// in the cycle after each A underflow; the count shows a cycle later
// still, so B reads 0 until the next pulse, which is its underflow: it
// reloads and flags ICR at once. Timer A starts from 21, as in the
// cascade test program; the table is the one it checks (its port B row
// aside).
TEST_F(CiaTimer, TimerBCountsTimerAUnderflowsACycleLate) {
  SetTimerA(cia1, 21);
  cia1.WriteRegister(4, 2);
  SetTimerB(cia1, 2);
  cia1.WriteRegister(13, 0x82);
  cia1.WriteRegister(15, 0x47);
  cia1.WriteRegister(14, 0x03);
  Cycles(21);  // the first underflow, from 21, comes in the second cycle
  std::vector<int> a, b, icr, irq;
  for (int i = 0; i < 12; ++i) {
    Cycle();
    a.push_back(cia1.timerA);
    b.push_back(cia1.timerB);
    icr.push_back(cia1.icr);
    irq.push_back(pins1.interrupt);
  }
  EXPECT_EQ(a, (std::vector<int>{1, 2, 2, 1, 2, 2, 1, 2, 2, 1, 2, 2}));
  EXPECT_EQ(b, (std::vector<int>{2, 2, 2, 1, 1, 1, 0, 0, 2, 2, 2, 2}));
  EXPECT_EQ(icr, (std::vector<int>{0, 1, 1, 1, 1, 1, 1, 1, 3, 0x83, 0x83, 0x83}));
  EXPECT_EQ(irq, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1}));
}

// CNT is pulled high on the board and moves only while the serial port
// shifts a byte out: counting its edges counts nothing while it rests, and
// timer A underflows gated by it all count (the cntdef test program).
TEST_F(CiaTimer, CntInputsFollowTheIdleLine) {
  struct Case {
    uint8_t cra, crb;
    bool timerACounts, timerBCounts;
  };
  for (const Case& c : {Case{0x21, 0x41, false, false}, Case{0x01, 0x21, true, false},
                        Case{0x01, 0x61, true, true}, Case{0x01, 0x41, true, true}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.cra} << ' ' << int{c.crb});
    cia1.Reset();
    SetTimerA(cia1, 2);
    SetTimerB(cia1, 50);
    cia1.WriteRegister(14, c.cra);
    cia1.WriteRegister(15, c.crb);
    bool timerAMoved = false;
    for (int i = 0; i < 20; ++i) {
      Cycle();
      timerAMoved = timerAMoved || cia1.timerA != 2;
    }
    EXPECT_EQ(timerAMoved, c.timerACounts);
    EXPECT_EQ(cia1.timerB != 50, c.timerBCounts);
  }
}

// While the serial port shifts a byte out, CNT makes 8 rising edges: a
// timer B counting CNT counts each.
TEST_F(CiaTimer, TimerBCountsTheCntEdgesOfAByteShiftedOut) {
  SetTimerA(cia1, 4);
  SetTimerB(cia1, 100);
  cia1.WriteRegister(15, 0x21);
  cia1.WriteRegister(14, 0x41);
  Cycle();
  cia1.WriteRegister(12, 0xA5);
  Cycles(200);
  EXPECT_EQ(cia1.timerB, 100 - 8);
}

// Port B lines 6 and 7 show the timers when CRA/CRB bit 1 is set: a pulse
// one cycle long at each underflow, or a level that each underflow flips
// and starting the timer sets high (the cia1pb6 and cia1pb7 test programs).
TEST_F(CiaTimer, TimerOutputsDrivePortBLines) {
  struct Case {
    bool timerB;
    uint8_t control;
    std::vector<int> line;  // 1 = high, read each cycle
  };
  const Case cases[] = {
      {false, 0x03, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
      {false, 0x07, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1}},
      {true, 0x03, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
      {true, 0x07, {1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1}},
      // Without bit 1 the port register keeps the line (here an input).
      {false, 0x05, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.timerB ? "B " : "A ") << std::hex << int{c.control});
    cia1.Reset();
    c.timerB ? SetTimerB(cia1, 5) : SetTimerA(cia1, 5);
    cia1.WriteRegister(c.timerB ? 15 : 14, c.control);
    const uint8_t bit = c.timerB ? 0x80 : 0x40;
    std::vector<int> line;
    Cycle();
    for (int i = 0; i < 12; ++i) {
      Cycle();
      line.push_back((cia1.PeekRegister(1) & bit) != 0);
    }
    EXPECT_EQ(line, c.line);
    // A write that finds the timer running leaves the toggle as it is.
    if (c.control == 0x07) {
      const int before = (cia1.PeekRegister(1) & bit) != 0;
      cia1.WriteRegister(c.timerB ? 15 : 14, c.control);
      Cycle();
      EXPECT_EQ((cia1.PeekRegister(1) & bit) != 0, before);
    }
  }
}

// The input selection is taken over with the control value: pulses of the
// clock reach the counter from the second cycle after the write, and a
// timer switched back to the clock and stopped in one write never counts.
TEST_F(CiaTimer, InputSelectionTakesEffectWithTheControlValue) {
  struct Case {
    uint8_t control;
    std::vector<int> trace;
  };
  for (const Case& c : {Case{0x01, {3, 3, 2, 1}}, Case{0x00, {3, 3, 3, 3}}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.control});
    cia1.Reset();
    SetTimerA(cia1, 3);
    cia1.WriteRegister(14, 0x21);
    Cycles(5);
    cia1.WriteRegister(14, c.control);
    EXPECT_EQ(TraceTimerA(static_cast<int>(c.trace.size())), c.trace);
  }
}

// One-shot mode set or cleared around an underflow in cycle t (the write
// cycle named): setting it at t-1 already stops the timer at t, clearing
// it takes until t-2.
TEST_F(CiaTimer, OneShotBitAtTheUnderflowCountsFromTheCycleBefore) {
  struct Case {
    const char* name;
    uint8_t first, second;
    int cyclesBeforeUnderflow;
    bool stops;
  };
  const Case cases[] = {
      {"set at t-2", 0x01, 0x09, 2, true},    {"set at t-1", 0x01, 0x09, 1, true},
      {"set at t", 0x01, 0x09, 0, false},     {"clear at t-2", 0x09, 0x01, 2, false},
      {"clear at t-1", 0x09, 0x01, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cia1.Reset();
    SetTimerA(cia1, 3);
    cia1.WriteRegister(4, 0xFF);  // latch $00FF, counter still 3
    cia1.WriteRegister(14, c.first);
    // Reads 2 and 1 in the third and fourth cycles: the fifth underflows.
    Cycles(5 - c.cyclesBeforeUnderflow);
    cia1.WriteRegister(14, c.second);
    Cycles(c.cyclesBeforeUnderflow);
    ASSERT_EQ(cia1.icr, 0x01);
    Cycles(2);
    EXPECT_EQ(cia1.timerA, c.stops ? 0xFF : 0xFE);
    EXPECT_EQ(cia1.ReadRegister(14) & 0x01, c.stops ? 0 : 1);
  }
}

// Control writes taken over in the cycle of an underflow, when the timer
// is about to reload.
TEST_F(CiaTimer, WritesMeetingAnUnderflowStopTheTimer) {
  struct Case {
    uint8_t control;
    uint8_t craAfter;
  };
  for (const Case& c : {Case{0x09, 0x08}, Case{0x00, 0x00}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.control});
    cia1.Reset();
    SetTimerA(cia1, 3);
    cia1.WriteRegister(14, 0x01);
    ASSERT_EQ(TraceTimerA(4), (std::vector<int>{3, 3, 2, 1}));
    cia1.WriteRegister(14, c.control);
    EXPECT_EQ(TraceTimerA(4), (std::vector<int>{3, 3, 3, 3}));
    EXPECT_EQ(cia1.icr, 0x01);
    EXPECT_EQ(cia1.ReadRegister(14), c.craAfter);
  }
}

TEST_F(CiaTimer, LatchHighByteLoadsOnlyAStoppedCounter) {
  struct Case {
    int reg;
    bool running;
    uint16_t counterAfter;
  };
  const Case cases[] = {
      {5, false, 0x5634}, {5, true, 0x1234}, {4, false, 0x1234}, {4, true, 0x1234},
      {7, false, 0x5634}, {7, true, 0x1234}, {6, false, 0x1234}, {6, true, 0x1234},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "reg " << c.reg << (c.running ? " running" : " stopped"));
    cia1.Reset();
    const bool timerB = c.reg >= 6;
    if (timerB) {
      SetTimerB(cia1, 0x1234);
    } else {
      SetTimerA(cia1, 0x1234);
    }
    if (c.running) {
      cia1.WriteRegister(timerB ? 15 : 14, 0x01);
      Cycle();  // taken over; the first count is two cycles away
    }
    cia1.WriteRegister(c.reg, 0x56);
    EXPECT_EQ(timerB ? cia1.timerB : cia1.timerA, c.counterAfter);
  }
}

TEST_F(CiaTimer, ControlRegisterReadsTheTakenOverValueWithoutForceLoad) {
  cia1.WriteRegister(14, 0x11);
  EXPECT_EQ(cia1.ReadRegister(14), 0x00);
  Cycle();
  EXPECT_EQ(cia1.ReadRegister(14), 0x01);
  cia1.WriteRegister(15, 0xD0);
  Cycle();
  EXPECT_EQ(cia1.ReadRegister(15), 0xC0);
}

// A snapshot brings a running timer back running (without start delay)
// and its input selection with it.
TEST_F(CiaTimer, StateRoundTripKeepsTimersRunning) {
  SetTimerA(cia1, 300);
  SetTimerB(cia1, 7);
  cia1.WriteRegister(13, 0x9F);
  cia1.WriteRegister(15, 0xC1);  // counts timer A, TOD writes set the alarm
  cia1.WriteRegister(14, 0x81);
  cia1.WriteRegister(12, 0x42);
  cia1.WriteRegister(3, 0x0F);
  Cycles(3);
  cia1.WriteRegister(8, 0x05);
  const CiaState saved = cia1.GetState();

  Cia2& other = cia2;
  other.SetState(saved);
  const CiaState loaded = other.GetState();
  EXPECT_TRUE(saved == loaded);
  EXPECT_EQ(loaded.cra, 0x81);
  EXPECT_EQ(loaded.alarm[0], 0x05);
  EXPECT_EQ(loaded.interruptMask, 0x1F);
  other.EmulateCycle();
  EXPECT_EQ(other.timerA, saved.timerA - 1);
  other.timerA = 1;
  other.EmulateCycle();  // timer A underflows
  other.EmulateCycle();  // timer B takes the pulse
  other.EmulateCycle();
  EXPECT_EQ(other.timerB, 6);
}

TEST_F(CiaTimer, ResetReturnsToPowerOnState) {
  SetTimerA(cia1, 5);
  SetTimerB(cia1, 5);
  cia1.WriteRegister(14, 0x01);
  cia1.WriteRegister(15, 0x01);
  cia1.WriteRegister(0, 0x12);
  cia1.WriteRegister(2, 0x34);
  cia1.WriteRegister(13, 0x9F);
  cia1.WriteRegister(11, 0x11);
  cia1.PressKey(0x01, true, true);
  cia1.Joystick1Bits = 0xEF;
  Cycles(20);
  cia1.Reset();

  const CiaState state = cia1.GetState();
  const CiaState powerOn = [] {
    CiaState s;
    s.timerA = s.timerB = 0xFFFF;
    s.latchA = s.latchB = 1;
    s.tod[3] = 0x01;  // the clock stands at 1:00:00.0
    return s;
  }();
  EXPECT_TRUE(state == powerOn);
  Cycles(5);
  EXPECT_EQ(cia1.timerA, 0xFFFF);
  EXPECT_FALSE(cia1.timerAInterruptNextCycle);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(cia1.KeyMatrix[i] & cia1.ReverseKeyMatrix[i], 0xFF);
  EXPECT_EQ(cia1.Joystick1Bits, 0xFF);
}

// A chip left to count on its own (its quiet cycles settled in a line)
// against one made to take every cycle the long way (a register write that
// changes nothing): the timers, the ICR and the interrupt output stay the
// same, through underflows, one-shot stops and restarts, and ICR reads.
TEST_F(CiaTimer, QuietCountingMatchesTheLongWay) {
  struct Case {
    uint16_t latchA, latchB;
    uint8_t cra, crb;
  };
  const Case cases[] = {
      {40, 300, 0x11, 0x19},  // A running, B one-shot on the clock
      {0, 25, 0x00, 0x11},    // A stopped, B running on the clock
      {7, 3, 0x11, 0x51},     // B counting A's underflows
      {1, 2, 0x19, 0x11},     // short latches: underflows every few cycles
  };
  for (const Case& c : cases) {
    RecordingPins quietPins{cycle}, longPins{cycle};
    Cia1 quiet{quietPins}, longWay{longPins};
    for (Cia1* cia : {&quiet, &longWay}) {
      cia->keysDown = keysDown.data();
      cia->Reset();
      SetTimerA(*cia, c.latchA);
      SetTimerB(*cia, c.latchB);
      cia->WriteRegister(13, 0x83);
      cia->WriteRegister(14, c.cra);
      cia->WriteRegister(15, c.crb);
    }
    for (int i = 0; i < 3000; ++i) {
      ++cycle;
      longWay.WriteRegister(2, 0);
      quiet.Step();
      longWay.Step();
      ASSERT_EQ(quiet.timerA, longWay.timerA) << "cycle " << i << " crb " << int{c.crb};
      ASSERT_EQ(quiet.timerB, longWay.timerB) << "cycle " << i << " crb " << int{c.crb};
      ASSERT_EQ(quiet.icr, longWay.icr) << "cycle " << i << " crb " << int{c.crb};
      ASSERT_EQ(quietPins.interrupt, longPins.interrupt) << "cycle " << i << " crb " << int{c.crb};
      if (i % 97 == 50) {
        ASSERT_EQ(quiet.ReadRegister(13), longWay.ReadRegister(13));
      }
      if (i % 701 == 600) {
        quiet.WriteRegister(15, c.crb);
        longWay.WriteRegister(15, c.crb);
      }
    }
  }
}

}  // namespace
}  // namespace kolvo::test
