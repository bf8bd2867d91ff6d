// The instruction core over flat memory: the public functional test program,
// and the interrupt, stall and reset timing that no single-instruction
// vector shows.

#include <cstdio>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/testdata.h"
#include "unit/cpu/flat_bus.h"

namespace kolvo::test {
namespace {

TEST(CpuCoreFunctional, PublicFunctionalTestReachesItsSuccessLoop) {
  KOLVO_REQUIRE_TESTDATA();
  const std::string image = ReadFile(TestDataDir() + "/cpu/functional/6502_functional_test.bin");
  ASSERT_EQ(image.size(), 0x10000u) << "functional test image missing or of the wrong size";
  auto cpu = std::make_unique<FlatBus>();
  for (size_t i = 0; i < image.size(); ++i) cpu->memory[i] = static_cast<uint8_t>(image[i]);
  cpu->pc = 0x0400;

  // Every check of the program ends in a jump or branch to itself; only the
  // one at $3469 means success.
  constexpr uint64_t kCycleLimit = 200'000'000;
  uint64_t cycles = 0;
  uint16_t loopAt = 0;
  bool looping = false;
  while (!looping && cycles < kCycleLimit) {
    for (int i = 0; i < 100'000; ++i) cpu->Cycle();
    cycles += 100'000;
    cycles += static_cast<uint64_t>(cpu->step != 0 ? cpu->FinishInstruction() : 0);
    loopAt = cpu->pc;
    cycles += static_cast<uint64_t>(cpu->FinishInstruction());
    looping = cpu->pc == loopAt;
  }
  std::printf("functional test: stopped at $%04x after about %llu cycles\n", loopAt,
              static_cast<unsigned long long>(cycles));
  ASSERT_TRUE(looping) << "no self-loop within " << kCycleLimit << " cycles; pc $" << std::hex << cpu->pc;
  EXPECT_EQ(loopAt, 0x3469) << "failed check: self-loop at $" << std::hex << loopAt;
}

// Memory full of NOPs, the IRQ/BRK handler at $0800, the NMI handler at
// $0900, the reset routine at $0400; stack pointer $FF.
std::unique_ptr<FlatBus> NopMachine() {
  auto cpu = std::make_unique<FlatBus>();
  cpu->memory.fill(0xEA);
  auto vector = [&](uint16_t at, uint16_t target) {
    cpu->memory[at] = static_cast<uint8_t>(target);
    cpu->memory[at + 1] = static_cast<uint8_t>(target >> 8);
  };
  vector(0xFFFA, 0x0900);
  vector(0xFFFC, 0x0400);
  vector(0xFFFE, 0x0800);
  cpu->sp = 0xFF;
  return cpu;
}

uint16_t PushedReturnAddress(const FlatBus& cpu) {
  return static_cast<uint16_t>(cpu.memory[0x01FF] << 8 | cpu.memory[0x01FE]);
}

TEST(CpuCoreInterrupts, TakenOnlyAtABoundaryTwoCyclesAfterTheInputAndWithIClear) {
  enum Source { kIrq, kNmi };
  struct Case {
    const char* name;
    uint16_t start;
    std::vector<uint8_t> program;
    bool iFlag;
    Source source;
    int raiseAtCycle;  // 0 = the cycle of the first opcode fetch
    uint16_t expectedReturn;
  };
  const Case cases[] = {
      {"raised on a fetch: taken after that instruction", 0x0200, {0xEA, 0xEA}, false, kIrq, 0, 0x0201},
      {"raised one cycle later: one more instruction", 0x0200, {0xEA, 0xEA}, false, kIrq, 1, 0x0202},
      // CLI, SEI and PLP act on the poll one instruction late, as on the chip.
      {"I set: waits until one instruction after CLI", 0x0200, {0xEA, 0xEA, 0xEA, 0x58, 0xEA}, true, kIrq, 0, 0x0205},
      {"SEI still lets a pending IRQ in once", 0x0200, {0xEA, 0x78, 0xEA}, false, kIrq, 1, 0x0202},
      {"NMI ignores I", 0x0200, {0xEA, 0xEA}, true, kNmi, 0, 0x0201},
      {"taken branch in its page delays the IRQ", 0x0200, {0xD0, 0x00, 0xEA}, false, kIrq, 1, 0x0203},
      {"taken branch in its page delays the NMI", 0x0200, {0xD0, 0x00, 0xEA}, false, kNmi, 1, 0x0203},
      {"taken branch across a page does not", 0x02FD, {0xD0, 0x01}, false, kIrq, 1, 0x0300},
      {"untaken branch does not", 0x0200, {0xF0, 0x00, 0xEA}, false, kIrq, 0, 0x0202},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cpu = NopMachine();
    for (size_t i = 0; i < c.program.size(); ++i) cpu->memory[c.start + i] = c.program[i];
    cpu->pc = c.start;
    cpu->iFlag = c.iFlag;
    cpu->zResult = 1;  // Z clear: BNE taken, BEQ not
    cpu->cycleCounter = 1000;
    const uint16_t handler = c.source == kIrq ? 0x0800 : 0x0900;
    int cycle = 0;
    for (; cycle < 40 && !(cpu->step == 0 && cpu->pc == handler); ++cycle) {
      if (cycle == c.raiseAtCycle) c.source == kIrq ? cpu->RaiseIrq() : cpu->RaiseNmi();
      cpu->Cycle();
    }
    ASSERT_EQ(cpu->pc, handler) << "interrupt not taken";
    EXPECT_EQ(PushedReturnAddress(*cpu), c.expectedReturn);
    EXPECT_EQ(cpu->memory[0x01FD] & 0x10, 0) << "B pushed set by an interrupt";
    EXPECT_TRUE(cpu->iFlag);
    EXPECT_FALSE(cpu->nmiRequest);
  }
}

TEST(CpuCoreInterrupts, PlpClearingIActsOneInstructionLate) {
  auto cpu = NopMachine();
  cpu->memory[0x0200] = 0x28;  // PLP pulls $EA from $01FF: I clear
  cpu->memory[0x01FF] = 0xEA;
  cpu->sp = 0xFE;
  cpu->pc = 0x0200;
  cpu->iFlag = true;
  cpu->cycleCounter = 1000;
  cpu->RaiseIrq();
  int cycles = 0;
  for (; cycles < 40 && !(cpu->step == 0 && cpu->pc == 0x0800); ++cycles) cpu->Cycle();
  ASSERT_EQ(cpu->pc, 0x0800);
  // PLP (4 cycles), one NOP (2), then the interrupt (7).
  EXPECT_EQ(cycles, 13);
}

// The irqdma test programs 6b and 7b: the bus held during the last cycle of
// CLI or SEI lets the new I count for the poll that ends it, except for an IRQ
// already seen with I clear before the wait.
TEST(CpuCoreStall, CliAndSeiWaitingInTheLastCycleChangeIForTheirOwnPoll) {
  struct Case {
    const char* name;
    uint8_t opcode;
    bool iBefore;
    int raiseBeforeCycle;  // 0: long before the opcode fetch (cycle 1)
    int stallCycles;       // attempts of the second cycle that wait
    uint16_t expectedReturn;  // 0: no interrupt
  };
  const Case cases[] = {
      {"CLI unheld: after the next instruction", 0x58, true, 0, 0, 0x0202},
      {"CLI held: right after it", 0x58, true, 0, 3, 0x0201},
      {"CLI held, IRQ during the wait", 0x58, true, 3, 3, 0x0201},
      {"SEI unheld: the old I still lets it in", 0x78, false, 1, 0, 0x0201},
      {"SEI held, IRQ seen before the wait", 0x78, false, 1, 3, 0x0201},
      {"SEI held, IRQ from the first waiting cycle", 0x78, false, 2, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cpu = NopMachine();
    cpu->memory[0x0200] = c.opcode;
    cpu->pc = 0x0200;
    cpu->iFlag = c.iBefore;
    cpu->cycleCounter = 100;
    if (c.raiseBeforeCycle == 0) {
      cpu->RaiseIrq();
      cpu->cycleCounter += 2;
    }
    for (int cycle = 1; cycle <= 30; ++cycle) {
      if (cycle == c.raiseBeforeCycle) cpu->RaiseIrq();
      cpu->stalled = cycle >= 2 && cycle < 2 + c.stallCycles;
      cpu->Cycle();
    }
    if (c.expectedReturn == 0) {
      EXPECT_EQ(cpu->sp, 0xFF) << "interrupt taken";
    } else {
      ASSERT_EQ(cpu->sp, 0xFC) << "no interrupt";
      EXPECT_EQ(PushedReturnAddress(*cpu), c.expectedReturn);
    }
  }
}

TEST(CpuCoreInterrupts, SequenceReplacesTheOpcodeFetchAndTakesSevenCycles) {
  for (const bool nmi : {false, true}) {
    SCOPED_TRACE(nmi ? "NMI" : "IRQ");
    auto cpu = NopMachine();
    cpu->pc = 0x1234;
    cpu->iFlag = false;
    cpu->cFlag = true;
    nmi ? cpu->RaiseNmi() : cpu->RaiseIrq();
    cpu->cycleCounter += 2;
    cpu->recording = true;
    EXPECT_EQ(cpu->FinishInstruction(), 7);
    const uint16_t vector = nmi ? 0xFFFA : 0xFFFE;
    const std::vector<BusCycle> expected = {
        {0x1234, 0xEA, false}, {0x1234, 0xEA, false}, {0x01FF, 0x12, true}, {0x01FE, 0x34, true},
        {0x01FD, 0x23, true},  // bit 5, Z and C; B clear
        {vector, 0x00, false}, {static_cast<uint16_t>(vector + 1), static_cast<uint8_t>(nmi ? 0x09 : 0x08), false},
    };
    EXPECT_EQ(cpu->cycles, expected);
    EXPECT_EQ(cpu->pc, nmi ? 0x0900 : 0x0800);
    EXPECT_EQ(cpu->sp, 0xFC);
  }
}

// The cycles follow the nmi program of the public test suite for BRK and the
// irqnmi-old program for an IRQ's sequence, which behaves the same.
TEST(CpuCoreInterrupts, NmiDuringBrkOrIrqTakesOverItsVectorUntilCycleFour) {
  struct Case {
    int raiseBeforeCycle;  // 1-based cycle of the sequence before which the NMI arrives
    uint16_t vector;
    uint16_t nmiReturn;  // 0: no NMI follows
  };
  const Case cases[] = {
      {2, 0xFFFA, 0},
      {4, 0xFFFA, 0},
      // Too late for the vector; cycles 5 and 6 let it wait one instruction
      // of the handler.
      {5, 0xFFFE, 0x0801},
      {6, 0xFFFE, 0x0801},
  };
  for (const bool brk : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (brk ? "BRK " : "IRQ ") << c.raiseBeforeCycle);
      auto cpu = NopMachine();
      cpu->pc = 0x0200;
      if (brk) {
        cpu->memory[0x0200] = 0x00;
      } else {
        cpu->iFlag = false;
        cpu->RaiseIrq();
        cpu->cycleCounter += 2;
      }
      cpu->recording = true;
      for (int cycle = 1; cycle <= 7; ++cycle) {
        if (cycle == c.raiseBeforeCycle) cpu->RaiseNmi();
        cpu->Cycle();
      }
      ASSERT_EQ(cpu->step, 0);
      ASSERT_EQ(cpu->cycles.size(), 7u);
      EXPECT_EQ(cpu->cycles[5].address, c.vector);
      EXPECT_EQ(cpu->cycles[6].address, c.vector + 1);
      EXPECT_EQ(PushedReturnAddress(*cpu), brk ? 0x0202 : 0x0200);
      EXPECT_EQ(cpu->memory[0x01FD] & 0x10, brk ? 0x10 : 0x00) << "only BRK pushes B set";
      EXPECT_TRUE(cpu->iFlag);

      // What follows: the NMI still pending, taken after the right number
      // of instructions, or no further interrupt at all.
      for (int cycle = 0; cycle < 30; ++cycle) cpu->Cycle();
      if (c.nmiReturn == 0) {
        EXPECT_EQ(cpu->sp, 0xFC) << "a second interrupt was taken";
      } else {
        ASSERT_EQ(cpu->sp, 0xF9);
        EXPECT_EQ(cpu->memory[0x01FC] << 8 | cpu->memory[0x01FB], c.nmiReturn);
      }
    }
  }
}

TEST(CpuCoreStall, WritesGoOnReadsWaitWithNothingChanged) {
  auto cpu = NopMachine();
  cpu->pc = 0x1234;
  cpu->iFlag = false;
  cpu->RaiseIrq();
  cpu->cycleCounter += 2;
  cpu->recording = true;
  cpu->Cycle();
  cpu->Cycle();
  ASSERT_EQ(cpu->cycles.size(), 2u);

  // The three pushes continue while the bus is held; the vector read waits.
  cpu->stalled = true;
  for (int i = 0; i < 8; ++i) cpu->Cycle();
  ASSERT_EQ(cpu->cycles.size(), 5u);
  EXPECT_TRUE(cpu->cycles[2].write && cpu->cycles[3].write && cpu->cycles[4].write);
  const uint8_t waitingStep = cpu->step;
  EXPECT_EQ(cpu->pc, 0x1234);

  cpu->stalled = false;
  cpu->Cycle();
  EXPECT_NE(cpu->step, waitingStep);
  cpu->Cycle();
  ASSERT_EQ(cpu->cycles.size(), 7u);
  EXPECT_EQ(cpu->cycles[5].address, 0xFFFE);
  EXPECT_EQ(cpu->pc, 0x0800);

  // A held bus at the boundary: no fetch, no register change.
  cpu->stalled = true;
  for (int i = 0; i < 3; ++i) cpu->Cycle();
  EXPECT_EQ(cpu->cycles.size(), 7u);
  EXPECT_EQ(cpu->pc, 0x0800);
  EXPECT_EQ(cpu->step, 0);
}

// The interrupt decision falls in the cycle before the opcode fetch: a
// request that comes while the fetch waits for the bus is taken only after
// the instruction fetched then; one that was old enough before is taken.
TEST(CpuCoreStall, RequestsDuringAWaitingFetchWaitForTheNextInstruction) {
  for (const bool early : {false, true}) {
    SCOPED_TRACE(early ? "raised before the wait" : "raised during the wait");
    auto cpu = NopMachine();
    cpu->pc = 0x0200;
    cpu->iFlag = false;
    cpu->FinishInstruction();  // NOP at $0200
    if (early) {
      cpu->RaiseIrq();
      cpu->cycleCounter += 2;
    }
    cpu->stalled = true;
    for (int i = 0; i < 5; ++i) {
      cpu->Cycle();
      if (i == 1 && !early) cpu->RaiseIrq();
    }
    cpu->stalled = false;
    cpu->FinishInstruction();
    EXPECT_EQ(cpu->pc, early ? 0x0800 : 0x0202);
    if (!early) {
      cpu->FinishInstruction();
      EXPECT_EQ(cpu->pc, 0x0800);
    }
  }
}

TEST(CpuCoreStall, BranchDelayCountsEveryAttemptOfTheThirdCycle) {
  auto cpu = NopMachine();
  cpu->memory[0x0200] = 0xD0;  // BNE +2, taken, same page
  cpu->memory[0x0201] = 0x02;
  cpu->pc = 0x0200;
  cpu->zResult = 1;
  cpu->irqFirstCycle = 50;
  cpu->nmiFirstCycle = 70;
  cpu->Cycle();
  cpu->Cycle();
  cpu->stalled = true;
  for (int i = 0; i < 3; ++i) cpu->Cycle();
  cpu->stalled = false;
  cpu->Cycle();
  EXPECT_EQ(cpu->step, 0);
  EXPECT_EQ(cpu->pc, 0x0204);
  EXPECT_EQ(cpu->irqFirstCycle, 54u);
  EXPECT_EQ(cpu->nmiFirstCycle, 74u);
}

// SHA/SHX/SHY/TAS and ANE with the bus held in a given cycle of the
// instruction: the AND with H+1 drops from the stored value only when the
// cycle before the write waited; a carried index puts the ANDed value in the
// address's high byte either way.
TEST(CpuCoreStall, UnstableStoresAndAneFollowTheWaitBeforeTheLastCycle) {
  struct Case {
    const char* name;
    std::vector<uint8_t> code;  // at $0300
    uint8_t a, x, y;
    int stalledCycle;  // 0-based cycle of the instruction held for 2 cycles, -1 none
    uint16_t address;  // of the final write, 0 for ANE
    uint8_t value;     // written, or A after ANE
  };
  const Case cases[] = {
      {"SHA abs,Y", {0x9F, 0x10, 0x12}, 0xFF, 0xF7, 0x01, -1, 0x1211, 0x13},
      {"SHA abs,Y held before the write", {0x9F, 0x10, 0x12}, 0xFF, 0xF7, 0x01, 3, 0x1211, 0xF7},
      {"SHA abs,Y held at the high byte", {0x9F, 0x10, 0x12}, 0xFF, 0xF7, 0x01, 2, 0x1211, 0x13},
      {"SHA abs,Y carried", {0x9F, 0xF0, 0x12}, 0xFF, 0xF1, 0x20, -1, 0x1110, 0x11},
      {"SHA abs,Y carried and held", {0x9F, 0xF0, 0x12}, 0xFF, 0xF1, 0x20, 3, 0x1110, 0xF1},
      {"SHX abs,Y carried", {0x9E, 0xF0, 0x12}, 0x00, 0x0E, 0x20, -1, 0x0210, 0x02},
      {"SHY abs,X held", {0x9C, 0x10, 0x12}, 0x00, 0x01, 0xF6, 3, 0x1211, 0xF6},
      {"TAS abs,Y held", {0x9B, 0x10, 0x12}, 0x7E, 0xF7, 0x01, 3, 0x1211, 0x76},
      {"SHA (zp),Y held before the write", {0x93, 0x80}, 0xFF, 0xF7, 0x01, 4, 0x1211, 0xF7},
      {"ANE", {0x8B, 0xFF}, 0x00, 0xFF, 0x00, -1, 0, 0xEF},
      {"ANE held at the operand", {0x8B, 0xFF}, 0x00, 0xFF, 0x00, 1, 0, 0xEE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cpu = std::make_unique<FlatBus>();
    for (size_t i = 0; i < c.code.size(); ++i) cpu->memory[0x0300 + i] = c.code[i];
    cpu->memory[0x0080] = 0x10;
    cpu->memory[0x0081] = 0x12;
    cpu->pc = 0x0300;
    cpu->a = c.a;
    cpu->x = c.x;
    cpu->y = c.y;
    cpu->recording = true;
    int cycle = 0;
    do {
      if (cycle == c.stalledCycle) {
        cpu->stalled = true;
        cpu->Cycle();
        cpu->Cycle();
        cpu->stalled = false;
      }
      cpu->Cycle();
      ++cycle;
    } while (cpu->step != 0);
    if (c.address == 0) {
      EXPECT_EQ(cpu->a, c.value);
      continue;
    }
    ASSERT_FALSE(cpu->cycles.empty());
    const BusCycle expected{c.address, c.value, true};
    EXPECT_EQ(cpu->cycles.back(), expected);
    if (c.code[0] == 0x9B) {
      EXPECT_EQ(cpu->sp, c.a & c.x);
    }
  }
}

TEST(CpuCoreReset, RequestWaitsForTheBoundaryThenFetchesInTheSameCycle) {
  auto cpu = NopMachine();
  cpu->memory[0x0200] = 0xAD;  // LDA $1234
  cpu->memory[0x0201] = 0x34;
  cpu->memory[0x0202] = 0x12;
  cpu->memory[0x1234] = 0x5A;
  cpu->memory[0x0400] = 0xA2;  // LDX #
  cpu->pc = 0x0200;
  cpu->Cycle();
  cpu->resetRequest = true;
  cpu->FinishInstruction();
  EXPECT_EQ(cpu->a, 0x5A) << "the instruction in progress completes";
  EXPECT_TRUE(cpu->resetRequest);

  cpu->recording = true;
  cpu->Cycle();
  EXPECT_FALSE(cpu->resetRequest);
  const std::vector<BusCycle> expected = {{0x0400, 0xA2, false}};
  EXPECT_EQ(cpu->cycles, expected);
  EXPECT_EQ(cpu->pc, 0x0401);
  EXPECT_NE(cpu->step, 0);
}

TEST(CpuCoreOwnerHooks, JamAndTrapGoToTheProcessorInTheCycleAfterTheFetch) {
  for (const uint8_t opcode : {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2}) {
    SCOPED_TRACE(static_cast<int>(opcode));
    auto cpu = NopMachine();
    cpu->memory[0x0300] = opcode;
    cpu->pc = 0x0300;
    cpu->recording = true;
    cpu->Cycle();
    EXPECT_EQ(cpu->illegalOpcodes + cpu->traps, 0);
    cpu->Cycle();
    EXPECT_EQ(cpu->illegalOpcodes, opcode == 0xF2 ? 0 : 1);
    EXPECT_EQ(cpu->traps, opcode == 0xF2 ? 1 : 0);
    EXPECT_EQ(cpu->cycles.size(), 1u) << "the core itself adds no bus cycle";
    EXPECT_EQ(cpu->pc, 0x0301);
  }
}

}  // namespace
}  // namespace kolvo::test
