#include "cia_fixture.h"

namespace kolvo::test {
namespace {

using Cia2Port = CiaFixture;

TEST_F(Cia2Port, PortALowBitsSelectTheVideoBankInverted) {
  struct Case {
    uint8_t ddra, pra;
    int bank;
  };
  const Case cases[] = {
      {0x3F, 0x03, 0}, {0x3F, 0x02, 1}, {0x3F, 0x01, 2}, {0x3F, 0x00, 3},
      {0x00, 0x00, 0},  // input lines select nothing
      {0x01, 0x00, 1},  {0xFF, 0xFC, 3},
  };
  for (const Case& c : cases) {
    cia2.Reset();
    cia2.WriteRegister(0, c.pra);
    cia2.WriteRegister(2, c.ddra);  // the direction alone switches it too
    EXPECT_EQ(cia2.VideoBank(), c.bank) << std::hex << int{c.ddra} << ' ' << int{c.pra};
  }
}

// Serial outputs are inverted and ignore the direction register; bits 6-7
// read back the wired AND of both sides of the bus.
TEST_F(Cia2Port, SerialLinesOutAndBack) {
  struct Case {
    uint8_t pra, drive;
    uint8_t lines, portA;
  };
  const Case cases[] = {
      {0x03, 0xC0, 0xD0, 0xC3},  // all released
      {0x0B, 0xC0, 0xC0, 0xCB},  // ATN asserted: not read back
      {0x13, 0xC0, 0x90, 0x93},  // CLK asserted by the C64
      {0x23, 0xC0, 0x50, 0x63},  // DATA asserted by the C64
      {0x03, 0x40, 0xD0, 0x43},  // DATA held by the drive
      {0x3B, 0xC0, 0x00, 0x3B},
  };
  cia2.WriteRegister(2, 0x3F);
  EXPECT_EQ(cia2.IecOutputLines, 0xD0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.pra} << ' ' << int{c.drive});
    pins2.deviceLines = c.drive;
    cia2.WriteRegister(0, c.pra);
    EXPECT_EQ(cia2.IecOutputLines, c.lines);
    EXPECT_EQ(cia2.ReadRegister(0), c.portA);
  }
  cia2.WriteRegister(2, 0x00);
  cia2.WriteRegister(0, 0x38);
  EXPECT_EQ(cia2.IecOutputLines, 0x00);
  EXPECT_EQ(cia2.ReadRegister(0), 0x3F);
}

TEST_F(Cia2Port, PortBReadsOutputsAndPulledUpInputs) {
  cia2.WriteRegister(3, 0x0F);
  cia2.WriteRegister(1, 0x05);
  EXPECT_EQ(cia2.ReadRegister(1), 0xF5);
}

}  // namespace
}  // namespace kolvo::test
