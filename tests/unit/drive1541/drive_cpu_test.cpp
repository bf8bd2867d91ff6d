#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "cia/cia.h"
#include "cpu/main_cpu.h"
#include "drive1541/drive_cpu.h"
#include "machine/machine.h"
#include "roms/firmware.h"
#include "settings/settings.h"

namespace kolvo {
namespace {

// A machine with the processor-level drive on and no disk, run until the
// drive's DOS sleeps in its idle loop. The tests reach the drive's bus as
// its processor does.
class DriveCpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CurrentSettings = Settings();
    CurrentSettings.Emul1541Proc = true;
    RomImages roms;
    std::string error;
    ASSERT_TRUE(FindRomImages("", roms, error)) << error;
    machine = std::make_unique<Machine>();
    LoadRomImages(*machine, roms);
    machine->PrepareRun();
    machine->RunCycles(Machine::kCyclesPerSecond / 2);
    for (int cycle = 0; cycle < 20000 && !drive().idle; ++cycle) machine->RunCycles(1);
    ASSERT_TRUE(drive().idle);
  }
  void TearDown() override { CurrentSettings = Settings(); }

  DriveCpu& drive() { return *machine->driveCpu; }
  // The C64 writes $DD00 (ATN out is bit 3, CLK 4, DATA 5; 1 pulls the line).
  void C64Lines(uint8_t value) { machine->cia2->WriteRegister(0, value); }
  uint8_t C64Reads() { return machine->cia2->ReadRegister(0); }

  std::unique_ptr<Machine> machine;
};

TEST_F(DriveCpuTest, SerialBusLinesBetweenTheC64AndTheDrive) {
  C64Lines(0x00);
  drive().Reset();
  EXPECT_EQ(drive().driveBusLines, 0xC0);
  EXPECT_EQ(drive().Read(0x1800) & 0x60, 0) << "device 8";

  // As the DOS sets it up: DATA out, CLK out and the ATN acknowledge on
  // port B, an interrupt on the rising edge of CA1.
  drive().Write(0x180C, 0x01);
  drive().Write(0x180E, 0x82);
  drive().Write(0x1802, 0x1A);
  drive().Write(0x1800, 0x00);
  EXPECT_EQ(drive().driveBusLines, 0xC0);
  EXPECT_EQ(C64Reads() & 0xC0, 0xC0);

  drive().Write(0x1800, 0x02);  // DATA out
  EXPECT_EQ(C64Reads() & 0xC0, 0x40) << "the C64 sees DATA low";
  drive().Write(0x1800, 0x08);  // CLK out
  EXPECT_EQ(C64Reads() & 0xC0, 0x80) << "the C64 sees CLK low";
  drive().Write(0x1800, 0x00);

  C64Lines(0x10);  // the C64 pulls CLK
  EXPECT_EQ(drive().Read(0x1800) & 0x85, 0x04);
  C64Lines(0x20);  // and DATA
  EXPECT_EQ(drive().Read(0x1800) & 0x85, 0x01);

  // ATN: the hardware acknowledge pulls DATA at once while PB4 disagrees
  // with the ATN input, and CA1 raises the drive's interrupt.
  C64Lines(0x08);
  EXPECT_EQ(drive().driveBusLines & 0x80, 0);
  EXPECT_EQ(C64Reads() & 0x80, 0x00);
  EXPECT_EQ(drive().Read(0x1800) & 0x80, 0x80) << "ATN in";
  EXPECT_EQ(drive().Read(0x180D) & 0x82, 0x82);
  EXPECT_FALSE(drive().idle) << "ATN wakes the drive";
  drive().Write(0x1800, 0x10);  // acknowledged by PB4
  EXPECT_EQ(drive().driveBusLines & 0x80, 0x80);
  C64Lines(0x00);
  EXPECT_EQ(drive().driveBusLines & 0x80, 0) << "ATN gone, PB4 still set";
}

TEST_F(DriveCpuTest, MemoryMap) {
  drive().ram[0x0123] = 0x5A;
  drive().Write(0x0456, 0xA5);
  EXPECT_EQ(drive().Read(0x0123), 0x5A);
  // A13 and A14 are not decoded; A15 selects the ROM.
  EXPECT_EQ(drive().Read(0x2123), 0x5A);
  EXPECT_EQ(drive().Read(0x6456), 0xA5);
  EXPECT_EQ(drive().Read(0x8000), drive().rom[0]);
  EXPECT_EQ(drive().Read(0xFFFC), drive().rom[0x3FFC]);
  drive().Write(0xC000, static_cast<uint8_t>(~drive().rom[0]));
  EXPECT_EQ(drive().Read(0xC000), drive().rom[0]) << "ROM ignores writes";
  // VIA registers repeat every 16 bytes up to the next chip.
  drive().Write(0x1806, 0x12);
  EXPECT_EQ(drive().Read(0x1BF6), 0x12);
  // Nothing answers at $0800-$17FF: a read sees the last byte on the bus.
  drive().Read(0x0123);
  EXPECT_EQ(drive().Read(0x0800), 0x5A);
  drive().Write(0x0100, 0x77);
  EXPECT_EQ(drive().Read(0x1234), 0x77);
  EXPECT_EQ(drive().PeekByte(0x1234), 0x77);
}

