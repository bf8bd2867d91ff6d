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

// Sets the clock as a program does: hours first (which stops it), tenths
// last (which starts it).
void SetTime(CiaChip& cia, const uint8_t (&time)[4]) {
  for (int reg = 11; reg >= 8; --reg) cia.WriteRegister(reg, time[reg - 8]);
}

// The input is the 50 Hz mains; CRA bit 7 says whether to divide it by 5
// (right) or by 6 (the 60 Hz setting). After a reset the clock stands
// until the tenths are written, and it starts with its divider at 0 (the
// hzsync test programs).
TEST_F(CiaTimeOfDay, TenthsFollowTheInputDividerOnceStarted) {
  for (const bool fiftyHertz : {true, false}) {
    SCOPED_TRACE(fiftyHertz ? "50 Hz" : "60 Hz");
    cia1.Reset();
    cia1.WriteRegister(14, fiftyHertz ? 0x80 : 0x00);
    Cycle();
    for (int tick = 0; tick < 20; ++tick) cia1.CountTimeOfDay();
    EXPECT_EQ(cia1.todTenths, 0);
    EXPECT_EQ(cia1.todHours, 0x01);

    cia1.WriteRegister(8, 0);
    std::vector<int> advances;
    uint8_t previous = cia1.todTenths;
    for (int tick = 1; tick <= 20; ++tick) {
      cia1.CountTimeOfDay();
      if (cia1.todTenths != previous) advances.push_back(tick);
      previous = cia1.todTenths;
    }
    EXPECT_EQ(advances, fiftyHertz ? (std::vector<int>{5, 10, 15, 20}) : (std::vector<int>{6, 12, 18}));

    // Writing the hours stops it again.
    cia1.WriteRegister(11, 0x03);
    for (int tick = 0; tick < 20; ++tick) cia1.CountTimeOfDay();
    EXPECT_EQ(cia1.todTenths, previous);
  }
}

// Each digit counts in binary and carries when it was at its last value,
// so a value written out of range counts on within its bits (the fix-tsec
// and fix-min test programs). The hours run 12, 1, ..., 11; reaching 12
// flips PM, and so does writing 12 (hour-test).
TEST_F(CiaTimeOfDay, CountsDigitByDigitWithTwelveHoursAndPmFlag) {
  struct Case {
    uint8_t from[4];  // tenths, seconds, minutes, hours as written
    uint8_t to[4];    // a tenth later
  };
  const Case cases[] = {
      {{0x08, 0x00, 0x00, 0x01}, {0x09, 0x00, 0x00, 0x01}},
      {{0x09, 0x09, 0x00, 0x01}, {0x00, 0x10, 0x00, 0x01}},
      {{0x09, 0x59, 0x09, 0x01}, {0x00, 0x00, 0x10, 0x01}},
      {{0x09, 0x59, 0x59, 0x09}, {0x00, 0x00, 0x00, 0x10}},
      {{0x09, 0x59, 0x59, 0x89}, {0x00, 0x00, 0x00, 0x90}},
      {{0x09, 0x59, 0x59, 0x11}, {0x00, 0x00, 0x00, 0x92}},
      {{0x09, 0x59, 0x59, 0x91}, {0x00, 0x00, 0x00, 0x12}},
      // 12 written is 12 PM, 92 is 12 AM.
      {{0x09, 0x59, 0x59, 0x12}, {0x00, 0x00, 0x00, 0x81}},
      {{0x09, 0x59, 0x59, 0x92}, {0x00, 0x00, 0x00, 0x01}},
      // Out of range: a digit past its last value wraps within its bits
      // without a carry.
      {{0x0F, 0x00, 0x00, 0x01}, {0x00, 0x00, 0x00, 0x01}},
      {{0x09, 0x5F, 0x00, 0x01}, {0x00, 0x50, 0x00, 0x01}},
      {{0x09, 0x7F, 0x00, 0x01}, {0x00, 0x70, 0x00, 0x01}},
  };
  for (const Case& c : cases) {
    cia1.Reset();
    cia1.WriteRegister(14, 0x80);
    Cycle();
    SetTime(cia1, c.from);
    for (int tick = 0; tick < 5; ++tick) cia1.CountTimeOfDay();
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(cia1.PeekRegister(8 + i), c.to[i])
          << "from " << std::hex << int{c.from[3]} << ':' << int{c.from[2]} << ':' << int{c.from[1]} << '.'
          << int{c.from[0]} << " field " << i;
    }
  }
}

// Reading the hours freezes all four registers until the tenths are read;
// the clock counts on meanwhile.
TEST_F(CiaTimeOfDay, ReadingHoursLatchesUntilTenthsAreRead) {
  cia1.WriteRegister(14, 0x80);
  Cycle();
  SetTime(cia1, {0x09, 0x59, 0x59, 0x01});
  EXPECT_EQ(cia1.ReadRegister(11), 0x01);
  for (int tick = 0; tick < 5; ++tick) cia1.CountTimeOfDay();
  EXPECT_EQ(cia1.ReadRegister(10), 0x59);
  EXPECT_EQ(cia1.ReadRegister(9), 0x59);
  EXPECT_EQ(cia1.ReadRegister(8), 0x09);
  EXPECT_EQ(cia1.ReadRegister(10), 0x00);
  EXPECT_EQ(cia1.ReadRegister(11), 0x02);
  EXPECT_EQ(cia1.ReadRegister(8), 0x00);
}

// The alarm interrupt comes when the time becomes equal to the alarm, by
// counting or by a write of either; not again while they stay equal.
TEST_F(CiaTimeOfDay, AlarmRaisesItsInterruptWhenTheTimeBecomesEqual) {
  cia1.WriteRegister(13, 0x84);
  cia1.WriteRegister(14, 0x80);
  cia1.WriteRegister(15, 0x80);
  Cycle();
  SetTime(cia1, {0x00, 0x00, 0x00, 0x81});  // 1 PM
  cia1.WriteRegister(15, 0x00);
  Cycle();
  SetTime(cia1, {0x09, 0x59, 0x59, 0x12});  // 12:59:59.9 PM

  for (int i = 0; i < 4; ++i) cia1.CountTimeOfDay();
  EXPECT_EQ(cia1.todHours, 0x92);
  EXPECT_EQ(cia1.icr, 0);
  EXPECT_FALSE(pins1.interrupt);
  cia1.CountTimeOfDay();
  EXPECT_EQ(cia1.todHours, 0x81);
  EXPECT_TRUE(pins1.interrupt);
  EXPECT_EQ(cia1.ReadRegister(13), 0x84);

  // Rewriting the time it already equals raises nothing.
  cia1.WriteRegister(11, 0x81);
  EXPECT_EQ(cia1.icr, 0);
  // Setting the time to the alarm does.
  SetTime(cia1, {0x05, 0x00, 0x00, 0x81});
  SetTime(cia1, {0x00, 0x00, 0x00, 0x81});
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
