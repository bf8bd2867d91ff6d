// Raster timing, frame start, bad lines and BA, raster interrupt, light pen.
#include <set>
#include <vector>

#include "vic/vic_cycle.h"
#include "vic_test_support.h"

namespace kolvo::test {
namespace {

using VicTiming = VicTest;

TEST_F(VicTiming, LineEndsAfterCycle63AndFrameStartsInCycle2OfLine0) {
  // The chip starts just before the frame start: cycle 1 of line 0.
  int lineEnds = 0;
  for (int i = 0; i < 2 * VicChip::kCyclesPerFrame; ++i) {
    const bool lineEnd = vic.EmulateCycle();
    ASSERT_EQ(lineEnd, (i + 1) % VicChip::kCyclesPerLine == 0) << "cycle " << i;
    lineEnds += lineEnd;
    machine.cycleCounter++;
  }
  EXPECT_EQ(lineEnds, 2 * VicChip::kLinesPerFrame);
  EXPECT_EQ(frontEnd.frameEnds, 2);
  EXPECT_EQ(frontEnd.lineAtFrameEnd, 0);
  EXPECT_EQ(frontEnd.cycleAtFrameEnd, 2);
}

TEST_F(VicTiming, OneFrameEndPer19656Cycles) {
  machine.RunCycles(1);
  EXPECT_EQ(frontEnd.frameEnds, 0);
  machine.RunCycles(1);
  EXPECT_EQ(frontEnd.frameEnds, 1);
  machine.RunCycles(19655);
  EXPECT_EQ(frontEnd.frameEnds, 1);
  machine.RunCycles(1);
  EXPECT_EQ(frontEnd.frameEnds, 2);
  machine.RunCycles(10 * 19656);
  EXPECT_EQ(frontEnd.frameEnds, 12);
  EXPECT_EQ(machine.frameCount, 12u);
}

TEST_F(VicTiming, SkipFramesDrawsEveryNthFrameAndLeavesTheOthersAlone) {
  CurrentSettings.SkipFrames = 3;
  BlankTextScreen();
  machine.RunCycles(2);  // first frame start: drawn
  EXPECT_EQ(frontEnd.framesShown, 1);
  uint8_t* buffer = machine.frontEnd->GetFrameBuffer();
  for (int frame = 1; frame <= 6; ++frame) {
    std::memset(buffer, 0xEE, 400 * 272);
    machine.RunCycles(VicChip::kCyclesPerFrame);
    // The frame just run was drawn only if it was the one announced as drawn.
    const bool drawnFrame = (frame - 1) % 3 == 0;
    EXPECT_EQ(buffer[100 * 400 + 100] != 0xEE, drawnFrame) << "frame " << frame;
  }
  EXPECT_EQ(frontEnd.frameEnds, 7);
  EXPECT_EQ(frontEnd.framesShown, 3);  // frame starts 1, 4 and 7
}

// The cycles in which the processor's read cycles stall, line by line.
class VicBus : public VicTest {
 protected:
  std::vector<std::set<int>> BaLowCyclesOfOneFrame() {
    std::vector<std::set<int>> stalls(VicChip::kLinesPerFrame);
    for (int i = 0; i < VicChip::kCyclesPerFrame; ++i) {
      const int line = NextLine();
      const int cycle = vic.cycle;
      machine.RunCycles(1);
      if (cpu.baLow) stalls[line].insert(cycle);
    }
    return stalls;
  }
};

std::set<int> Range(int first, int last) {
  std::set<int> cycles;
  for (int c = first; c <= last; ++c) cycles.insert(c);
  return cycles;
}

TEST_F(VicBus, BadLinesEveryEighthLineStallCycles12To54) {
  BlankTextScreen();  // $D011 = $1B: Y scroll 3
  RunTo(0, 2);
  const auto stalls = BaLowCyclesOfOneFrame();
  int badLines = 0;
  for (int line = 0; line < VicChip::kLinesPerFrame; ++line) {
    const bool bad = line >= 0x33 && line <= 0xF3 && (line & 7) == 3;
    badLines += bad;
    EXPECT_EQ(stalls[line], bad ? Range(12, 54) : std::set<int>{}) << "line " << line;
  }
  EXPECT_EQ(badLines, 25);
}

TEST_F(VicBus, DenClearThroughLine30MeansNoBadLinesThatFrame) {
  BlankTextScreen();
  Write(0x11, 0x0B);
  RunTo(0x31, 2);
  Write(0x11, 0x1B);
  const auto stalls = BaLowCyclesOfOneFrame();
  for (int line = 0; line < VicChip::kLinesPerFrame; ++line) EXPECT_TRUE(stalls[line].empty()) << "line " << line;
  // DEN set in line $30 of the next frame brings them back.
  const auto next = BaLowCyclesOfOneFrame();
  EXPECT_EQ(next[0x33], Range(12, 54));
}

// A bad line forced in the middle of a line: BA goes low at once, and the
// first three character fetches see $FF as the character and, as colour,
// the low bits of what the processor reads meanwhile: here the JMP ($4C)
// it waits on (colorfetchbug shows this colour).
TEST_F(VicBus, BadLineForcedMidLineFetchesFFThreeTimes) {
  BlankTextScreen();
  for (int i = 0; i < 1000; ++i) {
    machine.ram[0x0400 + i] = static_cast<uint8_t>(i % 200 + 1);
    machine.colorRam[i] = static_cast<uint8_t>(0xA0 | (i % 15));
  }
  Fill(0x2000, 0x800, 0x00);
  Poke(0x27FF, 0xF0);  // character $FF, row 7
  Poke(0x3FFF, 0x00);  // idle graphics empty
  Write(0x11, 0x1F);   // Y scroll 7: the first bad line would be $37
  DrawFrame();
  RunTo(0x36, 20);
  EXPECT_FALSE(cpu.baLow);
  Write(0x11, 0x1E);  // Y scroll 6: line $36 is a bad line from now on
  machine.RunCycles(1);
  EXPECT_TRUE(cpu.baLow);
  RunTo(0x36, 55);
  EXPECT_TRUE(cpu.baLow);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(vic.matrixLine[i], 0xFF) << i;
    EXPECT_EQ(vic.colorLine[i], 0x0C) << i;
  }
  for (int i = 3; i <= 34; ++i) {
    EXPECT_EQ(vic.matrixLine[i], i % 200 + 1) << i;
    EXPECT_EQ(vic.colorLine[i], i % 15) << i;
  }
  machine.RunCycles(1);
  EXPECT_FALSE(cpu.baLow);
  RunTo(0, 3);
  // In the picture: idle graphics up to chunk 8, then three characters $FF
  // (row 7 = $F0) in colour 12, then the fetched characters, still row 7.
  for (int column = 32; column < 72; ++column) EXPECT_EQ(Pixel(0x36, column), kBackground) << column;
  for (int column = 72; column < 96; ++column) {
    EXPECT_EQ(Pixel(0x36, column), (column % 8) < 4 ? 12 : kBackground) << column;
  }
}

TEST_F(VicTiming, RasterInterruptAtLine0ComesInCycle2AfterTheFrameEnd) {
  Write(0x1A, 0x01);
  Write(0x12, 0x00);
  Write(0x11, 0x1B);
  DrawFrame();
  RunTo(0, 2);
  Write(0x19, 0x0F);
  ASSERT_FALSE(cpu.irqFromVic);
  machine.RunCycles(1);
  EXPECT_TRUE(cpu.irqFromVic);
  EXPECT_EQ(vic.ReadRegister(0x19), 0xF1);
  EXPECT_FALSE(frontEnd.rasterFlagAtFrameEnd);
}

TEST_F(VicTiming, RasterInterruptInCycle1OfTheComparedLine) {
  struct Case {
    uint8_t d011, d012;
    int line;
  };
  for (const Case c : {Case{0x1B, 100, 100}, Case{0x9B, 0x05, 0x105}, Case{0x9B, 0x37, 311}}) {
    Write(0x1A, 0x01);
    Write(0x12, c.d012);
    Write(0x11, c.d011);
    RunTo(c.line, 1);
    Write(0x19, 0x0F);
    machine.RunCycles(1);
    EXPECT_EQ(vic.ReadRegister(0x19), 0xF1) << c.line;
    EXPECT_TRUE(cpu.irqFromVic);
    Write(0x19, 0x01);
    EXPECT_EQ(vic.ReadRegister(0x19), 0x70);
    EXPECT_FALSE(cpu.irqFromVic);
    // Nothing more until the line comes round again.
    machine.RunCycles(VicChip::kCyclesPerFrame - 1);
    EXPECT_EQ(vic.ReadRegister(0x19), 0x70) << c.line;
  }
}

TEST_F(VicTiming, WritingTheCurrentLineAsCompareInterruptsAtOnceButOnlyOnChange) {
  Write(0x1A, 0x01);
  RunTo(100, 30);
  Write(0x12, 100);
  EXPECT_EQ(vic.ReadRegister(0x19), 0xF1);
  Write(0x19, 0x01);
  Write(0x12, 100);  // same compare value again
  EXPECT_EQ(vic.ReadRegister(0x19), 0x70);
  // Bit 8 through $D011: compare $100 on line 256.
  RunTo(256, 30);
  Write(0x12, 0x00);
  EXPECT_EQ(vic.ReadRegister(0x19), 0x70);
  Write(0x11, 0x9B);
  EXPECT_EQ(vic.ReadRegister(0x19), 0xF1);
}

TEST_F(VicTiming, LightPenLatchesOncePerFrame) {
  Write(0x1A, 0x08);
  DrawFrame();
  RunTo(120, 21);  // cycle 20 done: beam 4 + 7 * 8 pixels on from cycle 13
  Write(0x19, 0x0F);
  vic.LatchLightPen();
  EXPECT_EQ(vic.ReadRegister(0x13), 30);
  EXPECT_EQ(vic.ReadRegister(0x14), 120);
  EXPECT_EQ(vic.ReadRegister(0x19), 0xF8);
  EXPECT_TRUE(cpu.irqFromVic);
  RunTo(200, 40);
  vic.LatchLightPen();
  EXPECT_EQ(vic.ReadRegister(0x13), 30);
  EXPECT_EQ(vic.ReadRegister(0x14), 120);
  // A new frame re-arms it; line 262 shows as its low byte.
  RunTo(0, 3);
  RunTo(262, 14);
  vic.LatchLightPen();
  EXPECT_EQ(vic.ReadRegister(0x13), 2);
  EXPECT_EQ(vic.ReadRegister(0x14), 262 - 256);
}

TEST_F(VicBus, SpriteFetchesStallTheirOwnCycles) {
  BlankTextScreen();
  Write(0x11, 0x0B);  // no bad lines
  Write(0x15, 0x89);  // sprites 0, 3 and 7
  for (int n : {0, 3, 7}) Write(2 * n + 1, 100);
  DrawFrame();
  RunTo(0, 2);
  const auto stalls = BaLowCyclesOfOneFrame();
  // DMA runs from cycle 55 of line 100 to cycle 16 of line 121.
  std::set<int> line100 = Range(55, 59);
  line100.insert({61, 62, 63});
  EXPECT_EQ(stalls[100], line100);
  for (int line = 101; line <= 120; ++line) {
    std::set<int> want = Range(55, 59);
    want.insert({61, 62, 63, 1, 2});
    want.merge(Range(6, 10));
    EXPECT_EQ(stalls[line], want) << "line " << line;
  }
  std::set<int> line121 = {1, 2};
  line121.merge(Range(6, 10));
  EXPECT_EQ(stalls[121], line121);
  EXPECT_TRUE(stalls[122].empty());
  EXPECT_TRUE(stalls[99].empty());
}

}  // namespace
}  // namespace kolvo::test
