// The RAM expansion unit's transfers as the processor sees them: register
// values after each kind, the cycles the processor is held off the bus, and
// the edges of both memories.
#include "reu/reu.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/memory_map.h"
#include "settings/settings.h"

namespace kolvo {
namespace {

class ReuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = CurrentSettings;
    Fit(Settings::Reu512K);
    // The processor waits in a loop at $C000 (JMP $C000); the screen is off,
    // so the video chip never takes the bus.
    machine.ram[0xC000] = 0x4C;
    machine.ram[0xC001] = 0x00;
    machine.ram[0xC002] = 0xC0;
    cpu().pc = 0xC000;
    cpu().step = 0;
  }
  void TearDown() override { CurrentSettings = saved; }

  MainCpu& cpu() { return *machine.cpu; }
  RamExpansionUnit& reu() { return *machine.reu; }
  void Fit(int size) {
    Settings next = CurrentSettings;
    next.REUSize = size;
    machine.reu->ApplySettings(next);
    CurrentSettings = next;
  }
  uint8_t Reg(int reg) { return cpu().ReadByte(static_cast<uint16_t>(0xDF00 + reg)); }
  void Set(int reg, uint8_t value) { cpu().WriteByte(static_cast<uint16_t>(0xDF00 + reg), value); }
  void Program(uint16_t c64, uint32_t expansion, uint16_t length, uint8_t control = 0) {
    Set(2, static_cast<uint8_t>(c64));
    Set(3, static_cast<uint8_t>(c64 >> 8));
    Set(4, static_cast<uint8_t>(expansion));
    Set(5, static_cast<uint8_t>(expansion >> 8));
    Set(6, static_cast<uint8_t>(expansion >> 16));
    Set(7, static_cast<uint8_t>(length));
    Set(8, static_cast<uint8_t>(length >> 8));
    Set(10, control);
  }
  // Starts a transfer with this command and runs it; the cycles the
  // processor was held.
  int Execute(uint8_t command) {
    Set(1, command);
    return RunTransfer();
  }
  int RunTransfer() {
    int held = 0;
    while (cpu().dmaActive && held < 200000) {
      machine.RunCycles(1);
      ++held;
    }
    return held - 1;
  }
  uint16_t C64Register() { return static_cast<uint16_t>(Reg(2) | Reg(3) << 8); }
  uint32_t ExpansionRegister() { return Reg(4) | Reg(5) << 8 | (Reg(6) & 7u) << 16; }
  uint16_t LengthRegister() { return static_cast<uint16_t>(Reg(7) | Reg(8) << 8); }

  Machine machine;
  Settings saved;
};

