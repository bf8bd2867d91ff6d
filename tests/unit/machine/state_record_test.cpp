// Byte layouts of the snapshot records: each record's one field list puts
// every field at its offset, little-endian, pads as 0, and reads it back.
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cia/cia.h"
#include "cpu/main_cpu.h"
#include "drive1541/drive_state.h"
#include "machine/state_record.h"
#include "sid/sid_chip.h"

namespace kolvo {
namespace {

using Offsets = std::vector<std::pair<size_t, uint8_t>>;

template <class Record>
void ExpectLayout(const Record& record, const Offsets& expected) {
  uint8_t bytes[Record::kSize];
  // The filler shows up any byte that EncodeState fails to write: a pad must come out as 0, not
  // $77. Offsets missing from the expected list are covered only by the round trip below.
  std::memset(bytes, 0x77, sizeof bytes);
  EncodeState(record, bytes);
  for (const auto& [offset, value] : expected) EXPECT_EQ(bytes[offset], value) << "offset " << offset;
  // Read back and written again, the bytes are the same.
  uint8_t again[Record::kSize];
  EncodeState(DecodeState<Record>(bytes), again);
  EXPECT_EQ(std::memcmp(bytes, again, sizeof bytes), 0);
}

TEST(StateRecord, CpuStateLayout) {
  CpuState state;
  state.a = 0x01;
  state.x = 0x02;
  state.y = 0x03;
  state.p = 0x24;
  state.portDirection = 0x2F;
  state.portData = 0x37;
  state.pc = 0xE5CD;
  state.stackAddress = 0x01F3;
  state.irqFromCia = true;
  state.nmiLineActive = true;
  state.idToggle = 0xAA;
  state.atInstructionBoundary = true;
  // The 16-bit values show the byte order: pc $E5CD gives $CD at 6 and $E5 at 7. Bytes 11 and 14
  // are the two interrupt flags set above, and byte 17 is the pad.
  ExpectLayout(state, {{0, 0x01}, {1, 0x02}, {2, 0x03}, {3, 0x24}, {4, 0x2F}, {5, 0x37}, {6, 0xCD}, {7, 0xE5},
                       {8, 0xF3}, {9, 0x01}, {10, 0}, {11, 1}, {12, 0}, {13, 0}, {14, 1}, {15, 0xAA}, {16, 1},
                       {17, 0}});
}

TEST(StateRecord, CiaStateLayout) {
  CiaState state;
  // Many values are $10 plus their offset, so a misplaced byte is easy to trace: timerA $1514 puts
  // $14 at 4 and $15 at 5, and latchA $2120 puts $20 at 16.
  state.pra = 0x10;
  state.ddra = 0x11;
  state.prb = 0x12;
  state.ddrb = 0x13;
  state.timerA = 0x1514;
  state.timerB = 0x1716;
  state.tod[0] = 0x09;
  state.tod[3] = 0x92;
  state.sdr = 0x1C;
  state.icr = 0x81;
  state.cra = 0x11;
  state.crb = 0x41;
  state.latchA = 0x2120;
  state.latchB = 0x2322;
  state.alarm[0] = 0x05;
  state.alarm[3] = 0x12;
  state.interruptMask = 0x1F;
  ExpectLayout(state, {{0, 0x10}, {1, 0x11}, {2, 0x12}, {3, 0x13}, {4, 0x14}, {5, 0x15}, {6, 0x16}, {7, 0x17},
                       {8, 0x09}, {11, 0x92}, {12, 0x1C}, {13, 0x81}, {14, 0x11}, {15, 0x41}, {16, 0x20},
                       {17, 0x21}, {18, 0x22}, {19, 0x23}, {20, 0x05}, {23, 0x12}, {24, 0x1F}, {25, 0}});
}

TEST(StateRecord, SidStateLayout) {
  SidState state;
  state.registers[0] = 0x34;
  state.registers[24] = 0x1F;
  // Bytes 25 and 26 are not set here, so $FF is what a fresh SidState holds for them.
  ExpectLayout(state, {{0, 0x34}, {24, 0x1F}, {25, 0xFF}, {26, 0xFF}, {27, 0}, {28, 0}});
}

TEST(StateRecord, DriveRecordsLayout) {
  DriveCpuState drive;
  drive.a = 0x01;
  drive.p = 0x20;
  drive.pc = 0xEBFF;
  drive.stackAddress = 0x0140;
  drive.irqRequest[1] = true;
  drive.idle = true;
  drive.via1.portAOutput = 0x5A;
  drive.via1.timer1Counter = 0x1234;
  drive.via1.ier = 0x82;
  drive.via2.portAOutput = 0xA5;
  drive.via2.portBDirection = 0x6F;
  drive.via2.timer1Counter = 0x4321;
  drive.via2.ier = 0x90;
  // The first VIA record starts at 14 and the second at 31, right after via1.ier at 30. Since 31
  // is odd, byte 35 is a pad that puts via2's 16-bit timer at the even offset 36; via1's timer at
  // 18 needs none.
  ExpectLayout(drive, {{0, 0x01}, {3, 0x20}, {4, 0xFF}, {5, 0xEB}, {6, 0x40}, {7, 0x01}, {8, 0}, {9, 1},
                       {10, 0}, {13, 1}, {14, 0x5A}, {18, 0x34}, {19, 0x12}, {30, 0x82}, {31, 0xA5},
                       {34, 0x6F}, {35, 0}, {36, 0x21}, {37, 0x43}, {48, 0x90}, {49, 0}});

  GcrSurfaceState head;
  // A negative value tests the sign: -2 is stored as $FE $FF $FF $FF.
  head.halfTrack = -2;
  head.headOffset = 0x00012345;
  head.writeProtected = true;
  ExpectLayout(head, {{0, 0xFE}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}, {4, 0x45}, {5, 0x23}, {6, 0x01}, {7, 0},
                      {8, 1}, {9, 0}, {10, 0}, {11, 0}});
  // The round trip compares bytes only, so the decoded number itself is checked here to prove that
  // it comes back as -2.
  uint8_t bytes[GcrSurfaceState::kSize];
  EncodeState(head, bytes);
  EXPECT_EQ(DecodeState<GcrSurfaceState>(bytes).halfTrack, -2);
}

}  // namespace
}  // namespace kolvo
