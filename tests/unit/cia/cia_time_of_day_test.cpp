#include "cia_fixture.h"

namespace kolvo::test {
namespace {

using CiaTimeOfDay = CiaFixture;

TEST_F(CiaTimeOfDay, WritesGoToClockOrAlarmByCrbBit7WithFieldMasks) {
  struct Field {
    int reg;
    uint8_t mask;
    uint8_t CiaChip::*clock;
    uint8_t CiaChip::*alarm;
  };
  const Field fields[] = {
      {8, 0x0F, &CiaChip::todTenths, &CiaChip::alarmTenths},
      {9, 0x7F, &CiaChip::todSeconds, &CiaChip::alarmSeconds},
      {10, 0x7F, &CiaChip::todMinutes, &CiaChip::alarmMinutes},
      {11, 0x9F, &CiaChip::todHours, &CiaChip::alarmHours},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(testing::Message() << "reg " << f.reg);
    cia1.Reset();
    cia1.WriteRegister(f.reg, 0xFF);
    EXPECT_EQ(cia1.ReadRegister(f.reg), f.mask);
    EXPECT_EQ(cia1.*f.alarm, 0);

    cia1.WriteRegister(15, 0x80);
    Cycle();
    cia1.WriteRegister(f.reg, 0x01);
    EXPECT_EQ(cia1.ReadRegister(f.reg), f.mask);
    EXPECT_EQ(cia1.*f.clock, f.mask);
    EXPECT_EQ(cia1.*f.alarm, 0x01);
  }
}

// The input is the 50 Hz mains; CRA bit 7 says whether to divide it by 5
// (right) or by 6 (the 60 Hz setting).
TEST_F(CiaTimeOfDay, TenthsFollowTheInputDivider) {
  for (const bool fiftyHertz : {true, false}) {
    SCOPED_TRACE(fiftyHertz ? "50 Hz" : "60 Hz");
    cia1.Reset();
    cia1.WriteRegister(14, fiftyHertz ? 0x80 : 0x00);
    Cycle();
    std::vector<int> advances;
    uint8_t previous = cia1.todTenths;
    for (int tick = 1; tick <= 20; ++tick) {
      cia1.CountTimeOfDay();
      if (cia1.todTenths != previous) advances.push_back(tick);
      previous = cia1.todTenths;
    }
    EXPECT_EQ(advances, fiftyHertz ? (std::vector<int>{1, 6, 11, 16}) : (std::vector<int>{1, 7, 13, 19}));
  }
}

TEST_F(CiaTimeOfDay, CountsInBcdWithTwelveHoursAndPmFlag) {
  struct Case {
    uint8_t from[4];  // tenths, seconds, minutes, hours
    uint8_t to[4];
  };
  const Case cases[] = {
      {{0x08, 0x00, 0x00, 0x00}, {0x09, 0x00, 0x00, 0x00}},
      {{0x09, 0x09, 0x00, 0x00}, {0x00, 0x10, 0x00, 0x00}},
      {{0x09, 0x59, 0x09, 0x00}, {0x00, 0x00, 0x10, 0x00}},
      {{0x09, 0x59, 0x59, 0x09}, {0x00, 0x00, 0x00, 0x10}},
      {{0x09, 0x59, 0x59, 0x89}, {0x00, 0x00, 0x00, 0x90}},
      {{0x09, 0x59, 0x59, 0x11}, {0x00, 0x00, 0x00, 0x80}},
      {{0x09, 0x59, 0x59, 0x91}, {0x00, 0x00, 0x00, 0x00}},
      // Written out of range: the field still wraps and carries.
      {{0x0F, 0x7F, 0x00, 0x00}, {0x00, 0x00, 0x01, 0x00}},
      {{0x09, 0x59, 0x59, 0x1F}, {0x00, 0x00, 0x00, 0x80}},
  };
  for (const Case& c : cases) {
    cia1.Reset();
    for (int i = 0; i < 4; ++i) cia1.WriteRegister(8 + i, c.from[i]);
    cia1.CountTimeOfDay();
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(cia1.ReadRegister(8 + i), c.to[i])
          << "from " << std::hex << int{c.from[3]} << ':' << int{c.from[2]} << ':' << int{c.from[1]} << '.'
          << int{c.from[0]} << " field " << i;
    }
  }
}

TEST_F(CiaTimeOfDay, AlarmMatchRaisesItsInterrupt) {
  cia1.WriteRegister(13, 0x84);
  cia1.WriteRegister(15, 0x80);
  Cycle();
  const uint8_t alarm[4] = {0x00, 0x00, 0x00, 0x81};  // 1 PM
  for (int i = 0; i < 4; ++i) cia1.WriteRegister(8 + i, alarm[i]);
  cia1.WriteRegister(15, 0x00);
  Cycle();
  const uint8_t time[4] = {0x08, 0x59, 0x59, 0x80};
  for (int i = 0; i < 4; ++i) cia1.WriteRegister(8 + i, time[i]);

  // 00:59:59.9 PM; then six ticks (the 60 Hz setting) to the next tenth.
  for (int i = 0; i < 6; ++i) cia1.CountTimeOfDay();
  EXPECT_EQ(cia1.todHours, 0x80);
  EXPECT_EQ(cia1.icr, 0);
  EXPECT_FALSE(pins1.interrupt);
  cia1.CountTimeOfDay();
  EXPECT_EQ(cia1.todHours, 0x81);
  EXPECT_TRUE(pins1.interrupt);
  EXPECT_EQ(cia1.ReadRegister(13), 0x84);
}

// A snapshot record's time and alarm keep only the bits their registers
// hold, as a register write would.
TEST_F(CiaTimeOfDay, RecordValuesAreMaskedToTheirRegisters) {
  CiaState state;
  for (int i = 0; i < 4; ++i) state.tod[i] = state.alarm[i] = 0xFF;
  cia1.SetState(state);
  const CiaState loaded = cia1.GetState();
  const uint8_t masks[4] = {0x0F, 0x7F, 0x7F, 0x9F};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(cia1.PeekRegister(8 + i), masks[i]);
    EXPECT_EQ(loaded.alarm[i], masks[i]);
  }
}

}  // namespace
}  // namespace kolvo::test
