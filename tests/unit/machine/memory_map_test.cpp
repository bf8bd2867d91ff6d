/*
 * Checks the C64 address space as the processor sees it: the port at $0000/$0001 chooses between
 * RAM, ROM and I/O, and unassigned I/O gives the byte the video chip fetched last. The fixture
 * fills ROMs and RAM with different constants, so the value read tells which memory answered.
 * Apart from the expansion transfer, the fixture's tests run no cycles, so the chips stand still
 * between accesses. The later tests build their own Machine and check power-on RAM, ROM patches,
 * the paused loop and the work done at the end of a frame.
 */
#include "machine/memory_map.h"

#include <gtest/gtest.h>

#include "settings/settings.h"

namespace kolvo {
namespace {

class MemoryMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The marks are $B0 for BASIC, $E0 for KERNAL, $C0 for the character ROM and $33 for RAM from
    // $A000 up. Reset comes last, so the processor starts with the memories already filled.
    for (uint32_t i = 0; i < Machine::kBasicRomSize; ++i) machine.basicRom[i] = 0xB0;
    for (uint32_t i = 0; i < Machine::kKernalRomSize; ++i) machine.kernalRom[i] = 0xE0;
    for (uint32_t i = 0; i < Machine::kCharRomSize; ++i) machine.charRom[i] = 0xC0;
    for (uint32_t address = 0xA000; address < 0x10000; ++address) machine.ram[address] = 0x33;
    cpu().Reset();
  }
  MainCpu& cpu() { return *machine.cpu; }

  Machine machine;
};

TEST_F(MemoryMapTest, ResetSelectsBasicIoKernalAndPortReads17) {
  EXPECT_EQ(cpu().ReadByte(0x0000), 0x00);
  EXPECT_EQ(cpu().ReadByte(0x0001), 0x17);
  EXPECT_EQ(cpu().ReadByte(0xA000), 0xB0);
  EXPECT_EQ(cpu().ReadByte(0xE123), 0xE0);
  EXPECT_EQ(cpu().ReadByte(0xC000), 0x33);
  EXPECT_TRUE(cpu().ioVisible);
}

TEST_F(MemoryMapTest, BankingFollowsTheThreePortLines) {
  // lines (CHAREN HIRAM LORAM) -> what $A000, $D000 (read) and $E000 show.
  struct Row {
    uint8_t lines;
    uint8_t basic, io, kernal;  // 'R' RAM, 'B' BASIC, 'C' char ROM, 'I' I/O, 'K' KERNAL
  };
  const Row rows[] = {
      {0, 'R', 'R', 'R'}, {1, 'R', 'C', 'R'}, {2, 'R', 'C', 'K'}, {3, 'B', 'C', 'K'},
      {4, 'R', 'R', 'R'}, {5, 'R', 'I', 'R'}, {6, 'R', 'I', 'K'}, {7, 'B', 'I', 'K'},
  };
  // Direction $07 makes only the three banking lines outputs, so the row number is exactly the
  // level on them. Row 5 (binary 101) has CHAREN and LORAM high and HIRAM low: I/O shows at $D000,
  // but BASIC and KERNAL give way to RAM.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lines);
    cpu().WriteByte(0x0000, 0x07);
    cpu().WriteByte(0x0001, row.lines);
    EXPECT_EQ(cpu().basicVisible, row.basic == 'B');
    EXPECT_EQ(cpu().ioVisible, row.io == 'I');
    EXPECT_EQ(cpu().charVisible, row.io == 'C');
    EXPECT_EQ(cpu().kernalVisible, row.kernal == 'K');
    // Only the character ROM and RAM have a known byte at $D000. In the I/O rows a chip register
    // answers there, so those rows rely on the flags alone.
    if (row.io == 'C') {
      EXPECT_EQ(cpu().ReadByte(0xD000), 0xC0);
    }
    if (row.io == 'R') {
      EXPECT_EQ(cpu().ReadByte(0xD000), machine.ram[0xD000]);
    }
  }
}

