// What the chip draws: the eight display modes, idle state, scrolling,
// the border and its colour within a line. Every expected picture is worked
// out pixel by pixel from the memory contents.
#include <random>

#include "vic_test_support.h"

namespace kolvo::test {
namespace {

constexpr int kBackgrounds[4] = {6, 2, 5, 7};

class VicGraphics : public VicTest {
 protected:
  // The border flip-flops start open; one frame closes them.
  VicGraphics() { machine.RunCycles(VicChip::kCyclesPerFrame); }

  // Bank 0: matrix $0400, characters and bitmap at $2000, random contents.
  void VariedContent() {
    std::mt19937 random(64);
    for (int i = 0; i < 1000; ++i) {
      Poke(static_cast<uint16_t>(0x0400 + i), static_cast<uint8_t>(random()));
      machine.colorRam[i] = static_cast<uint8_t>(random());  // high nybble is not wired
    }
    for (int i = 0x2000; i < 0x4000; ++i) Poke(static_cast<uint16_t>(i), static_cast<uint8_t>(random()));
    Write(0x18, 0x18);
    Write(0x20, kBorder);
    for (int i = 0; i < 4; ++i) Write(0x21 + i, static_cast<uint8_t>(kBackgrounds[i]));
  }

  void SetMode(int mode, int xScroll = 0, int yScroll = 3, bool rows25 = true, bool columns40 = true) {
    mode_ = mode;
    xScroll_ = xScroll;
    yScroll_ = yScroll;
    rows25_ = rows25;
    columns40_ = columns40;
    Write(0x11, static_cast<uint8_t>(0x10 | (rows25 ? 0x08 : 0) | ((mode & 4) << 4) | ((mode & 2) << 4) | yScroll));
    Write(0x16, static_cast<uint8_t>((columns40 ? 0x08 : 0) | ((mode & 1) << 4) | xScroll));
  }

  int Border(int line, int column) const {
    const int top = rows25_ ? 0x33 : 0x37;
    const int bottom = rows25_ ? 0xFA : 0xF6;
    // 38 columns: 7 more border pixels on the left, 9 on the right
    // (border-250 shows column 343).
    const int left = columns40_ ? 32 : 39;
    const int right = columns40_ ? 351 : 342;
    return line < top || line > bottom || column < left || column > right;
  }

  // The pixel at a window position, from the memory contents and the mode.
  int Expected(int line, int column) const {
    if (Border(line, column)) return kBorder;
    const int x = column - 32 - xScroll_;
    const bool ecm = mode_ & 4;
    const bool bitmap = mode_ & 2;
    const int firstBadLine = 0x30 + yScroll_;
    if (x < 0) {
      // Left of the first character: the background as the previous line
      // ended it, with the character data of column 39 still loaded. On the
      // first line of the window the previous line lay in the vertical
      // border; what the sequencer holds there no program here pins down.
      const int previous = line - 1;
      if (previous < (rows25_ ? 0x33 : 0x37)) return kAnyPixel;
      const bool shown = badLinesEnabled_ && previous >= firstBadLine && previous < firstBadLine + 200;
      const int code = shown ? machine.ram[0x0400 + (previous - firstBadLine) / 8 * 40 + 39] : 0;
      if (mode_ == 2) return code & 15;
      if (mode_ == 4) return kBackgrounds[code >> 6];
      return mode_ >= 5 ? 0 : kBackgrounds[0];
    }
    int code = 0;
    int color = 0;
    uint8_t g;
    if (!badLinesEnabled_ || line < firstBadLine || line >= firstBadLine + 200) {
      g = machine.ram[ecm ? 0x39FF : 0x3FFF];  // idle state
    } else {
      const int cell = (line - firstBadLine) / 8 * 40 + x / 8;
      const int rowInCell = (line - firstBadLine) % 8;
      code = machine.ram[0x0400 + cell];
      color = machine.colorRam[cell] & 0x0F;
      int address = bitmap ? 0x2000 | cell * 8 | rowInCell : 0x2000 | code * 8 | rowInCell;
      if (ecm) address &= 0xF9FF;
      g = machine.ram[address];
    }
    const int pixel = x % 8;
    const int bit = (g >> (7 - pixel)) & 1;
    const int pair = (g >> (6 - (pixel & 6))) & 3;
    switch (mode_) {
      case 0: return bit ? color : kBackgrounds[0];
      case 1:
        if (!(color & 8)) return bit ? color : kBackgrounds[0];
        return pair == 3 ? (color & 7) : kBackgrounds[pair];
      case 2: return bit ? code >> 4 : code & 15;
      case 3: {
        const int colors[4] = {kBackgrounds[0], code >> 4, code & 15, color};
        return colors[pair];
      }
      case 4: return bit ? color : kBackgrounds[code >> 6];
      default: return 0;
    }
  }

  auto ExpectedPicture() const {
    return [this](int line, int column) { return Expected(line, column); };
  }

