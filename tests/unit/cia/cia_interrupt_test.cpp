#include <algorithm>
#include <iterator>
#include <vector>

#include "cia_fixture.h"
#include "cpu/main_cpu.h"
#include "machine/machine.h"
#include "machine/memory_map.h"

namespace kolvo::test {
namespace {

using CiaInterrupt = CiaFixture;

// Timer A with latch 1 underflows three cycles after it is started.
void StartQuickTimer(CiaChip& cia) {
  cia.WriteRegister(4, 1);
  cia.WriteRegister(5, 0);
  cia.WriteRegister(14, 0x01);
}

// The same timer in one-shot mode: after four cycles ICR bit 0 is set and
// the timer has stopped.
void FlagTimerAOnce(CiaChip& cia) {
  cia.WriteRegister(4, 1);
  cia.WriteRegister(5, 0);
  cia.WriteRegister(14, 0x09);
}

TEST_F(CiaInterrupt, ReadingIcrReturnsItOnceAndReleasesTheIrq) {
  cia1.WriteRegister(13, 0x81);
  StartQuickTimer(cia1);
  Cycles(4);
  ASSERT_TRUE(pins1.interrupt);
  EXPECT_EQ(cia1.ReadRegister(13), 0x81);
  EXPECT_FALSE(pins1.interrupt);
  EXPECT_EQ(cia1.ReadRegister(13), 0x00);
}

// The mask only gates the output: enabling a flagged source sets bit 7 at
// once and asserts the output two cycles after the write, disabling never
// takes it back, and no write clears ICR bits.
TEST_F(CiaInterrupt, MaskWritesAssertButNeverRelease) {
  FlagTimerAOnce(cia1);
  Cycles(4);
  ASSERT_EQ(cia1.icr, 0x01);
  ASSERT_FALSE(pins1.interrupt);

  cia1.WriteRegister(13, 0x82);  // another source: nothing yet
  Cycles(3);
  EXPECT_FALSE(pins1.interrupt);
  EXPECT_EQ(cia1.icr, 0x01);

  cia1.WriteRegister(13, 0x81);
  const uint32_t writeCycle = cycle;
  EXPECT_EQ(cia1.icr, 0x81);
  EXPECT_EQ(cia1.interruptMask, 0x03);
  Cycle();
  EXPECT_FALSE(pins1.interrupt);
  Cycle();
  EXPECT_TRUE(pins1.interrupt);
  EXPECT_EQ(pins1.assertedAt, writeCycle + 2);

  cia1.WriteRegister(13, 0x03);
  EXPECT_EQ(cia1.interruptMask, 0x00);
  EXPECT_TRUE(pins1.interrupt);
  EXPECT_EQ(cia1.ReadRegister(13), 0x81);
}

// Reading ICR before the mask write's interrupt reaches the output takes
// it back, as for an underflow; on CIA 2 the delayed output is the NMI.
TEST_F(CiaInterrupt, IcrReadBeforeTheMaskInterruptCancelsIt) {
  for (CiaChip* cia : {static_cast<CiaChip*>(&cia1), static_cast<CiaChip*>(&cia2)}) {
    const bool nmi = cia == &cia2;
    SCOPED_TRACE(nmi ? "CIA 2" : "CIA 1");
    for (const bool readBetween : {true, false}) {
      FlagTimerAOnce(*cia);
      Cycles(4);
      ASSERT_EQ(cia->icr, 0x01);
      cia->WriteRegister(13, 0x81);
      Cycle();
      if (readBetween) {
        EXPECT_EQ(nmi ? cia2.ReadRegister(13) : cia1.ReadRegister(13), 0x81);
      }
      Cycle();
      EXPECT_EQ((nmi ? pins2 : pins1).interrupt, !readBetween);
      cia->WriteRegister(13, 0x01);
    }
  }
}

// In output mode each timer A underflow toggles CNT, so a byte takes 16
// underflows; its interrupt comes 4 cycles after the 15th. In input mode
// nothing on the board clocks CNT, so a written byte never completes.
// The underflows are seen as timer A's pulses on port B line 6.
TEST_F(CiaInterrupt, SerialPortFlagsAByteShiftedOut) {
  struct Case {
    uint8_t cra;
    int latch;
  };
  for (const Case c : {Case{0x43, 3}, Case{0x43, 10}, Case{0x03, 3}}) {
    SCOPED_TRACE(testing::Message() << "cra " << std::hex << int{c.cra} << std::dec << " latch " << c.latch);
    cia1.Reset();
    pins1.interrupt = false;
    cia1.WriteRegister(13, 0x88);
    SetTimerA(cia1, static_cast<uint16_t>(c.latch));
    cia1.WriteRegister(14, c.cra);
    Cycle();
    cia1.WriteRegister(12, 0x5A);
    EXPECT_EQ(cia1.ReadRegister(12), 0x5A);
    std::vector<int> underflowCycles;
    int flaggedAt = -1;
    for (int i = 1; i <= 400 && flaggedAt < 0; ++i) {
      Cycle();
      if (cia1.PeekRegister(1) & 0x40) underflowCycles.push_back(i);
      if (cia1.icr & CiaChip::kSerialInterrupt) flaggedAt = i;
    }
    if (c.cra & 0x40) {
      ASSERT_GE(underflowCycles.size(), 15u);
      EXPECT_EQ(flaggedAt, underflowCycles[14] + 4);
      Cycle();
      EXPECT_TRUE(pins1.interrupt);
      EXPECT_EQ(cia1.ReadRegister(13) & 0x88, 0x88);
    } else {
      EXPECT_EQ(flaggedAt, -1);
      EXPECT_FALSE(pins1.interrupt);
    }
  }
}

// A write that disables a source reaches the chip a cycle late: an
// underflow in the cycle of the write still asserts the output, one in the
// next cycle only sets its ICR bit (the cia-icr-test2 test programs).
TEST_F(CiaInterrupt, DisablingWriteLetsTheUnderflowOfItsCycleThrough) {
  const auto startTimer = [this] {
    cia1.Reset();
    pins1.interrupt = false;
    cia1.WriteRegister(13, 0x81);
    SetTimerA(cia1, 5);
    cia1.WriteRegister(14, 0x09);
  };
  startTimer();
  int underflowCycle = 0;
  while (!(cia1.icr & CiaChip::kTimerAInterrupt) && underflowCycle < 50) {
    Cycle();
    ++underflowCycle;
  }
  for (const int writeCycle : {underflowCycle, underflowCycle - 1}) {
    SCOPED_TRACE(writeCycle == underflowCycle ? "write with the underflow" : "write before it");
    startTimer();
    Cycles(writeCycle);
    cia1.WriteRegister(13, 0x01);
    Cycles(3);
    EXPECT_EQ(pins1.interrupt, writeCycle == underflowCycle);
    EXPECT_EQ(cia1.ReadRegister(13), writeCycle == underflowCycle ? 0x81 : 0x01);
  }
}

// An ICR read clears the register in the cycle after it: a timer B
// underflow in that cycle loses its bit when the source is masked off, one
// of timer A or an enabled source does not (the cia3 test program, tests I
// to L, and cia-int-irq); a read in the cycle of the underflow sees the bit
// and takes the interrupt with it.
TEST_F(CiaInterrupt, IcrReadJustBeforeAnUnderflowLosesOnlyAPolledTimerB) {
  for (const bool timerB : {false, true}) {
    for (const bool enabled : {false, true}) {
      const uint8_t bit = timerB ? CiaChip::kTimerBInterrupt : CiaChip::kTimerAInterrupt;
      const auto startTimer = [&] {
        cia1.Reset();
        pins1.interrupt = false;
        if (enabled) cia1.WriteRegister(13, static_cast<uint8_t>(0x80 | bit));
        timerB ? SetTimerB(cia1, 5) : SetTimerA(cia1, 5);
        cia1.WriteRegister(timerB ? 15 : 14, 0x09);
      };
      startTimer();
      int underflowCycle = 0;
      while (!(cia1.icr & bit) && underflowCycle < 50) {
        Cycle();
        ++underflowCycle;
      }
      struct Case {
        int readCycle;
        uint8_t firstRead;
        uint8_t secondRead;
      };
      const uint8_t flagged = enabled ? static_cast<uint8_t>(0x80 | bit) : bit;
      const Case cases[] = {
          {underflowCycle - 2, 0x00, flagged},
          {underflowCycle - 1, 0x00, timerB && !enabled ? uint8_t{0x00} : flagged},
          {underflowCycle, bit, 0x00},
      };
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (timerB ? "timer B" : "timer A") << (enabled ? " enabled" : " masked off")
                                        << ", read " << underflowCycle - c.readCycle << " cycles before the underflow");
        startTimer();
        Cycles(c.readCycle);
        EXPECT_EQ(cia1.ReadRegister(13), c.firstRead);
        Cycles(3);
        EXPECT_EQ(pins1.interrupt, (c.secondRead & 0x80) != 0);
        EXPECT_EQ(cia1.ReadRegister(13), c.secondRead);
      }
    }
  }
}