TEST_F(MemoryMapTest, InputLinesReadOneAndOutputsRememberTheirLevel) {
  // $2F makes lines 0-3 and 5 outputs; writing $30 drives 0-2 low.
  cpu().WriteByte(0x0000, 0x2F);
  cpu().WriteByte(0x0001, 0x30);
  EXPECT_FALSE(cpu().ioVisible);
  EXPECT_FALSE(cpu().basicVisible);
  EXPECT_FALSE(cpu().kernalVisible);
  // $34 raises CHAREN while HIRAM and LORAM stay low. CHAREN has no effect then, so neither I/O
  // nor the character ROM appears, as in row 4 of the banking table.
  cpu().WriteByte(0x0001, 0x34);
  EXPECT_FALSE(cpu().ioVisible);
  EXPECT_FALSE(cpu().charVisible);
  // Bit 3 was driven low; as an input it keeps reading low. Bit 5 reads 0 as
  // an input.
  cpu().WriteByte(0x0001, 0x37);
  cpu().WriteByte(0x0000, 0x00);
  EXPECT_EQ(cpu().ReadByte(0x0001), 0x17);
  // Bit 3 is made an output and driven high before it becomes an input again. It keeps that level,
  // so the read changes from $17 to $17 + $08 = $1F.
  cpu().WriteByte(0x0000, 0x08);
  cpu().WriteByte(0x0001, 0x08);
  cpu().WriteByte(0x0000, 0x00);
  EXPECT_EQ(cpu().ReadByte(0x0001), 0x1F);
}

// The processor keeps the written value in its own port register. The RAM cell beneath receives
// whatever the video chip left on the bus, here $5A and not $37.
TEST_F(MemoryMapTest, WritesToThePortStoreTheVideoBusByteInRam) {
  machine.vic->lastFetchedByte = 0x5A;
  cpu().WriteByte(0x0001, 0x37);
  EXPECT_EQ(machine.ram[0x0001], 0x5A);
  EXPECT_EQ(cpu().portData, 0x37);
}

// Colour RAM is four bits wide: writing $FE stores $0E. A read joins that nybble with the upper
// half of the bus byte, $A0 | $0E = $AE.
TEST_F(MemoryMapTest, ColourRamKeepsTheLowNybbleAndReadsTheOpenBusAbove) {
  machine.vic->lastFetchedByte = 0xA0;
  cpu().WriteByte(0xD800, 0xFE);
  EXPECT_EQ(machine.colorRam[0], 0x0E);
  EXPECT_EQ(cpu().ReadByte(0xD800), 0xAE);
}

TEST_F(MemoryMapTest, WritesUnderTheCharacterRomReachRam) {
  cpu().WriteByte(0x0000, 0x2F);
  cpu().WriteByte(0x0001, 0x33);  // character ROM visible
  cpu().WriteByte(0xD123, 0x42);
  EXPECT_EQ(cpu().ReadByte(0xD123), 0xC0);
  // $30 drives all three banking lines low, so $D123 now shows RAM and reveals where the earlier
  // write went.
  cpu().WriteByte(0x0001, 0x30);
  EXPECT_EQ(cpu().ReadByte(0xD123), 0x42);
}

TEST_F(MemoryMapTest, IdentificationAreaAndToggle) {
  EXPECT_EQ(cpu().ReadByte(0xDFA0), 'K');
  EXPECT_EQ(cpu().ReadByte(0xDFA5), 0x0D);
  EXPECT_EQ(cpu().ReadByte(0xDFC2), 'D');   // last letter of the text
  EXPECT_EQ(cpu().ReadByte(0xDFC3), 0x00);
  EXPECT_EQ(cpu().ReadByte(0xDFFC), 0x20);
  EXPECT_EQ(cpu().ReadByte(0xDFFD), 0x04);
  EXPECT_EQ(cpu().ReadByte(0xDFFE), 0x4B);
  // $DFFF changes between $AA and $55 on reads, so these two lines must stay in this order, and an
  // extra read between them would swap the expected values.
  EXPECT_EQ(cpu().ReadByte(0xDFFF), 0xAA);
  EXPECT_EQ(cpu().ReadByte(0xDFFF), 0x55);
  cpu().Reset();
  EXPECT_EQ(cpu().ReadByte(0xDFFF), 0xAA);  // the toggle survives a reset
}

// The addresses lie on both I/O expansion pages, and $DF9F is the last one before the
// identification area at $DFA0.
TEST_F(MemoryMapTest, UnassignedIoReadsTheOpenBus) {
  machine.vic->lastFetchedByte = 0x77;
  EXPECT_EQ(cpu().ReadByte(0xDE00), 0x77);
  EXPECT_EQ(cpu().ReadByte(0xDF10), 0x77);
  EXPECT_EQ(cpu().ReadByte(0xDF9F), 0x77);
}

