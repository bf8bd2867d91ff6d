// A real boot: firmware, processor, CIAs and video chip together.
#include <gtest/gtest.h>

#include <string>

#include "cpu/main_cpu.h"
#include "frontend/screen_text.h"
#include "machine/machine.h"
#include "roms/firmware.h"
#include "settings/settings.h"
#include "vic/vic.h"

namespace kolvo {
namespace {

class BootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CurrentSettings = Settings();
    RomImages roms;
    std::string error;
    ASSERT_TRUE(FindRomImages("", roms, error)) << error;
    LoadRomImages(machine, roms);
  }
  void TearDown() override { CurrentSettings = Settings(); }

  Machine machine;
};

TEST_F(BootTest, TheFirstFetchIsAtTheResetVectorAndBasicStarts) {
  machine.PrepareRun();
  machine.RunCycles(1);
  const uint16_t vector = static_cast<uint16_t>(machine.kernalRom[0x1FFC] | machine.kernalRom[0x1FFD] << 8);
  EXPECT_EQ(vector, 0xFCE2);
  // The first opcode came from the vector; the core is past the fetch.
  EXPECT_EQ(machine.cpu->pc, vector + 1);
  EXPECT_EQ(machine.cpu->opcode, machine.kernalRom[vector - 0xE000]);

  // The reset routine ends in BASIC's cold start through ($A000).
  bool reachedBasic = false;
  for (int cycle = 0; cycle < 3'000'000 && !reachedBasic; ++cycle) {
    machine.RunCycles(1);
    reachedBasic = machine.cpu->step == 0 && machine.cpu->pc == 0xE394;
  }
  EXPECT_TRUE(reachedBasic);
}

TEST_F(BootTest, TheStartScreenIsDrawnPixelForPixel) {
  machine.PrepareRun();
  // Whole frames, so that no line is half drawn when we look.
  machine.RunCycles(150 * VicChip::kCyclesPerLine * VicChip::kLinesPerFrame);

  const char* const text[25] = {
      "",
      "    **** COMMODORE 64 BASIC V2 ****",
      "",
      " 64K RAM SYSTEM  38911 BASIC BYTES FREE",
      "",
      "READY.",
  };
  constexpr int kBorder = 14, kBackground = 6, kText = 14;
  auto screenCode = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    return c;  // digits, space and punctuation share their codes
  };
  const uint8_t* frame = machine.frontEnd->GetFrameBuffer();
  const int pitch = machine.frontEnd->GetFrameBufferPitch();
  int cursorInk = -1;
  for (int y = 0; y < 272; ++y) {
    for (int x = 0; x < 384; ++x) {
      const int got = frame[y * pitch + x];
      const bool inWindow = x >= 32 && x < 352 && y >= 35 && y < 235;
      int expected = kBorder;
      if (inWindow) {
        const int row = (y - 35) / 8, column = (x - 32) / 8;
        if (row == 6 && column == 0) {
          // The cursor blinks: the whole cell is ink or paper.
          if (cursorInk < 0) cursorInk = got;
          ASSERT_EQ(got, cursorInk) << "cursor cell at " << x << "," << y;
          ASSERT_TRUE(got == kText || got == kBackground);
          continue;
        }
        const std::string line = row < 25 && text[row] != nullptr ? text[row] : "";
        const int code = column < static_cast<int>(line.size()) ? screenCode(line[column]) : ' ';
        const uint8_t bits = machine.charRom[code * 8 + (y - 35) % 8];
        expected = (bits & (0x80 >> ((x - 32) % 8))) ? kText : kBackground;
      }
      ASSERT_EQ(got, expected) << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(ScreenText(machine)[5], "READY.");
}

}  // namespace
}  // namespace kolvo