  int mode_ = 0;
  int xScroll_ = 0;
  int yScroll_ = 3;
  bool rows25_ = true;
  bool columns40_ = true;
  bool badLinesEnabled_ = true;
};

TEST_F(VicGraphics, EachDisplayMode) {
  VariedContent();
  for (int mode = 0; mode < 8; ++mode) {
    SetMode(mode);
    DrawFrame();
    EXPECT_TRUE(PictureIs(ExpectedPicture())) << "mode " << mode;
  }
}

// With bad lines off for the frame the window shows idle graphics: the last
// byte of the bank ($39FF with ECM), set bits black.
TEST_F(VicGraphics, IdleStateGraphics) {
  VariedContent();
  Poke(0x3FFF, 0x81);
  Poke(0x39FF, 0x3C);
  badLinesEnabled_ = false;
  for (int mode : {0, 4}) {
    for (int frame = 0; frame < 2; ++frame) {
      RunTo(0, 3);
      Write(0x11, 0x0B);
      RunTo(0x31, 2);
      SetMode(mode);
      RunTo(0, 3);
    }
    EXPECT_TRUE(PictureIs(ExpectedPicture())) << "mode " << mode;
  }
}

TEST_F(VicGraphics, HorizontalScroll) {
  VariedContent();
  for (int mode : {0, 2, 3, 4}) {
    for (int scroll = 0; scroll < 8; ++scroll) {
      SetMode(mode, scroll);
      DrawFrame();
      EXPECT_TRUE(PictureIs(ExpectedPicture())) << "mode " << mode << ", X scroll " << scroll;
    }
  }
}

// Y scroll moves the bad lines; lines of the window outside the 25
// character rows show idle graphics.
TEST_F(VicGraphics, VerticalScroll) {
  VariedContent();
  Poke(0x3FFF, 0x18);
  for (int scroll = 0; scroll < 8; ++scroll) {
    SetMode(0, 0, scroll);
    DrawFrame();
    EXPECT_TRUE(PictureIs(ExpectedPicture())) << "Y scroll " << scroll;
  }
}

TEST_F(VicGraphics, BorderFor24RowsAnd38Columns) {
  VariedContent();
  for (bool rows25 : {true, false}) {
    for (bool columns40 : {true, false}) {
      SetMode(0, 0, 3, rows25, columns40);
      DrawFrame();
      EXPECT_TRUE(PictureIs(ExpectedPicture())) << "25 rows " << rows25 << ", 40 columns " << columns40;
    }
  }
}

TEST_F(VicGraphics, DisplayDisabledKeepsTheBorderClosed) {
  VariedContent();
  Write(0x11, 0x0B);
  DrawFrame();
  DrawFrame();
  EXPECT_TRUE(PictureIs([](int, int) { return kBorder; }));
}

// A border colour written in a cycle shows from the second of the cycle's
// 8 pixels on (the background bars of ss-mc-hires show it); cycle c puts
// out columns 8 (c - 13) on. Between cycles 29 and 30 the write is the
// processor's of cycle 29.
TEST_F(VicGraphics, BorderColourChangesWithinALine) {
  VariedContent();
  SetMode(0);
  DrawFrame();
  RunTo(20, 30);
  Write(0x20, 2);
  RunTo(100, 40);
  Write(0x20, 5);
  RunTo(0, 3);
  EXPECT_TRUE(PictureIs([this](int line, int column) {
    if (!Border(line, column)) return Expected(line, column);
    if (line < 20 || (line == 20 && column < 8 * (29 - 13) + 1)) return kBorder;
    if (line < 100 || (line == 100 && column < 8 * (39 - 13) + 1)) return 2;
    return 5;
  }));
}

// A mode change within a character. The decoder takes the new mode at the
// fourth pixel of the write's cycle, but a $D011 bit cleared holds to the
// sixth; the decoder reads a two-bit pair latch that in hires takes the
// current bit and a zero every pixel and in multicolour a pair every second
// pixel, with $D016's MCM reaching the latch at the seventh pixel and the
// first multicolour pixel holding it (modesplit, videomode-v). Graphics
// byte $66 (or $99, $CC), screen code $34, colour $0D; backgrounds 6, 1, 2.
// Each case gives the 16 pixels from the write's cycle on ('0'-'f').
TEST_F(VicGraphics, ModeChangeWithinACharacter) {
  struct Case {
    const char* what;
    uint8_t data;
    uint8_t control1Before, control2Before;  // the write changes one of them
    int reg;
    uint8_t value;
    const char* pixels;
  };
  const Case cases[] = {
      {"hires to multicolour text", 0x99, 0x1B, 0x08, 0x16, 0x18, "d66d266622112211"},
      {"hires to multicolour text", 0xCC, 0x1B, 0x08, 0x16, 0x18, "dd66226655665566"},
      {"hires to multicolour text", 0x66, 0x1B, 0x08, 0x16, 0x18, "6dd6622211221122"},
      {"hires to multicolour text, X scroll 1", 0x99, 0x1B, 0x09, 0x16, 0x19, "dd66226622211221"},
      {"multicolour to hires text", 0x66, 0x1B, 0x18, 0x16, 0x08, "112266d66dd66dd6"},
      {"multicolour bitmap to hires bitmap", 0x66, 0x3B, 0x18, 0x16, 0x08, "3344443443344334"},
      {"multicolour text to invalid: black from the fourth pixel", 0x66, 0x1B, 0x18, 0x11, 0x5B,
       "1122000000000000"},
      {"invalid to multicolour bitmap: black to the sixth", 0x66, 0x5B, 0x18, 0x11, 0x3B, "0000004433443344"},
      {"multicolour bitmap to text: the bitmap to the sixth", 0x66, 0x3B, 0x18, 0x11, 0x1B, "33443322"},
  };
  constexpr int kLine = 100;
  constexpr int kWriteCycle = 30;
  for (const Case& test : cases) {
    Fill(0x0400, 1000, 0x34);
    Fill(0x2000, 0x2000, test.data);
    std::memset(machine.colorRam.get(), 0x0D, 1024);
    Write(0x18, 0x18);
    Write(0x20, kBorder);
    Write(0x21, 6);
    Write(0x22, 1);
    Write(0x23, 2);
    Write(0x11, test.control1Before);
    Write(0x16, test.control2Before);
    DrawFrame();
    RunTo(kLine, kWriteCycle + 1);
    Write(test.reg, test.value);
    RunTo(kLine + 1, 3);
    std::string got;
    for (int i = 0; test.pixels[i] != 0; ++i) got += "0123456789abcdef"[Pixel(kLine, 8 * (kWriteCycle - 13) + i)];
    EXPECT_EQ(got, test.pixels) << test.what << ", byte " << int{test.data};
  }
}

// X scroll reaches the shifter's load at the seventh pixel of the write's
// cycle: 4 to 5 in cycle 30 still loads at the fourth pixel of cycle 30, so
// the byte loaded there runs out at the fourth pixel of cycle 31 and one
// background pixel shows before the next load (modesplit). Characters all
// set, so every other pixel of the window is the character colour.
TEST_F(VicGraphics, XScrollChangeWithinALine) {
  BlankTextScreen();
  Fill(0x2000, 0x800, 0xFF);
  Write(0x16, 0x0C);
  DrawFrame();
  constexpr int kLine = 100;
  RunTo(kLine, 31);
  Write(0x16, 0x0D);
  RunTo(kLine + 1, 3);
  const int gap = 8 * (31 - 13) + 4;
  for (int column = 8 * (29 - 13); column < 8 * (34 - 13); ++column) {
    EXPECT_EQ(Pixel(kLine, column), column == gap ? kBackground : 1) << "column " << column;
  }
}

// The g-access in the cycle after BMM is cleared still drives the bitmap's
// address along with the character's and reads from their OR; setting BMM
// takes the bitmap's address at once (videomode-v, videomode2). Line $34:
// row 0, character row 1; every cell shows code $40 (row 1 at $2201). A
// write in cycle 20 precedes the g-access of cycle 21 (bitmap row $2029, OR
// $2229), drawn in cycle 22; cycle 23 draws the access of cycle 22 (bitmap
// $2031). Each case gives the 16 pixels drawn in cycles 22 and 23.
TEST_F(VicGraphics, BitmapAddressHeldAfterBitmapOff) {
  struct Case {
    const char* what;
    uint8_t before, after;
    const char* pixels;
  };
  const Case cases[] = {
      {"bitmap to text: the OR, then the character", 0x3B, 0x1B, "66dddd666666dddd"},
      {"text to bitmap: the bitmap at once", 0x1B, 0x3B, "4444000040000004"},
  };
  constexpr int kLine = 0x34;
  constexpr int kWriteCycle = 20;
  for (const Case& test : cases) {
    Fill(0x0400, 1000, 0x40);
    Fill(0x2000, 0x2000, 0x00);
    Poke(0x2201, 0x0F);
    Poke(0x2029, 0xF0);
    Poke(0x2229, 0x3C);
    Poke(0x2031, 0x81);
    std::memset(machine.colorRam.get(), 0x0D, 1024);
    Write(0x18, 0x18);
    Write(0x20, kBorder);
    Write(0x21, 6);
    Write(0x16, 0x08);
    Write(0x11, test.before);
    DrawFrame();
    RunTo(kLine, kWriteCycle + 1);
    Write(0x11, test.after);
    RunTo(kLine + 1, 3);
    std::string got;
    for (int i = 0; test.pixels[i] != 0; ++i) got += "0123456789abcdef"[Pixel(kLine, 8 * (22 - 13) + i)];
    EXPECT_EQ(got, test.pixels) << test.what;
  }
}

}  // namespace
}  // namespace kolvo::test