TEST_F(MemoryMapTest, FF00WritesReachRamAndStartAnArmedTransfer) {
  // The change is made on a copy and given to the unit alone, so CurrentSettings stays as it was
  // for later tests.
  Settings settings = CurrentSettings;
  settings.REUSize = Settings::Reu128K;
  machine.reu->ApplySettings(settings);
  machine.ram[0x1000] = 0x99;
  cpu().WriteByte(0xDF02, 0x00);  // C64 address $1000
  cpu().WriteByte(0xDF03, 0x10);
  cpu().WriteByte(0xDF07, 0x01);  // one byte
  cpu().WriteByte(0xDF01, 0x80);  // execute on the $FF00 write
  // Taken after arming and before the trigger, so the next comparison shows that the $FF00 write
  // itself moves nothing yet.
  const uint8_t before = machine.reu->Memory()[0];
  cpu().WriteByte(0xFF00, 0x12);
  EXPECT_EQ(machine.ram[0xFF00], 0x12);
  EXPECT_EQ(machine.reu->Memory()[0], before);  // the transfer starts with the next cycle
  machine.RunCycles(2);
  EXPECT_EQ(machine.reu->Memory()[0], 0x99);
}

// A peek shows what a read would return and changes nothing: reading
// afterwards finds the same value, even where the read then clears it (the
// CIAs' ICR, the collision registers, the expansion unit's status, $DFFF,
// the sound chip's data bus).
TEST_F(MemoryMapTest, PeeksShowWhatAReadWouldWithoutItsEffects) {
  Settings settings = CurrentSettings;
  settings.REUSize = Settings::Reu128K;
  machine.reu->ApplySettings(settings);
  machine.cia1->WriteRegister(12, 0x5A);  // flags the serial interrupt
  // Writing $88 to register 13 sets mask bit 3, the serial port's, before the data register is
  // written. CIA 2 thus has its serial interrupt enabled, while CIA 1 gets no mask write here.
  machine.cia2->WriteRegister(13, 0x88);
  machine.cia2->WriteRegister(12, 0xA5);
  machine.vic->spriteSpriteCollisions = 0x03;
  machine.vic->spriteBackgroundCollisions = 0x0C;
  machine.sid->WriteRegister(0x05, 0x21);
  // The three values show BASIC, I/O and KERNAL ($37), then the character ROM ($33), then RAM
  // throughout ($30). $37 comes first, so the registers that a read clears are met while their
  // flags are still set.
  for (const uint8_t lines : {0x37, 0x33, 0x30}) {
    SCOPED_TRACE(testing::Message() << "$01 = " << std::hex << int{lines});
    cpu().WriteByte(0x0000, 0x2F);
    cpu().WriteByte(0x0001, lines);
    // The counter is 32 bits wide because a 16-bit one would wrap from $FFFF to 0 and never end
    // the loop.
    for (uint32_t address = 0; address < 0x10000; ++address) {
      const auto at = static_cast<uint16_t>(address);
      const uint8_t peeked = cpu().PeekByte(at);
      // The two peeks must come before the read: a peek that cleared something would differ from
      // the next, and a read that came first would destroy the value to compare.
      ASSERT_EQ(cpu().PeekByte(at), peeked) << std::hex << address;
      ASSERT_EQ(cpu().ReadByte(at), peeked) << std::hex << address;
    }
  }
}

// The darkstarbbstest and typicaltest programs accept it; trap16 and trap17
// loaded from disk need the inverted 16 KB banks.
TEST(Machine, PowerOnPattern) {
  Machine machine;
  const uint8_t eight[8] = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  for (uint32_t address = 0; address < Machine::kRamSize; ++address) {
    // Odd 16 KB banks hold the pattern inverted. Address $0002 takes eight[2] = $FF unchanged,
    // while $4002 lies in bank 1 and gives $FF ^ $FF = $00.
    const uint8_t inverted = (address / 0x4000) % 2 ? 0xFF : 0x00;
    ASSERT_EQ(machine.ram[address], eight[address % 8] ^ inverted) << std::hex << address;
  }
  for (uint32_t i = 0; i < Machine::kColorRamSize; ++i) ASSERT_LT(machine.colorRam[i], 16);
}

