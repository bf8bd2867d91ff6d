/*
 * Exercises the keyboard matrix of the first CIA through key presses, joystick bits and port
 * registers. A pressed key is a 0 bit held twice, in KeyMatrix by port A line and in
 * ReverseKeyMatrix by port B line, so presses and releases have to change both alike. The
 * table-driven test sees the matrix through port reads; the others look at the arrays directly.
 */
#include <random>
#include <vector>

#include "cia_fixture.h"

namespace kolvo::test {
namespace {

using CiaKeyboard = CiaFixture;

// Returns void because ASSERT_EQ needs it; a failure leaves only this helper, so a looping caller
// has to check for it.
void ExpectTranspose(const Cia1& cia) {
  for (int a = 0; a < 8; ++a) {
    for (int b = 0; b < 8; ++b) {
      ASSERT_EQ((cia.KeyMatrix[a] >> b) & 1, (cia.ReverseKeyMatrix[b] >> a) & 1) << "A" << a << " B" << b;
    }
  }
}

// Key codes are port A line * 8 + port B line.
TEST_F(CiaKeyboard, PortReadsCombineKeysJoysticksAndDirections) {
  struct Case {
    const char* name;
    uint8_t ddra, pra, ddrb, prb, joystick1, joystick2;
    std::vector<uint8_t> keys;
    uint8_t portA, portB;
  };
  // Lines are active low. For the two-row case, 0xFC drives A0 and A1 low; key 0x01 (A0, B1) and
  // key 0x0A (A1, B2) then pull B1 and B2 low, giving 0xF9.
  const Case cases[] = {
      {"nothing pressed", 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, {}, 0xFF, 0xFF},
      {"scan by port A, key selected", 0xFF, 0xFE, 0x00, 0x00, 0xFF, 0xFF, {0x01}, 0xFE, 0xFD},
      {"scan by port A, other row", 0xFF, 0xFD, 0x00, 0x00, 0xFF, 0xFF, {0x01}, 0xFD, 0xFF},
      {"scan by port A, nothing selected", 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, {0x01}, 0xFF, 0xFF},
      {"two rows selected", 0xFF, 0xFC, 0x00, 0x00, 0xFF, 0xFF, {0x01, 0x0A}, 0xFC, 0xF9},
      {"scan by port B", 0x00, 0x00, 0xFF, 0xFD, 0xFF, 0xFF, {0x01}, 0xFE, 0xFD},
      // A key pulls a port A output line low, never a port B output line.
      {"port A output pulled by key", 0xFF, 0xFF, 0xFF, 0xFD, 0xFF, 0xFF, {0x01}, 0xFE, 0xFD},
      {"port B output holds its bit", 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, {0x01}, 0xFE, 0xFF},
      // Joystick 2 acts as port A lines driven low, joystick 1 as port B lines.
      {"joystick 2 up selects row 0", 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFE, {0x01}, 0xFE, 0xFD},
      {"joystick 2 fire selects row 4", 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xEF, {0x23}, 0xEF, 0xF7},
      {"joystick 1 down selects column 1", 0x00, 0x00, 0x00, 0x00, 0xFD, 0xFF, {0x01}, 0xFE, 0xFD},
      {"joystick 1 pulls a port B output", 0x00, 0x00, 0xFF, 0xFF, 0xFE, 0xFF, {}, 0xFF, 0xFE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the keys and joystick bits left by the previous case.
    cia1.Reset();
    cia1.WriteRegister(2, c.ddra);
    cia1.WriteRegister(0, c.pra);
    cia1.WriteRegister(3, c.ddrb);
    cia1.WriteRegister(1, c.prb);
    cia1.Joystick1Bits = c.joystick1;
    cia1.Joystick2Bits = c.joystick2;
    for (const uint8_t key : c.keys) cia1.PressKey(key, false, false);
    EXPECT_EQ(cia1.ReadRegister(0), c.portA);
    EXPECT_EQ(cia1.ReadRegister(1), c.portB);
  }
}

TEST_F(CiaKeyboard, ShiftedCodePressesAndReleasesRightShiftWithTheKey) {
  cia1.PressKey(0x81, false, false);
  EXPECT_EQ(cia1.KeyMatrix[0], 0xFD);
  // Bit 7 of the code adds right shift at A6, B4, while the low bits still name key 0x01. keysDown
  // is indexed by the whole code, so 0x81 and 0x01 are separate entries.
  EXPECT_EQ(cia1.KeyMatrix[6], 0xEF);
  EXPECT_EQ(cia1.ReverseKeyMatrix[4], 0xBF);
  EXPECT_TRUE(keysDown[0x81]);
  EXPECT_FALSE(keysDown[0x01]);

  cia1.ReleaseKey(0x81);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(cia1.KeyMatrix[i], 0xFF) << i;
  EXPECT_FALSE(keysDown[0x81]);
  ExpectTranspose(cia1);
}

// Modifiers pressed through the sticky locks come up only with their own
// codes.
TEST_F(CiaKeyboard, LockedModifiersOutliveTheKey) {
  struct Lock {
    bool ctrl, commodore;
    uint8_t code, row7;
  };
  // Code 0x3A is 7 * 8 + 2, so bit 2 of row 7 goes low: 0xFB. Likewise 0x3D is bit 5: 0xDF.
  for (const Lock& lock : {Lock{true, false, 0x3A, 0xFB}, Lock{false, true, 0x3D, 0xDF}}) {
    cia1.Reset();
    cia1.PressKey(0x01, lock.ctrl, lock.commodore);
    EXPECT_EQ(cia1.KeyMatrix[7], lock.row7);
    cia1.ReleaseKey(0x01);
    EXPECT_EQ(cia1.KeyMatrix[0], 0xFF);
    EXPECT_EQ(cia1.KeyMatrix[7], lock.row7);
    cia1.ReleaseKey(lock.code);
    EXPECT_EQ(cia1.KeyMatrix[7], 0xFF);
    ExpectTranspose(cia1);
  }
}

TEST_F(CiaKeyboard, ReverseMatrixStaysTheTranspose) {
  // The fixed seed repeats the same generator sequence on each run. Codes span all 256 values,
  // including releases of keys that are not down.
  std::mt19937 random(64);
  for (int i = 0; i < 2000; ++i) {
    const uint8_t code = static_cast<uint8_t>(random());
    if (random() & 1) {
      cia1.PressKey(code, random() % 4 == 0, random() % 4 == 0);
    } else {
      cia1.ReleaseKey(code);
    }
    ExpectTranspose(cia1);
    // Stops at the first mismatch instead of repeating it for the remaining rounds.
    if (HasFatalFailure()) return;
  }
}

TEST_F(CiaKeyboard, WorksWithoutAKeysDownTable) {
  cia1.keysDown = nullptr;
  cia1.PressKey(0xFF, true, true);
  // Key 0x3F clears bit 7, and the two locks clear bits 2 and 5: 0xFF becomes 0x5B. The release
  // gives back bit 7 alone.
  EXPECT_EQ(cia1.KeyMatrix[7], 0x5B);
  cia1.ReleaseKey(0xFF);
  EXPECT_EQ(cia1.KeyMatrix[7], 0xDB);
}

}  // namespace
}  // namespace kolvo::test
