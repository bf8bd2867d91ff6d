#include "cia_fixture.h"

namespace kolvo::test {
namespace {

using CiaInterrupt = CiaFixture;

// Timer A with latch 1 underflows three cycles after it is started.
void StartQuickTimer(CiaChip& cia) {
  cia.WriteRegister(4, 1);
  cia.WriteRegister(5, 0);
  cia.WriteRegister(14, 0x01);
}

TEST_F(CiaInterrupt, ReadingIcrReturnsItOnceAndReleasesTheIrq) {
  cia1.WriteRegister(13, 0x81);
  StartQuickTimer(cia1);
  Cycles(4);
  ASSERT_TRUE(cpu.irqFromCia);
  EXPECT_EQ(cia1.ReadRegister(13), 0x81);
  EXPECT_FALSE(cpu.irqFromCia);
  EXPECT_EQ(cia1.ReadRegister(13), 0x00);
}

// The mask only gates the output: enabling a flagged source asserts it at
// once, disabling never takes it back, and no write clears ICR bits.
TEST_F(CiaInterrupt, MaskWritesAssertButNeverRelease) {
  StartQuickTimer(cia1);
  Cycles(4);
  ASSERT_EQ(cia1.icr, 0x01);
  ASSERT_FALSE(cpu.irqFromCia);

  cia1.WriteRegister(13, 0x82);  // another source: nothing yet
  EXPECT_FALSE(cpu.irqFromCia);
  EXPECT_EQ(cia1.icr, 0x01);

  cia1.WriteRegister(13, 0x81);
  EXPECT_TRUE(cpu.irqFromCia);
  EXPECT_EQ(cia1.icr, 0x81);
  EXPECT_EQ(cia1.interruptMask, 0x03);

  cia1.WriteRegister(13, 0x03);
  EXPECT_EQ(cia1.interruptMask, 0x00);
  EXPECT_TRUE(cpu.irqFromCia);
  EXPECT_EQ(cia1.ReadRegister(13), 0x81);
}

TEST_F(CiaInterrupt, SerialDataWriteRaisesItsInterruptAtOnce) {
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "enabled" : "masked");
    cia1.Reset();
    cpu.irqFromCia = false;
    if (enabled) cia1.WriteRegister(13, 0x88);
    cia1.WriteRegister(12, 0x5A);
    EXPECT_EQ(cia1.ReadRegister(12), 0x5A);
    EXPECT_EQ(cpu.irqFromCia, enabled);
    EXPECT_EQ(cia1.ReadRegister(13), enabled ? 0x88 : 0x08);
  }
}

// An IRQ line already held by the video chip keeps the cycle it was first
// asserted in: the processor's latency counts from there.
TEST_F(CiaInterrupt, IrqFirstCycleIsTheFirstOfEitherSource) {
  cpu.irqFromVic = true;
  cpu.irqFirstCycle = 7;
  machine.cycleCounter = 100;
  cia1.WriteRegister(13, 0x88);
  cia1.WriteRegister(12, 0);
  EXPECT_TRUE(cpu.irqFromCia);
  EXPECT_EQ(cpu.irqFirstCycle, 7u);

  cpu.irqFromVic = false;
  cia1.ReadRegister(13);
  cia1.WriteRegister(12, 0);
  EXPECT_EQ(cpu.irqFirstCycle, 100u);
}

// The NMI input is edge-triggered: a second underflow while ICR is unread
// raises no second NMI; reading ICR re-arms it.
TEST_F(CiaInterrupt, Cia2RaisesOneNmiPerIcrRead) {
  cia2.WriteRegister(13, 0x81);
  cia2.WriteRegister(4, 3);
  cia2.WriteRegister(5, 0);
  cia2.WriteRegister(14, 0x01);
  int nmis = 0;
  uint32_t lastStamp = 0;
  for (int i = 0; i < 30; ++i) {
    Cycle();
    if (cpu.nmiRequest) {
      ++nmis;
      lastStamp = machine.cycleCounter;
      EXPECT_EQ(cpu.nmiFirstCycle, lastStamp);
      cpu.nmiRequest = false;  // taken by the processor
    }
  }
  EXPECT_EQ(nmis, 1);
  EXPECT_TRUE(cpu.nmiLineActive);
  EXPECT_FALSE(cpu.irqFromCia);

  EXPECT_EQ(cia2.ReadRegister(13), 0x81);
  EXPECT_FALSE(cpu.nmiLineActive);
  for (int i = 0; i < 4 && !cpu.nmiRequest; ++i) Cycle();
  EXPECT_TRUE(cpu.nmiRequest);
}

}  // namespace
}  // namespace kolvo::test

namespace kolvo::test {
namespace {

// The same timing inside the machine loop, with the processor parked on a
// JMP to itself (its I flag is set from construction).
TEST(CiaInMachine, TimerInterruptReachesTheProcessorACycleAfterTheUnderflow) {
  Machine machine;
  machine.ram[0x1000] = 0x4C;
  machine.ram[0x1001] = 0x00;
  machine.ram[0x1002] = 0x10;
  machine.cpu->pc = 0x1000;
  Cia1& cia1 = *machine.cia1;
  cia1.Reset();
  cia1.WriteRegister(13, 0x81);
  cia1.WriteRegister(4, 100);
  cia1.WriteRegister(5, 0);
  cia1.WriteRegister(14, 0x01);

  machine.RunCycles(101);
  EXPECT_EQ(cia1.timerA, 1);
  const uint32_t underflowCycle = machine.cycleCounter;
  machine.RunCycles(1);
  EXPECT_EQ(cia1.timerA, 100);
  EXPECT_EQ(cia1.icr, 0x01);
  EXPECT_FALSE(machine.cpu->irqFromCia);
  machine.RunCycles(1);
  EXPECT_TRUE(machine.cpu->irqFromCia);
  EXPECT_EQ(machine.cpu->irqFirstCycle, underflowCycle + 1);
}

}  // namespace
}  // namespace kolvo::test