// The interrupt output stays asserted until ICR is read: a second underflow
// makes no second edge (CIA 2's NMI input takes edges only); reading ICR
// releases it for the next.
TEST_F(CiaInterrupt, OutputStaysAssertedUntilIcrIsRead) {
  cia2.WriteRegister(13, 0x81);
  cia2.WriteRegister(4, 3);
  cia2.WriteRegister(5, 0);
  cia2.WriteRegister(14, 0x01);
  Cycles(30);
  EXPECT_EQ(pins2.interruptEdges, 1);
  EXPECT_TRUE(pins2.interrupt);
  EXPECT_FALSE(pins1.interrupt);

  EXPECT_EQ(cia2.ReadRegister(13), 0x81);
  EXPECT_FALSE(pins2.interrupt);
  for (int i = 0; i < 4 && !pins2.interrupt; ++i) Cycle();
  EXPECT_TRUE(pins2.interrupt);
  EXPECT_EQ(pins2.interruptEdges, 2);
}

}  // namespace
}  // namespace kolvo::test

namespace kolvo::test {
namespace {

// CIA 1 shares the IRQ input with the video chip: the processor's latency
// counts from the first of the two to assert it.
TEST(CiaInMachine, IrqFirstCycleIsTheFirstOfEitherSource) {
  Machine machine;
  MainCpu& cpu = *machine.cpu;
  Cia1& cia1 = *machine.cia1;
  cia1.Reset();
  cpu.irqFromVic = true;
  cpu.irqFirstCycle = 7;
  machine.cycleCounter = 100;
  cia1.WriteRegister(13, 0x88);
  cia1.RaiseInterrupt(CiaChip::kSerialInterrupt);
  EXPECT_TRUE(cpu.irqFromCia);
  EXPECT_EQ(cpu.irqFirstCycle, 7u);

  cpu.irqFromVic = false;
  cia1.ReadRegister(13);
  EXPECT_FALSE(cpu.irqFromCia);
  cia1.RaiseInterrupt(CiaChip::kSerialInterrupt);
  EXPECT_EQ(cpu.irqFirstCycle, 100u);
}

// CIA 2 drives the edge-triggered NMI: two underflows without an ICR read
// request one NMI; reading ICR re-arms the input.
TEST(CiaInMachine, Cia2RaisesOneNmiPerIcrRead) {
  Machine machine;
  MainCpu& cpu = *machine.cpu;
  Cia2& cia2 = *machine.cia2;
  cia2.Reset();
  machine.cycleCounter = 500;
  cia2.WriteRegister(13, 0x88);
  cia2.RaiseInterrupt(CiaChip::kSerialInterrupt);
  EXPECT_TRUE(cpu.nmiRequest);
  EXPECT_EQ(cpu.nmiFirstCycle, 500u);
  cpu.nmiRequest = false;  // taken by the processor
  cia2.RaiseInterrupt(CiaChip::kSerialInterrupt);
  EXPECT_FALSE(cpu.nmiRequest);
  EXPECT_TRUE(cpu.nmiLineActive);

  EXPECT_EQ(cia2.ReadRegister(13), 0x88);
  EXPECT_FALSE(cpu.nmiLineActive);
  cia2.RaiseInterrupt(CiaChip::kSerialInterrupt);
  EXPECT_TRUE(cpu.nmiRequest);
  EXPECT_FALSE(cpu.irqFromCia);
}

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

// RAM under the KERNAL, so that the IRQ vector is the test's: it leads to a
// handler at $2000 that counts in $03 (INC $03; JMP *). The program goes
// to $1000, where the processor starts; CIA 1 is reset.
void LoadWithCountingHandler(Machine& machine, const std::vector<uint8_t>& program) {
  MainCpu& cpu = *machine.cpu;
  cpu.WriteByte(0x0000, 0x2F);
  cpu.WriteByte(0x0001, 0x35);
  uint8_t* ram = machine.ram.get();
  std::copy(program.begin(), program.end(), ram + 0x1000);
  const uint8_t handler[] = {0xE6, 0x03, 0x4C, 0x02, 0x20};
  std::copy(std::begin(handler), std::end(handler), ram + 0x2000);
  ram[0xFFFE] = 0x00;
  ram[0xFFFF] = 0x20;
  ram[0x03] = 0;
  machine.cia1->Reset();
  cpu.pc = 0x1000;
}

// A running program enables a source that is already flagged, with the
// processor's I flag clear: SEI right after the write still keeps the
// interrupt out, a three-cycle instruction in its place lets it in.
TEST(CiaInMachine, MaskWriteInterruptComesAfterTheNextTwoCycles) {
  struct Case {
    const char* name;
    std::vector<uint8_t> afterWrite;
    bool taken;
  };
  const Case cases[] = {
      {"SEI", {0x78}, false},
      {"LDA $02", {0xA5, 0x02}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    MainCpu& cpu = *machine.cpu;
    // $1000: CLI; STA $DC0D (A = $81); <instruction>; SEI; JMP *
    std::vector<uint8_t> program = {0x58, 0x8D, 0x0D, 0xDC};
    program.insert(program.end(), c.afterWrite.begin(), c.afterWrite.end());
    const uint16_t loop = static_cast<uint16_t>(0x1000 + program.size() + 1);
    program.insert(program.end(), {0x78, 0x4C, static_cast<uint8_t>(loop), static_cast<uint8_t>(loop >> 8)});
    LoadWithCountingHandler(machine, program);
    uint8_t* ram = machine.ram.get();

    machine.cia1->icr = CiaChip::kTimerAInterrupt;  // flagged, not enabled
    cpu.a = 0x81;
    cpu.iFlag = true;
    machine.RunCycles(40);
    EXPECT_EQ(ram[0x03], c.taken ? 1 : 0);
    EXPECT_TRUE(cpu.irqFromCia);
  }
}

// The processor decides at the end of an instruction on the IRQ line as it
// was in the next-to-last cycle: an acknowledge in the last cycle does not
// take back an interrupt asserted before it, one asserted in that very
// cycle is gone with it.
TEST(CiaInMachine, AcknowledgeInTheLastCycleKeepsAnOlderInterrupt) {
  struct Case {
    const char* name;
    int raisedInCycle;  // of LDA $DC0D, which reads ICR in its cycle 3
    bool taken;
  };
  const Case cases[] = {
      {"asserted in the next-to-last cycle", 2, true},
      {"asserted in the acknowledging cycle", 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine;
    MainCpu& cpu = *machine.cpu;
    // $1000: LDA $DC0D; NOP; JMP $1004.
    LoadWithCountingHandler(machine, {0xAD, 0x0D, 0xDC, 0xEA, 0x4C, 0x04, 0x10});
    uint8_t* ram = machine.ram.get();
    cpu.iFlag = false;
    cpu.step = 0;

    machine.RunCycles(c.raisedInCycle);
    machine.cia1->icr = CiaChip::kTimerAInterrupt | CiaChip::kInterruptPresent;
    cpu.RaiseIrqFromCia();
    machine.RunCycles(40);
    EXPECT_FALSE(cpu.irqFromCia);
    EXPECT_EQ(ram[0x03], c.taken ? 1 : 0);
  }
}

}  // namespace
}  // namespace kolvo::test
