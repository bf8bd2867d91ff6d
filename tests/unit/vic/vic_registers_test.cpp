// Register read and write rules, interrupt flags and mask, memory view,
// snapshot record.
#include <random>

#include "vic_test_support.h"

namespace kolvo::test {
namespace {

using VicRegisters = VicTest;

// $11, $12 and $19 are missing from this table because what they return depends on the raster line
// or on pending interrupts; the next two tests cover them.
TEST_F(VicRegisters, ReadBackRules) {
  struct Case {
    int reg;
    uint8_t written;
    uint8_t read;
  };
  // Bits with nothing behind them read as 1: $16 returns the written value ORed with $C0, so $17
  // comes back as $D7. $18 does the same with $01, and $1A and the colour registers with $F0.
  const Case cases[] = {
      {0x00, 0x12, 0x12}, {0x0F, 0x34, 0x34}, {0x10, 0xA5, 0xA5},
      {0x15, 0x81, 0x81}, {0x16, 0x00, 0xC0}, {0x16, 0x17, 0xD7}, {0x17, 0x42, 0x42},
      {0x18, 0x00, 0x01}, {0x18, 0x14, 0x15}, {0x1A, 0x00, 0xF0}, {0x1A, 0xFF, 0xFF},
      {0x1B, 0x3C, 0x3C}, {0x1C, 0x5A, 0x5A}, {0x1D, 0x99, 0x99}, {0x20, 0x01, 0xF1},
      {0x2E, 0x0E, 0xFE}, {0x24, 0xF3, 0xF3},
      // Read-only or unused: writes change nothing.
      {0x13, 0x55, 0x00}, {0x14, 0x55, 0x00}, {0x1E, 0x55, 0x00}, {0x1F, 0x55, 0x00},
      {0x2F, 0x00, 0xFF}, {0x30, 0x00, 0xFF}, {0x3F, 0x00, 0xFF},
  };
  for (const Case& c : cases) {
    Write(c.reg, c.written);
    EXPECT_EQ(vic.ReadRegister(c.reg), c.read) << "register $" << std::hex << c.reg;
  }
}

TEST_F(VicRegisters, XMsbAndRasterBitsCombine) {
  Write(0x04, 0x40);
  // Bit 2 of $10 is the ninth X bit of sprite 2, whose low byte is $04, so $40 becomes $140.
  // Either register may be written first; each must leave the other's part of spriteX alone.
  Write(0x10, 0x04);
  EXPECT_EQ(vic.spriteX[2], 0x140);
  Write(0x04, 0x20);  // the low byte keeps bit 8
  EXPECT_EQ(vic.spriteX[2], 0x120);
  EXPECT_EQ(vic.ReadRegister(0x04), 0x20);
  Write(0x10, 0x00);
  EXPECT_EQ(vic.spriteX[2], 0x020);

  Write(0x11, 0x1B);
  // Line $105 needs nine bits: $12 returns the low eight, $05, and bit 8 shows as bit 7 of $11,
  // turning the written $1B into $9B. Line $42 then comes from the next frame, with that bit clear
  // again.
  RunTo(0x105, 30);
  EXPECT_EQ(vic.ReadRegister(0x11), 0x9B);
  EXPECT_EQ(vic.ReadRegister(0x12), 0x05);
  RunTo(0x42, 30);
  EXPECT_EQ(vic.ReadRegister(0x11), 0x1B);
  EXPECT_EQ(vic.ReadRegister(0x12), 0x42);
}

TEST_F(VicRegisters, InterruptFlagsAndMask) {
  // Setting the field directly skips the chip's own raising of interrupts. $19 returns the flags
  // with bits 4-6 set, and bit 7 only while an enabled source is waiting: $71 here, $F1 once $1A
  // lets it through.
  vic.irqFlags = 0x01;  // a raster match seen while masked
  EXPECT_EQ(vic.ReadRegister(0x19), 0x71);
  EXPECT_FALSE(cpu.irqFromVic);

  // Unmasking a waiting source interrupts at once, stamped with now.
  machine.cycleCounter = 1234;
  Write(0x1A, 0x01);
  EXPECT_TRUE(cpu.irqFromVic);
  EXPECT_EQ(cpu.irqFirstCycle, 1234u);
  EXPECT_EQ(vic.ReadRegister(0x19), 0xF1);

  // Masking it again takes the request and bit 7 away.
  Write(0x1A, 0x00);
  EXPECT_FALSE(cpu.irqFromVic);
  EXPECT_EQ(vic.ReadRegister(0x19), 0x71);

  // With the CIA's request already there, the stamp stays.
  cpu.irqFromCia = true;
  // The counter moves on so that a wrongly renewed stamp would show as 5000.
  machine.cycleCounter = 5000;
  Write(0x1A, 0x01);
  EXPECT_TRUE(cpu.irqFromVic);
  EXPECT_EQ(cpu.irqFirstCycle, 1234u);

  // Writing 1 acknowledges; other enabled sources keep the request.
  vic.irqFlags |= 0x04;
  // Both sources are now waiting and enabled. Acknowledging $01 leaves $04, read as $80 + $70 +
  // $04 = $F4; only when the last enabled flag goes does the request drop.
  Write(0x1A, 0x05);
  Write(0x19, 0x01);
  EXPECT_TRUE(cpu.irqFromVic);
  EXPECT_EQ(vic.ReadRegister(0x19), 0xF4);
  Write(0x19, 0xFF);
  EXPECT_FALSE(cpu.irqFromVic);
  EXPECT_EQ(vic.ReadRegister(0x19), 0x70);
}

TEST_F(VicRegisters, CollisionRegistersClearWhenRead) {
  vic.spriteSpriteCollisions = 0x03;
  vic.spriteBackgroundCollisions = 0x81;
  EXPECT_EQ(vic.PeekRegister(0x1E), 0x03);  // looking changes nothing
  EXPECT_EQ(vic.ReadRegister(0x1E), 0x03);
  EXPECT_EQ(vic.ReadRegister(0x1E), 0x00);
  // Reading $1E must not have cleared this one: each register is cleared by its own read alone.
  EXPECT_EQ(vic.ReadRegister(0x1F), 0x81);
  EXPECT_EQ(vic.ReadRegister(0x1F), 0x00);
}

// Character ROM shows at offsets $1000-$1FFF of banks 0 and 2 only.
TEST_F(VicRegisters, CharacterRomInBanks0And2) {
  for (int i = 0; i < 0x1000; ++i) machine.charRom[i] = 0xFF;  // ROM: solid
  for (int bank = 0; bank < 4; ++bank) {
    const uint16_t base = static_cast<uint16_t>(bank * 0x4000);
    // Bank 2's character area is $9000-$9FFF, so the fill below would overwrite a processor parked
    // at $9F00. $C7F0 lies outside both areas filled for that bank.
    const uint16_t park = bank == 2 ? 0xC7F0 : 0x9F00;
    ParkProcessor(machine, park);
    Fill(base + 0x0400, 1000, 0x01);
    Fill(base + 0x1000, 0x1000, 0x00);  // RAM under the ROM: empty
    std::memset(machine.colorRam.get(), 1, 1024);
    vic.ChangeBank(bank);
    Write(0x18, 0x14);  // matrix $0400, characters $1000
    Write(0x11, 0x1B);
    Write(0x16, 0x08);
    Write(0x21, kBackground);
    DrawFrame();
    const bool rom = bank == 0 || bank == 2;
    // Every cell shows code 1 in colour 1, so a single pixel inside the window tells the sources
    // apart: solid ROM gives 1, empty RAM the background.
    EXPECT_EQ(Pixel(100, 100), rom ? 1 : kBackground) << "bank " << bank;
  }
}

TEST_F(VicRegisters, StateRoundTripThroughTheRecordBytes) {
  BlankTextScreen();
  Write(0x15, 0x0F);
  for (int n = 0; n < 4; ++n) {
    Write(2 * n, static_cast<uint8_t>(40 + 30 * n));
    Write(2 * n + 1, static_cast<uint8_t>(80 + 5 * n));
  }
  Write(0x10, 0x08);
  Write(0x17, 0x02);
  Write(0x1A, 0x05);
  Write(0x12, 0x80);
  Write(0x2A, 0x07);
  vic.ChangeBank(1);
  // Stopping in mid-line, with sprites 0 and 1 (Y 80 and 85) under way, puts working counters in
  // the record as well as registers.
  RunTo(90, 40);
  vic.LatchLightPen();

  VicState state = vic.GetState();
  uint8_t bytes[VicState::kSize];
  state.Encode(bytes);
  VicState decoded;
  decoded.Decode(bytes);

  // A second machine shares nothing with the first, so whatever matches below must have come
  // through the bytes.
  Machine other;
  ParkProcessor(other);
  EXPECT_TRUE(other.vic->SetState(decoded));
  VicState again = other.vic->GetState();
  uint8_t bytesAgain[VicState::kSize];
  again.Encode(bytesAgain);

  // The raster line restarts at 0; everything else comes back as it was.
  bytes[0x11] &= 0x7F;
  bytes[0x12] = 0;
  bytes[74] = 0;
  for (size_t i = 0; i < VicState::kSize; ++i) EXPECT_EQ(bytesAgain[i], bytes[i]) << "byte " << i;
  // These are derived values that SetState has to rebuild: sprite 3 has low byte 40 + 90 = 130
  // ($82) and its bit in $10 set, giving $182.
  EXPECT_EQ(other.vic->spriteX[3], 0x0182);
  EXPECT_EQ(other.vic->bankBase, 0x4000);
  EXPECT_EQ(other.vic->matrixBase, 0x0400);
  EXPECT_EQ(other.vic->spriteColorPixel[3], 7);
}

TEST_F(VicRegisters, RecordLayout) {
  VicState state;
  state.registers[0] = 0x11;
  state.registers[46] = 0x2E;
  state.rasterCompare = 0x0137;
  state.videoCounter = 0x03E7;
  state.rowCounter = 5;
  state.spriteDataCounter[7] = 0x3F;
  state.spriteDataCounterBase[0] = 0x15;
  state.displayState = true;
  state.verticalBorder = true;
  state.bankBase = 0xC000;
  state.spritePointer[7] = 0xCFC0;
  state.cycle = 63;
  state.rasterX = 0x1F4;
  state.lineIndex = 40;
  state.refreshCounter = 0xAB;
  state.lastFetchedByte = 0xCD;
  uint8_t bytes[VicState::kSize];
  // The filler exposes bytes that Encode fails to write: the zeros expected at 102, 103, 110 and
  // 111, for example, would read $77.
  std::memset(bytes, 0x77, sizeof bytes);
  state.Encode(bytes);
  // Values wider than a byte are stored low byte first: rasterX $1F4 is $F4 at 108, $01 at 109,
  // then two zeros. Moving a field would make existing records decode wrongly.
  const std::pair<int, uint8_t> expected[] = {
      {0, 0x11},   {46, 0x2E},  {47, 0},    {48, 0x37},  {49, 0x01},  {50, 0xE7}, {51, 0x03},
      {54, 5},     {64, 0x3F},  {65, 0x15}, {73, 1},     {78, 0x00},  {79, 0xC0}, {100, 0xC0},
      {101, 0xCF}, {102, 0},    {103, 0},   {104, 63},   {105, 0},    {107, 0},   {108, 0xF4},
      {109, 0x01}, {110, 0},    {111, 0},   {112, 40},   {116, 0xAB}, {117, 0xCD}, {118, 1},
      {119, 0},
  };
  for (const auto& [offset, value] : expected) EXPECT_EQ(bytes[offset], value) << "offset " << offset;
  VicState decoded;
  decoded.Decode(bytes);
  EXPECT_EQ(decoded.spritePointer[7], 0xCFC0);
  EXPECT_EQ(decoded.cycle, 63u);
  EXPECT_TRUE(decoded.verticalBorder);
}

TEST_F(VicRegisters, OutOfRangeRecordValuesAreClampedAndReported) {
  VicState state = vic.GetState();
  state.cycle = 0;
  // A false result does not mean the state was refused: the value is pulled to the nearest limit,
  // 1 or 63 for the cycle and 40 for the line index, and is in force afterwards.
  EXPECT_FALSE(vic.SetState(state));
  EXPECT_EQ(vic.cycle, 1);
  state.cycle = 100000;
  EXPECT_FALSE(vic.SetState(state));
  EXPECT_EQ(vic.cycle, 63);
  state.cycle = 30;
  state.lineIndex = 0xFFFFFFFF;
  EXPECT_FALSE(vic.SetState(state));
  EXPECT_EQ(vic.lineIndex, 40);
  state.lineIndex = 40;
  state.spritePointer[0] = 0xFFFF;
  state.rowCounter = 0xFF;
  state.videoCounter = 0xFFFF;
  state.bankBase = 0xFFFF;
  // These fields are cut to their width without being reported, so the result is true: $FFFF
  // becomes $3FFF as a sprite address, $3FF as the video counter and $C000 as the bank base, and
  // $FF becomes 7 as the row counter.
  EXPECT_TRUE(vic.SetState(state));
  EXPECT_EQ(vic.spriteDataBase[0], 0x3FFF);
  EXPECT_EQ(vic.rowCounter, 7);
  EXPECT_EQ(vic.videoCounter, 0x3FF);
  EXPECT_EQ(vic.bankBase, 0xC000);
}

// Whatever a snapshot holds, the chip keeps running inside its memory
// (the sanitizer build checks every access).
TEST_F(VicRegisters, ArbitraryRecordsRunSafely) {
  // The fixed seed repeats the same records on every run, so a failing round can be reproduced.
  std::mt19937 random(1541);
  BlankTextScreen();
  for (int round = 0; round < 40; ++round) {
    uint8_t bytes[VicState::kSize];
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
    VicState state;
    state.Decode(bytes);
    // The result is ignored because random cycles and line indexes are mostly out of range; what
    // counts is that the cycle is back within 1-63 before the chip runs on.
    vic.SetState(state);
    EXPECT_GE(vic.cycle, 1);
    EXPECT_LE(vic.cycle, 63);
    // A quarter of a frame plus 0-99 cycles lets each record take effect over many lines and has
    // the next one arrive at a varying point.
    machine.RunCycles(VicChip::kCyclesPerFrame / 4 + static_cast<int>(random() % 100));
  }
}

}  // namespace
}  // namespace kolvo::test