TEST(Machine, PatchesFollowTheDriveMode) {
  Machine machine;
  // The test sets just these three ROM bytes itself. PrepareRun then lays the patches over them,
  // and ApplySettings must bring the unpatched values back.
  machine.kernalRom[0xED40 - 0xE000] = 0x78;
  machine.kernalRom[0xFD84 - 0xE000] = 0xD0;
  machine.kernalRom[0xFD85 - 0xE000] = 0xE8;
  machine.PrepareRun();
  // Turns a processor address into a ROM index, $ED40 becoming $0D40. It reads the array at the
  // time of the call, so the same lambda serves before and after ApplySettings. Addresses below
  // $E000 are not valid here.
  auto kernal = [&](uint16_t address) { return machine.kernalRom[address - 0xE000]; };
  EXPECT_EQ(kernal(0xED40), 0xF2);
  EXPECT_EQ(kernal(0xED41), 0x00);
  EXPECT_EQ(kernal(0xEE03), 0xF2);
  EXPECT_EQ(kernal(0xEE04), 0x07);
  EXPECT_EQ(kernal(0xF4F3), 0xF2);  // LOAD's byte loop
  EXPECT_EQ(kernal(0xF4F4), 0x08);
  EXPECT_EQ(kernal(0xFD84), 0xA0);

  // One call changes both settings: the trap bytes $F2 and their numbers give way to ordinary
  // code, and $FD84/$FD85 return to $D0 $E8. The drive ROM, indexed from $C000, is checked for its
  // own patches afterwards.
  Settings next = CurrentSettings;
  next.Emul1541Proc = true;
  next.FastReset = false;
  machine.ApplySettings(next);
  EXPECT_EQ(kernal(0xED40), 0x78);
  EXPECT_EQ(kernal(0xED41), 0x20);
  EXPECT_EQ(kernal(0xEDBE), 0xAD);
  EXPECT_EQ(kernal(0xEE03), 0x20);
  EXPECT_EQ(kernal(0xEE04), 0xBE);
  EXPECT_EQ(kernal(0xF4F3), 0xA9);
  EXPECT_EQ(kernal(0xF4F4), 0xFD);
  EXPECT_EQ(kernal(0xFD84), 0xD0);
  EXPECT_EQ(kernal(0xFD85), 0xE8);

  auto dos = [&](uint16_t address) { return machine.driveRom[address - 0xC000]; };
  EXPECT_EQ(dos(0xEC9B), 0xF2);
  EXPECT_EQ(dos(0xF594), 0x20);
  EXPECT_EQ(dos(0xF598), 0x01);
  EXPECT_EQ(dos(0xFB0C), 0xF2);
  EXPECT_EQ(dos(0xEAE4), 0xEA);
}

TEST(Machine, PausedLoopAdvancesNothing) {
  // A paused pass runs only the front end; the quit flag ends the loop.
  struct CountingFrontEnd : FrontEnd {
    using FrontEnd::FrontEnd;
    void FrontEndStep() override {
      // The third step asks the loop to quit. Pausing does not end EmulationLoop, so without this
      // the test would hang.
      if (++steps == 3) machine.quitRequested = true;
    }
    int steps = 0;
  };
  // The factory receives the machine under construction and supplies its front end, which is why
  // the static_cast below is valid.
  Machine paused([](Machine& owner) { return std::make_unique<CountingFrontEnd>(owner); });
  paused.Pause();
  paused.EmulationLoop();
  EXPECT_EQ(paused.cycleCounter, 0u);
  EXPECT_EQ(paused.totalCycles, 0u);
  EXPECT_EQ(static_cast<CountingFrontEnd&>(*paused.frontEnd).steps, 3);
}

TEST(Machine, OnFrameEndTypesOneCharacterWhenTheBufferIsEmpty) {
  Machine machine;
  machine.frontEnd->typeQueue.TypeString("RUN\r");
  // $C6 is the KERNAL's count of waiting keys and $0277 the start of its keyboard buffer. Setting
  // the count to 0 stands for the KERNAL having taken the key; only then may the next character be
  // typed.
  machine.ram[0xC6] = 0;
  machine.OnFrameEnd(false);
  EXPECT_EQ(machine.ram[0x0277], 'R');
  EXPECT_EQ(machine.ram[0xC6], 1);
  machine.OnFrameEnd(false);  // the KERNAL has not taken it yet
  EXPECT_EQ(machine.ram[0x0277], 'R');
  machine.ram[0xC6] = 0;
  machine.OnFrameEnd(false);
  EXPECT_EQ(machine.ram[0x0277], 'U');
}

TEST(Machine, JoystickGoesToTheChosenPort) {
  struct JoystickFrontEnd : FrontEnd {
    using FrontEnd::FrontEnd;
    // Joystick lines are active low: $FB has only bit 2 clear, which is left.
    uint8_t ReadJoystick() override { return 0xFB; }
  };
  Machine machine([](Machine& owner) { return std::make_unique<JoystickFrontEnd>(owner); });
  machine.OnFrameEnd(false);
  EXPECT_EQ(machine.cia1->Joystick2Bits, 0xFB);
  EXPECT_EQ(machine.cia1->Joystick1Bits, 0xFF);
  // Port 0 selects Joystick1Bits, whereas the default went to Joystick2Bits. The port left behind
  // must return to $FF, or its last direction would stay pressed.
  machine.frontEnd->joystickPort = 0;
  machine.OnFrameEnd(false);
  EXPECT_EQ(machine.cia1->Joystick1Bits, 0xFB);
  EXPECT_EQ(machine.cia1->Joystick2Bits, 0xFF);
}

}  // namespace
}  // namespace kolvo