TEST_F(DriveCpuTest, StepperPhasesMoveTheHead) {
  struct Case {
    int startHalfTrack;
    std::vector<uint8_t> phases;  // written in turn to PB0-1
    int endHalfTrack;
  };
  // Half-track 36 (track 18) is held by phase 2, track 1 by phase 0.
  const Case cases[] = {
      {36, {3, 0, 1}, 39},           // three steps in
      {36, {1, 0, 3}, 33},           // three steps out
      {36, {0}, 36},                 // the opposite phase moves nothing
      {36, {3, 3, 3}, 37},           // a phase held stays held
      {2, {3, 0}, 2},                // against the stop, then back: track 1 still
      {2, {3, 2, 1, 0, 3, 2, 1}, 3}, // a bump rattles at the stop
      {84, {3}, 84},                 // the inner stop holds too
  };
  for (const Case& test : cases) {
    GcrSurface& surface = *machine->gcrSurface;
    while (surface.HalfTrack() < test.startHalfTrack) surface.StepHeadIn();
    while (surface.HalfTrack() > test.startHalfTrack) surface.StepHeadOut();
    drive().Write(0x1C02, 0x6F);
    drive().Write(0x1C00, static_cast<uint8_t>(surface.StepperPhase()));
    for (uint8_t phase : test.phases) drive().Write(0x1C00, phase);
    EXPECT_EQ(surface.HalfTrack(), test.endHalfTrack) << "from " << test.startHalfTrack;
  }
}

TEST_F(DriveCpuTest, PortBSensesSyncAndPortAReadsTheDisk) {
  // A blank disk has no sync mark: each look at port B moves the disk on.
  drive().Write(0x1C02, 0x6F);
  const int start = machine->gcrSurface->HeadOffset();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(drive().Read(0x1C00) & 0x80, 0x80);
  EXPECT_EQ(machine->gcrSurface->HeadOffset(), start + 5);
  EXPECT_EQ(drive().Read(0x1C01), 0x55);
  EXPECT_EQ(machine->gcrSurface->HeadOffset(), start + 6);
  // With no disk the sensor is uncovered: not write protected, bit 4 high.
  EXPECT_EQ(drive().Read(0x1C00) & 0x10, 0x10);
}

// The DOS's timer interrupt wakes the sleeping drive in the very cycle its
// timer 1 underflows: the counter, brought up to date, reads $FFFF then.
TEST_F(DriveCpuTest, SleepingDriveWakesAtItsTimerUnderflow) {
  const uint32_t period = drive().GetState().via2.timer1Latch + 2u;
  int wakes = 0;
  bool wasIdle = true;
  for (uint32_t cycle = 0; cycle < 3 * period; ++cycle) {
    machine->RunCycles(1);
    if (wasIdle && !drive().idle) {
      ++wakes;
      EXPECT_EQ(drive().via2.PeekRegister(4), 0xFF);
      EXPECT_EQ(drive().via2.PeekRegister(5), 0xFF);
      EXPECT_EQ(drive().via2.PeekRegister(13) & 0xC0, 0xC0);
    }
    wasIdle = drive().idle;
  }
  EXPECT_EQ(wakes, 3);
}

TEST_F(DriveCpuTest, IllegalTrapResetsTheWholeMachine) {
  // $F2 $03 in ROM: no such trap.
  uint8_t* rom = machine->driveRom.get();
  rom[0x3000] = 0xF2;
  rom[0x3001] = 0x03;
  drive().pc = 0xF000;
  drive().idle = false;
  drive().nextCycle = machine->cycleCounter;
  machine->cpu->pc = 0x1234;
  machine->RunCycles(2);
  EXPECT_EQ(drive().pc, static_cast<uint16_t>(rom[0x3FFC] | rom[0x3FFD] << 8));
  EXPECT_TRUE(machine->cpu->resetRequest);
}

TEST_F(DriveCpuTest, StateRecordRoundTrip) {
  machine->RunCycles(12345);
  const DriveCpuState state = drive().GetState();
  DriveCpuState changed = state;
  changed.a = static_cast<uint8_t>(state.a + 1);
  changed.via1.timer2Latch = 0x1234;
  changed.via2.ier = 0x00;
  drive().SetState(changed);
  EXPECT_EQ(drive().GetState().a, changed.a);
  EXPECT_EQ(drive().GetState().via1.timer2Latch, 0x1234);
  drive().SetState(state);
  EXPECT_EQ(drive().GetState(), state);
}

}  // namespace
}  // namespace kolvo
