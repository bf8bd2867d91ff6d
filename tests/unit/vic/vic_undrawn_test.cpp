// Frames that are not drawn skip most of the pixel work. What the processor
// sees of the pixels (collisions and their interrupts) and what the next
// drawn pixels start from (sequencer, border, sprite output) must come out
// as they do on drawn frames.
#include <algorithm>
#include <random>
#include <sstream>

#include "vic_test_support.h"

namespace kolvo::test {
namespace {

std::unique_ptr<FrontEnd> Recording(Machine& owner) { return std::make_unique<RecordingFrontEnd>(owner); }

// Everything of the pipeline that carries from one cycle to the next.
::testing::AssertionResult SamePipeline(const VicChip& drawn, const VicChip& undrawn) {
  std::ostringstream out;
  const auto check = [&out](const char* name, int a, int b) {
    if (a != b) out << " " << name << " " << a << " (drawn " << b << ")";
  };
  check("shifter.data", undrawn.shifter.data, drawn.shifter.data);
  check("shifter.code", undrawn.shifter.code, drawn.shifter.code);
  check("shifter.color", undrawn.shifter.color, drawn.shifter.color);
  // From 8 on the byte has gone out and the latch holds zeros: positions
  // there differ by how the cycles after the load counted, never in a pixel.
  check("shifterPosition", std::min(undrawn.shifterPosition, 8), std::min(drawn.shifterPosition, 8));
  check("mainBorder", undrawn.mainBorder, drawn.mainBorder);
  check("verticalBorder", undrawn.verticalBorder, drawn.verticalBorder);
  check("graphicsOff", undrawn.graphicsOff, drawn.graphicsOff);
  check("pairsUnsettled", undrawn.pairsUnsettled, drawn.pairsUnsettled);
  if (drawn.pairsUnsettled) {  // else the next pixel-by-pixel cycle settles them anew
    check("pairLatch", undrawn.pairLatch, drawn.pairLatch);
    check("pairStart", undrawn.pairStart, drawn.pairStart);
    check("pairMulticolor", undrawn.pairMulticolor, drawn.pairMulticolor);
  }
  check("pendingCount", undrawn.pendingCount, drawn.pendingCount);
  check("spritesShifting", undrawn.spritesShifting, drawn.spritesShifting);
  check("drawSpriteDisplay", undrawn.drawSpriteDisplay, drawn.drawSpriteDisplay);
  check("spriteExpandHalf", undrawn.spriteExpandHalf, drawn.spriteExpandHalf);
  for (int n = 0; n < 8; ++n) check("spriteBit", undrawn.spriteBit[n], drawn.spriteBit[n]);
  check("$D01E", undrawn.spriteSpriteCollisions, drawn.spriteSpriteCollisions);
  check("$D01F", undrawn.spriteBackgroundCollisions, drawn.spriteBackgroundCollisions);
  check("$D019", undrawn.irqFlags, drawn.irqFlags);
  if (out.str().empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "line " << drawn.rasterLine << " cycle " << drawn.cycle << ":"
                                       << out.str();
}

// Two machines run the same scene in step, one drawing every frame and one
// none: graphics of random characters in changing modes, eight sprites
// crossing them and each other, and register writes landing anywhere in a
// line, on some lines only, so that undrawn lines go both ways.
TEST(VicUndrawn, SkippedPixelsLeaveWhatDrawnOnesLeave) {
  struct KeepSettings {
    Settings saved = CurrentSettings;
    ~KeepSettings() { CurrentSettings = saved; }
  } keep;
  CurrentSettings.SkipFrames = 1;
  CurrentSettings.SpritesOn = true;
  CurrentSettings.SpriteCollisions = true;
  Machine drawn(Recording);
  Machine undrawn(Recording);
  Machine* const both[] = {&drawn, &undrawn};

  std::mt19937 random(7);
  const auto byte = [&random] { return static_cast<uint8_t>(random()); };
  const auto write = [&both](int reg, uint8_t value) {
    for (Machine* m : both) m->vic->WriteRegister(reg, value);
  };
  for (Machine* m : both) ParkProcessor(*m);
  for (int i = 0; i < 0x800; ++i) {
    const uint8_t value = byte();
    for (Machine* m : both) m->ram[0x2000 + i] = i % 8 < 5 ? value : 0;  // characters with empty rows
  }
  for (int i = 0; i < 1000; ++i) {
    const uint8_t code = byte();
    const uint8_t color = byte();
    for (Machine* m : both) {
      m->ram[0x0400 + i] = code;
      m->colorRam[i] = color & 0x0F;
    }
  }
  for (int n = 0; n < 8; ++n) {
    for (int i = 0; i < 63; ++i) {
      const uint8_t value = byte();
      for (Machine* m : both) m->ram[0x0800 + 64 * n + i] = value;
    }
    for (Machine* m : both) m->ram[0x07F8 + n] = static_cast<uint8_t>(32 + n);
    // Near each other in pairs, some across X 255/256 and the wrap at 503.
    const int x = (n & 1 ? 10 : 0) + (n < 6 ? 40 + 70 * n : 470 + 10 * (n - 6));
    write(2 * n, static_cast<uint8_t>(x));
    write(2 * n + 1, static_cast<uint8_t>(60 + 23 * n));
  }
  write(0x10, 0xC0 | 0x20);
  write(0x15, 0xFF);
  write(0x17, 0x24);
  write(0x18, 0x18);
  write(0x11, 0x1B);
  write(0x16, 0x08);
  undrawn.vic->frameSkipCounter = 1 << 30;  // no frame start draws

  // Registers whose changes go through the pipeline, and reads that clear
  // the collision registers.
  const int registers[] = {0x00, 0x02, 0x04, 0x0A, 0x0E, 0x10, 0x11, 0x16, 0x1B, 0x1C, 0x1D,
                           0x1E, 0x1F, 0x20, 0x21, 0x22, 0x27, 0x2B};
  int idleCycles = 0;
  int leftMidLine = 0;
  uint8_t collisionsSeen = 0;
  for (int frame = 0; frame < 4; ++frame) {
    for (int line = 0; line < VicChip::kLinesPerFrame; ++line) {
      uint64_t writeCycles = 0;
      if (random() % 3 == 0) {
        for (int w = random() % 3; w >= 0; --w) writeCycles |= 1ULL << (1 + random() % 63);
      }
      for (int c = 1; c <= VicChip::kCyclesPerLine; ++c) {
        for (Machine* m : both) m->RunCycles(1);
        idleCycles += undrawn.vic->pixelsIdle;
        collisionsSeen |= static_cast<uint8_t>((drawn.vic->spriteSpriteCollisions != 0 ? 1 : 0) |
                                               (drawn.vic->spriteBackgroundCollisions != 0 ? 2 : 0));
        if (writeCycles & (1ULL << c)) {
          const bool wasIdle = undrawn.vic->pixelsIdle;
          const int reg = registers[random() % std::size(registers)];
          uint8_t value = byte();
          if (reg == 0x11) value = static_cast<uint8_t>(0x13 | (value & 0x6C));  // keep DEN and the raster bit clear
          if (reg == 0x1E || reg == 0x1F) {
            for (Machine* m : both) m->vic->ReadRegister(reg);
          } else {
            write(reg, value);
          }
          leftMidLine += wasIdle && !undrawn.vic->pixelsIdle;
        }
        if (!undrawn.vic->pixelsIdle && !drawn.vic->pixelsIdle) {
          ASSERT_TRUE(SamePipeline(*drawn.vic, *undrawn.vic));
        }
      }
    }
  }
  uint8_t drawnState[VicState::kSize];
  uint8_t undrawnState[VicState::kSize];
  drawn.vic->GetState().Encode(drawnState);
  undrawn.vic->GetState().Encode(undrawnState);
  EXPECT_EQ(0, std::memcmp(drawnState, undrawnState, VicState::kSize));
  EXPECT_EQ(collisionsSeen, 3);
  // The undrawn machine skipped a good part of its lines and left many in
  // their middle.
  EXPECT_GT(idleCycles, VicChip::kCyclesPerFrame);
  EXPECT_GT(leftMidLine, 100);
}

}  // namespace
}  // namespace kolvo::test