TEST_F(ReuTest, EachKindMovesItsBytesAndHoldsTheProcessorForItsCycles) {
  struct Case {
    const char* name;
    uint8_t command;
    int cycles;
    std::vector<uint8_t> c64After, expansionAfter;
  } cases[] = {
      {"stash", 0x90, 5, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {"fetch", 0x91, 5, {11, 12, 13, 14, 15}, {11, 12, 13, 14, 15}},
      {"swap", 0x92, 10, {11, 12, 13, 14, 15}, {1, 2, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 5; ++i) {
      machine.ram[0x1000 + i] = static_cast<uint8_t>(1 + i);
      reu().Memory()[0x12345 + i] = static_cast<uint8_t>(11 + i);
    }
    Program(0x1000, 0x12345, 5);
    EXPECT_EQ(Execute(c.command), c.cycles);
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(machine.ram[0x1000 + i], c.c64After[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(reu().Memory()[0x12345 + i], c.expansionAfter[static_cast<size_t>(i)]) << i;
    }
    // Addresses past the block, the count stopped at 1, the $FF00 trigger
    // off again, end of block (and the size bit) until the status is read.
    EXPECT_EQ(C64Register(), 0x1005);
    EXPECT_EQ(ExpansionRegister(), 0x1234Au);
    EXPECT_EQ(LengthRegister(), 1);
    EXPECT_EQ(Reg(1), (c.command & 0x7F) | 0x10);
    EXPECT_EQ(Reg(0), 0x50);
    EXPECT_EQ(Reg(0), 0x10);
  }
}

TEST_F(ReuTest, VerifyStopsAfterTheFirstDifference) {
  // Five bytes; where they differ decides the count, the end-of-block flag
  // and the one extra compare the controller makes before it stops.
  struct Case {
    const char* name;
    std::vector<int> differing;
    int cycles;
    uint16_t c64After;
    uint16_t length;
    uint8_t status;
  } cases[] = {
      {"none", {}, 5, 0x2005, 1, 0x50},
      {"third", {2}, 4, 0x2003, 2, 0x30},
      {"second to last, last equal", {3}, 5, 0x2004, 1, 0x70},
      {"second to last and last", {3, 4}, 5, 0x2004, 1, 0x30},
      {"last", {4}, 5, 0x2005, 1, 0x70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 5; ++i) machine.ram[0x2000 + i] = reu().Memory()[0x100 + i] = static_cast<uint8_t>(i);
    for (int i : c.differing) reu().Memory()[0x100 + i] = 0xEE;
    Program(0x2000, 0x100, 5);
    EXPECT_EQ(Execute(0x93), c.cycles);
    EXPECT_EQ(C64Register(), c.c64After);
    EXPECT_EQ(LengthRegister(), c.length);
    EXPECT_EQ(Reg(0), c.status);
  }
}

TEST_F(ReuTest, AddressesWrapAtTheTopOfBothMemories) {
  // Length 0 is 64 KB: the whole C64 memory into the unit, $0000/$0001 from
  // the RAM beneath the processor port.
  for (uint32_t i = 2; i < 0x10000; ++i) machine.ram[i] = static_cast<uint8_t>(i * 7);
  machine.ram[0] = 0x5A;
  machine.ram[1] = 0xA5;
  Program(0x0000, 0x30000, 0);
  EXPECT_EQ(Execute(0x90), 0x10000);
  EXPECT_EQ(reu().Memory()[0x30000], 0x5A);
  EXPECT_EQ(reu().Memory()[0x30001], 0xA5);
  EXPECT_EQ(reu().Memory()[0x3C003], static_cast<uint8_t>(0xC003 * 7));
  EXPECT_EQ(C64Register(), 0x0000);
  EXPECT_EQ(ExpansionRegister(), 0x40000u);
  EXPECT_EQ(LengthRegister(), 1);

  // The C64 address wraps from $FFFF to $0000 (RAM beneath the ROM and the
  // port: a transfer to the C64 writes RAM).
  for (int i = 0; i < 4; ++i) reu().Memory()[0x100 + i] = static_cast<uint8_t>(0x40 + i);
  Program(0xFFFE, 0x100, 4);
  Execute(0x91);
  EXPECT_EQ(machine.ram[0xFFFE], 0x40);
  EXPECT_EQ(machine.ram[0xFFFF], 0x41);
  EXPECT_EQ(machine.ram[0x0000], 0x42);
  EXPECT_EQ(machine.ram[0x0001], 0x43);

  struct Case {
    const char* name;
    int size;
    uint32_t start;
    std::vector<uint32_t> indexes;  // where the four bytes land
    uint8_t bankAfter;
  } cases[] = {
      {"512 KB wraps to bank 0", Settings::Reu512K, 0x7FFFE, {0x7FFFE, 0x7FFFF, 0x00000, 0x00001}, 0xF8},
      {"128 KB counts 17 bits, keeps its upper bank bits", Settings::Reu128K, 0x7FFFE,
       {0x1FFFE, 0x1FFFF, 0x00000, 0x00001}, 0xFE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fit(c.size);
    for (int i = 0; i < 4; ++i) machine.ram[0x3000 + i] = static_cast<uint8_t>(0x40 + i);
    Program(0x3000, c.start, 4);
    Execute(0x90);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(reu().Memory()[c.indexes[static_cast<size_t>(i)]], 0x40 + i) << i;
    EXPECT_EQ(Reg(6), c.bankAfter);
  }
}

TEST_F(ReuTest, HalfPopulatedUnitFloatsAboveItsMemory) {
  Fit(Settings::Reu256K);
  machine.ram[0x1000] = 0x00;
  machine.ram[0x1001] = 0x5C;
  Program(0x1000, 0x70000, 1);
  Execute(0x90);  // nowhere: only the bus latch keeps the byte
  Program(0x1001, 0x00000, 1);
  Execute(0x90);  // latch $5C, memory too
  Program(0x1100, 0x70000, 4);
  Execute(0x91);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(machine.ram[0x1100 + i], 0x5C) << i;
  EXPECT_EQ(reu().Memory()[0], 0x5C);
}

TEST_F(ReuTest, FixedAddressesAndAutoload) {
  machine.ram[0x4000] = 0x77;
  Program(0x4000, 0x200, 3, 0xC0);  // both addresses fixed
  Execute(0x90);
  EXPECT_EQ(reu().Memory()[0x200], 0x77);
  EXPECT_EQ(reu().Memory()[0x201], 0x00);  // untouched: odd bytes start clear
  EXPECT_EQ(C64Register(), 0x4000);
  EXPECT_EQ(ExpansionRegister(), 0x200u);

  Program(0x4000, 0x300, 6);
  Execute(0xB0);  // autoload: the registers return to their start values
  EXPECT_EQ(C64Register(), 0x4000);
  EXPECT_EQ(ExpansionRegister(), 0x300u);
  EXPECT_EQ(LengthRegister(), 6);
  EXPECT_EQ(Reg(1), 0x30);
}

TEST_F(ReuTest, WritingOneByteOfARegisterLoadsItsWholeStartValue) {
  // After a block without autoload the counters stand past it; a write to
  // either byte of a register loads its counter from the whole start value,
  // all but the bank (QuickReuTest 3).
  Program(0x1000, 0x1FFFE, 4);
  Execute(0x90);
  ASSERT_EQ(ExpansionRegister(), 0x20002u);
  Set(8, 0x00);
  Set(2, 0x80);
  Set(4, 0x10);
  EXPECT_EQ(LengthRegister(), 4);
  EXPECT_EQ(C64Register(), 0x1080);
  EXPECT_EQ(ExpansionRegister(), 0x2FF10u);
  EXPECT_EQ(Execute(0x90), 4);
}

TEST_F(ReuTest, FF00TriggerTakesTheBusBeforeAReadModifyWriteFinishes) {
  // INC $FF00 writes the old byte, then the new: the first write starts the
  // transfer, and the second goes nowhere (reutiming2's notes on the real
  // unit).
  machine.ram[0x5000] = 0x99;
  Program(0x5000, 0x0, 1);
  Set(1, 0x80);
  machine.RunCycles(20);
  EXPECT_EQ(reu().Memory()[0], 0xFF);  // armed, not started
  const uint8_t romByte = cpu().ReadByte(0xFF00);
  machine.ram[0xC000] = 0xEE;  // INC $FF00
  machine.ram[0xC001] = 0x00;
  machine.ram[0xC002] = 0xFF;
  machine.ram[0xC003] = 0x4C;  // JMP $C003
  machine.ram[0xC004] = 0x03;
  machine.ram[0xC005] = 0xC0;
  cpu().pc = 0xC000;
  cpu().step = 0;
  machine.RunCycles(30);
  EXPECT_EQ(reu().Memory()[0], 0x99);
  EXPECT_EQ(machine.ram[0xFF00], romByte);
  EXPECT_EQ(Reg(1), 0x10);
}

TEST_F(ReuTest, InterruptFollowsTheMaskAndEndsWithTheStatusRead) {
  Program(0x1000, 0x0, 2);
  Set(9, 0xC0);  // on end of block
  Execute(0x90);
  EXPECT_TRUE(cpu().irqFromExpansion);
  EXPECT_EQ(Reg(0), 0xD0);
  EXPECT_FALSE(cpu().irqFromExpansion);

  machine.ram[0x1000] = 1;
  reu().Memory()[0] = 2;
  Program(0x1000, 0x0, 3);
  Set(9, 0xA0);  // on verify errors only
  Execute(0x93);
  EXPECT_TRUE(cpu().irqFromExpansion);
  EXPECT_EQ(Reg(0), 0xB0);
  Set(9, 0x00);
  EXPECT_FALSE(cpu().irqFromExpansion);
}

// A transfer that meets the video chip's DMA. $D030 reads $FF (no register);
// the RAM beneath it holds $42, which is what a read sees in a cycle where BA
// is already low. Bad lines are lines 51, 59, ... (Y scroll 3); sprite 0
// starts on line 100.
class ReuBaTest : public ReuTest {
 protected:
  void SetUp() override {
    ReuTest::SetUp();
    machine.ram[0xD030] = 0x42;
    Io(0xD011, 0x1B);
    Io(0xD001, 100);
    Io(0xD015, 0x00);
  }
  void Io(uint16_t address, uint8_t value) { cpu().WriteByte(address, value); }
  // Runs until the video chip's next cycle is this one.
  void RunTo(int line, int cycle) {
    while (machine.vic->rasterLine != line || machine.vic->cycle != cycle) machine.RunCycles(1);
  }
  // The command written just before the given cycle of the line: the first
  // DMA cycle is that cycle. The bytes the unit holds afterwards.
  std::vector<uint8_t> TransferAt(int line, int cycle, uint8_t command, int length) {
    for (int i = 0; i < length; ++i) reu().Memory()[0x1000 + i] = 0xFF;
    Program(0xD030, 0x1000, static_cast<uint16_t>(length), 0x80);
    RunTo(line, cycle);
    held = Execute(command);
    return std::vector<uint8_t>(reu().Memory() + 0x1000, reu().Memory() + 0x1000 + length);
  }
  static std::vector<size_t> RamBytes(const std::vector<uint8_t>& bytes) {
    std::vector<size_t> at;
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == 0x42) at.push_back(i);
    }
    return at;
  }
  int held = 0;
};

TEST_F(ReuBaTest, TheCycleBaFallsInDecidesWhatTheControllerDoes) {
  struct Case {
    const char* name;
    int line, cycle;
    uint8_t command;
    int length;
    bool sprite0;
    std::vector<size_t> ramBytes;  // bytes that read the RAM beneath $D030
    int held;
  } cases[] = {
      // Cycles 12-54 of a bad line are lost whole.
      {"stash over a bad line", 59, 6, 0x90, 20, false, {}, 20 + 43},
      // A swap's read in the cycle BA falls still takes place, with BA low;
      // its write waits.
      {"swap reading as BA falls", 59, 6, 0x92, 10, false, {3}, 20 + 42},
      // A write due as BA falls is dropped and the byte read again.
      {"swap writing as BA falls", 59, 5, 0x92, 10, false, {}, 1 + 20 + 43},
      // A write to the C64 in that cycle still takes place.
      {"fetch over a bad line", 59, 6, 0x91, 20, false, {}, 20 + 42},
      // Not in the transfer's first cycle.
      {"swap starting as BA falls", 59, 12, 0x92, 2, false, {}, 4 + 43},
      // The last write is not held: the processor waits for BA anyway.
      {"swap ending as BA falls", 59, 6, 0x92, 4, false, {3}, 8},
      // Sprite 0's first DMA line: BA falls late in cycle 55, after the
      // controller sampled it, so that cycle runs (and reads RAM).
      {"stash as sprite 0 starts", 100, 50, 0x90, 10, true, {5}, 10 + 4},
      {"stash in sprite 0's next line", 101, 50, 0x90, 10, true, {}, 10 + 5},
      // The controller meets that late fall in cycle 56, where a write to
      // the C64 still goes ahead; a swap's write waits for BA.
      {"fetch as sprite 0 starts", 100, 50, 0x91, 10, true, {}, 10 + 3},
      {"fetch in sprite 0's next line", 101, 50, 0x91, 10, true, {}, 10 + 4},
      {"swap writing as sprite 0 starts", 100, 51, 0x92, 4, true, {2}, 8 + 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Io(0xD015, c.sprite0 ? 0x01 : 0x00);
    EXPECT_EQ(RamBytes(TransferAt(c.line, c.cycle, c.command, c.length)), c.ramBytes);
    EXPECT_EQ(held, c.held);
  }
}

TEST_F(ReuTest, RegistersReadAsTheControllerDrivesThem) {
  Program(0x1234, 0x56789, 0x9ABC, 0x40);
  Set(1, 0x05);
  Set(9, 0x60);
  const uint8_t expected[11] = {0x00, 0x05, 0x34, 0x12, 0x89, 0x67, 0xFD, 0xBC, 0x9A, 0x7F, 0x7F};
  EXPECT_EQ(Reg(0), 0x50);
  for (int reg = 1; reg < 32; ++reg) {
    const uint8_t want = reg <= 10 ? expected[reg] : 0xFF;
    EXPECT_EQ(Reg(reg), want) << reg;
    // The page repeats the 32 registers.
    EXPECT_EQ(Reg(0xE0 + reg), want) << reg;
  }
  Fit(Settings::ReuNone);
  EXPECT_FALSE(reu().Present());
  EXPECT_EQ(cpu().ReadByte(0xDFA0), 'K');  // the identification area again
}

}  // namespace
}  // namespace kolvo
