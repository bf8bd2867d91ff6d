// Sprites: position, expansion, multicolour, priority, collisions and the
// two settings. Expected pictures come from the sprite data pixel by pixel.
#include <random>
#include <set>
#include <vector>

#include "vic_test_support.h"

namespace kolvo::test {
namespace {

constexpr int kMulticolor0 = 10;
constexpr int kMulticolor1 = 13;

struct Sprite {
  int x = 0;
  int y = 0;
  int color = 1;
  bool xExpanded = false;
  bool yExpanded = false;
  bool multicolor = false;
  bool behind = false;
};

class VicSprites : public VicTest {
 protected:
  VicSprites() {
    machine.RunCycles(VicChip::kCyclesPerFrame);  // closes the border
    BlankTextScreen();
    Write(0x25, kMulticolor0);
    Write(0x26, kMulticolor1);
  }

  // Sprite n: data at $0800 + 64 n (pointer 32 + n), random rows unless
  // solid.
  void Place(int n, const Sprite& sprite, bool solid = false) {
    sprites_[n] = sprite;
    std::mt19937 random(static_cast<unsigned>(n + 1));
    for (int i = 0; i < 63; ++i) Poke(static_cast<uint16_t>(0x0800 + 64 * n + i), solid ? 0xFF : static_cast<uint8_t>(random()));
    Poke(static_cast<uint16_t>(0x07F8 + n), static_cast<uint8_t>(32 + n));
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    auto setBit = [&](int reg, bool on) {
      Write(reg, static_cast<uint8_t>((vic.PeekRegister(reg) & ~bit) | (on ? bit : 0)));
    };
    Write(2 * n, static_cast<uint8_t>(sprite.x));
    Write(2 * n + 1, static_cast<uint8_t>(sprite.y));
    setBit(0x10, sprite.x & 0x100);
    setBit(0x15, true);
    setBit(0x17, sprite.yExpanded);
    setBit(0x1B, sprite.behind);
    setBit(0x1C, sprite.multicolor);
    setBit(0x1D, sprite.xExpanded);
    Write(0x27 + n, static_cast<uint8_t>(sprite.color));
  }

  // Sprite n's colour at a position, or -1 where it is transparent.
  int SpritePixel(int n, int line, int column) const {
    const Sprite& s = sprites_[n];
    const int dy = line - (s.y + 1);
    if (s.x >= 504) return -1;  // never reached
    const int start = s.x + 8 >= 504 ? s.x + 8 - 504 : s.x + 8;  // X wraps from 503 to 0
    const int dx = column - start;
    if (dy < 0 || dy >= (s.yExpanded ? 42 : 21) || dx < 0 || dx >= (s.xExpanded ? 48 : 24)) return -1;
    const int row = s.yExpanded ? dy / 2 : dy;
    const int pixel = s.xExpanded ? dx / 2 : dx;  // 0-23 within the row
    const uint8_t* data = &machine.ram[0x0800 + 64 * n + 3 * row];
    if (!s.multicolor) return (data[pixel / 8] >> (7 - pixel % 8)) & 1 ? s.color : -1;
    const int pairIndex = pixel / 2;
    const int pair = (data[pairIndex / 4] >> (6 - 2 * (pairIndex % 4))) & 3;
    const int colors[4] = {-1, kMulticolor0, s.color, kMulticolor1};
    return colors[pair];
  }

  // Whether the sprites `which` collided with each other on `line`, whose
  // pixels run to X 503 in cycle 13 of the next.
  bool CollidesOn(int line, uint8_t which = 0x03) {
    RunTo(line, 15);
    vic.ReadRegister(0x1E);
    RunTo(line + 1, 15);
    return vic.ReadRegister(0x1E) == which;
  }

  // The blank screen with sprites 0..count-1 on it, lower numbers in front.
  int WithSprites(int count, int line, int column) const {
    const int blank = BlankPixel(line, column);
    if (blank == kBorder) return kBorder;
    for (int n = 0; n < count; ++n) {
      const int color = SpritePixel(n, line, column);
      if (color >= 0) return color;
    }
    return blank;
  }

  Sprite sprites_[8];
};

TEST_F(VicSprites, FirstRowAtColumn32OnLine51) {
  Place(0, {.x = 24, .y = 50, .color = 1});
  Poke(0x0800, 0x80);  // leftmost pixel of the first row set
  DrawFrame();
  EXPECT_EQ(Pixel(51, 32), 1);
  EXPECT_EQ(Pixel(51, 33), kBackground);
  EXPECT_EQ(Pixel(50, 32), kBorder);  // line 51 is the first of the window
  EXPECT_TRUE(PictureIs([this](int line, int column) { return WithSprites(1, line, column); }));
}

TEST_F(VicSprites, ExpansionAndMulticolour) {
  for (int flags = 0; flags < 8; ++flags) {
    Place(0, {.x = 100, .y = 80, .color = 3, .xExpanded = (flags & 1) != 0, .yExpanded = (flags & 2) != 0,
              .multicolor = (flags & 4) != 0});
    DrawFrame();
    EXPECT_TRUE(PictureIs([this](int line, int column) { return WithSprites(1, line, column); }))
        << "X expanded " << (flags & 1) << ", Y expanded " << (flags & 2) << ", multicolour " << (flags & 4);
  }
}

TEST_F(VicSprites, SpritesLeftOfTheWindowAndAcrossXMsb) {
  Place(0, {.x = 10, .y = 60, .color = 2});          // partly under the left border
  Place(1, {.x = 0x110, .y = 90, .color = 4});        // X bit 8
  Place(2, {.x = 300, .y = 120, .color = 5, .xExpanded = true, .multicolor = true});  // into the right border
  DrawFrame();
  EXPECT_TRUE(PictureIs([this](int line, int column) { return WithSprites(3, line, column); }));
}

// The chip compares X with its pixel counter, which runs 0-503: a sprite
// far right goes on under the border to the edge of the picture and
// collides there, X 496-503 starts left of the picture's first column
// (hvborder2 shows sprites there), and X 504-511 is never reached.
TEST_F(VicSprites, FarRightAndWrappingPositions) {
  struct Case {
    int x;
    bool expanded;
    bool collides;
  };
  for (const Case c : {Case{329, true, true}, Case{353, false, true}, Case{400, false, true}, Case{496, false, true},
                       Case{503, true, true}, Case{504, false, false}, Case{511, true, false}}) {
    for (int n = 0; n < 2; ++n) Place(n, {.x = c.x, .y = 100, .color = 2 + n, .xExpanded = c.expanded}, true);
    DrawFrame();
    vic.ReadRegister(0x1E);
    DrawFrame();
    EXPECT_EQ(vic.ReadRegister(0x1E), c.collides ? 0x03 : 0x00) << "X " << c.x;
    EXPECT_TRUE(PictureIs([&](int line, int column) { return WithSprites(1, line, column); })) << "X " << c.x;
  }
}

// A sprite's display goes on and off at X 356: from there on it starts on
// its Y line itself and ends a line early, while one at X 355 shows its
// last row on line Y + 21 (sbsprf24-163); sprite 0, whose p-access is in
// the cycle of the check, loses that last row from X 354 on (spritegap3).
// Two solid sprites 0 and 1 collide where both show.
TEST_F(VicSprites, DisplayGoesOnAndOffAtX356) {
  struct Case {
    int x;
    bool onLineY;
    bool onLineY21;
  };
  for (const Case c : {Case{353, false, true}, Case{354, false, false}, Case{355, false, false},
                       Case{356, true, false}}) {
    for (int n = 0; n < 2; ++n) Place(n, {.x = c.x, .y = 100}, true);
    EXPECT_EQ(CollidesOn(100), c.onLineY) << "X " << c.x;
    EXPECT_TRUE(CollidesOn(110)) << "X " << c.x;
    EXPECT_EQ(CollidesOn(121), c.onLineY21) << "X " << c.x;
  }
  // Sprite 1 alone against sprite 2 at X 355: its last row still shows.
  Write(0x15, 0x00);
  for (int n = 1; n < 3; ++n) Place(n, {.x = 355, .y = 100}, true);
  EXPECT_TRUE(CollidesOn(121, 0x06));
}

// The Y compare that switches a sprite's DMA on lets an X compare within
// the same cycle start the sprite on line Y already, before its display
// goes on in cycle 58: cycle 55 holds X 332-339, cycle 56 X 340-347
// (demusinterruptus). What it shows then is what the bus left in its data,
// not its own bytes: two sprites of empty rows collide there and only there.
TEST_F(VicSprites, DmaSwitchedOnStartsSpritesWithinItsCycle) {
  struct Case {
    int x;
    bool switchedIn56;  // Y written between the two compares
    bool collides;
  };
  for (const Case c : {Case{331, false, false}, Case{332, false, true}, Case{339, false, true},
                       Case{340, false, false}, Case{355, false, false}, Case{339, true, false},
                       Case{340, true, true}, Case{347, true, true}, Case{348, true, false}}) {
    for (int n = 0; n < 2; ++n) {
      Place(n, {.x = c.x, .y = c.switchedIn56 ? 200 : 100});
      Fill(static_cast<uint16_t>(0x0800 + 64 * n), 63, 0x00);
    }
    RunTo(100, 15);
    vic.ReadRegister(0x1E);
    if (c.switchedIn56) {
      RunTo(100, 56);
      for (int n = 0; n < 2; ++n) Write(2 * n + 1, 100);
    }
    RunTo(101, 15);
    EXPECT_EQ(vic.ReadRegister(0x1E) == 0x03, c.collides) << "X " << c.x << (c.switchedIn56 ? ", cycle 56" : "");
    EXPECT_FALSE(CollidesOn(101)) << "X " << c.x;
  }
}

// On line Y a sprite in the gap before its fetches reach the shifter shows
// what the bus left in its data while its DMA was off ($FF, the idle read,
// $FF), not the bits of its last row: sprite 1 of empty rows collides
// there with solid sprite 0, which already shows its row 0, and only there.
TEST_F(VicSprites, SpriteInTheGapShowsTheBusOnLineY) {
  Place(0, {.x = 0x170, .y = 100}, true);
  Place(1, {.x = 0x170, .y = 100});
  Fill(0x0840, 63, 0x00);
  DrawFrame();
  EXPECT_TRUE(CollidesOn(100));
  EXPECT_FALSE(CollidesOn(101));
}

// A sprite's three fetches reach its shifter together, after the last of
// them (X 367 + 16 n): one starting between X 356 and there shows the
// bits fetched before, each row a line late (spritegap3). Sprite n has
// only row 5 set; sprite 0 beside it is solid and shows rows 0-20 on
// lines Y to Y + 20.
TEST_F(VicSprites, FetchesReachTheShifterAfterTheLastOne) {
  struct Case {
    int n;
    int x;
    bool late;
  };
  for (const Case c : {Case{1, 0x170, true}, Case{1, 0x17E, true}, Case{1, 0x17F, false}, Case{2, 0x170, true},
                       Case{2, 0x18E, true}, Case{2, 0x18F, false}, Case{7, 0x1DE, true}, Case{7, 0x1DF, false}}) {
    Write(0x15, 0x00);
    Place(0, {.x = c.x, .y = 100}, true);
    Place(c.n, {.x = c.x, .y = 100});
    Fill(static_cast<uint16_t>(0x0800 + 64 * c.n), 63, 0x00);
    Fill(static_cast<uint16_t>(0x0800 + 64 * c.n + 15), 3, 0xFF);
    const uint8_t both = static_cast<uint8_t>(1 | 1 << c.n);
    EXPECT_EQ(CollidesOn(105, both), !c.late) << "sprite " << c.n << " X " << c.x;
    EXPECT_EQ(CollidesOn(106, both), c.late) << "sprite " << c.n << " X " << c.x;
  }
}

// Graphics with the priority bit: set pixels (multicolour pairs 10 and 11)
// stay in front of the sprite; the collision counts them either way.
TEST_F(VicSprites, PriorityAgainstTheGraphics) {
  struct Case {
    const char* name;
    uint8_t d011, d016, graphics, color;
    int pixels[8];  // the graphics within one cell
    bool foreground[8];
  };
  const Case cases[] = {
      {"text", 0x1B, 0x08, 0xF0, 1, {1, 1, 1, 1, 6, 6, 6, 6}, {1, 1, 1, 1, 0, 0, 0, 0}},
      {"multicolour text", 0x1B, 0x18, 0x5A, 9, {2, 2, 2, 2, 5, 5, 5, 5}, {0, 0, 0, 0, 1, 1, 1, 1}},
      {"ECM bitmap (black)", 0x7B, 0x08, 0xF0, 1, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 0, 0, 0, 0}},
  };
  Write(0x22, 2);
  Write(0x23, 5);
  for (const Case& c : cases) {
    Fill(0x2000, 0x2000, c.graphics);
    std::memset(machine.colorRam.get(), c.color, 1024);
    Write(0x11, c.d011);
    Write(0x16, c.d016);
    for (bool behind : {false, true}) {
      Place(0, {.x = 101, .y = 100, .color = 7, .behind = behind}, true);
      DrawFrame();
      vic.ReadRegister(0x1F);
      DrawFrame();
      EXPECT_EQ(vic.ReadRegister(0x1F), 0x01) << c.name;
      EXPECT_TRUE(PictureIs([&](int line, int column) {
        if (BlankPixel(line, column) == kBorder) return kBorder;
        const int cell = (column - 32) % 8;
        const int sprite = SpritePixel(0, line, column);
        if (sprite >= 0 && !(behind && c.foreground[cell])) return sprite;
        return c.pixels[cell];
      })) << c.name << (behind ? ", behind" : ", in front");
    }
  }
}

// The lower sprite wins a pixel before the graphics are asked: behind set
// graphics pixels it hides a higher sprite that is in front of them.
TEST_F(VicSprites, LowerSpriteBehindGraphicsHidesHigherSpriteThere) {
  Fill(0x2000, 0x800, 0xF0);
  Place(0, {.x = 100, .y = 100, .color = 2, .behind = true}, true);
  Place(1, {.x = 100, .y = 100, .color = 3}, true);
  DrawFrame();
  EXPECT_TRUE(PictureIs([this](int line, int column) {
    if (BlankPixel(line, column) == kBorder) return kBorder;
    const bool foreground = (column - 32) % 8 < 4;
    if (SpritePixel(0, line, column) >= 0) return foreground ? 1 : 2;
    return foreground ? 1 : kBackground;
  }));
}

// A collision register and its interrupt: set by the first collision, then
// only ORed until the program reads the register.
TEST_F(VicSprites, CollisionInterruptOnlyOnceUntilRead) {
  struct Case {
    const char* name;
    int reg;
    uint8_t source;
    uint8_t expected;
    int firstLine;  // first line with a collision
  };
  const Case cases[] = {
      {"sprite-sprite", 0x1E, 0x04, 0x03, 111},
      {"sprite-background", 0x1F, 0x02, 0x04, 115},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write(0x15, 0x00);  // the other case's sprites off
    Fill(0x2000, 0x800, 0x00);
    if (c.reg == 0x1E) {
      Place(0, {.x = 100, .y = 100}, true);
      Place(1, {.x = 110, .y = 110}, true);
    } else {
      Place(2, {.x = 100, .y = 100}, true);
      Fill(0x2008, 8, 0xFF);
      Fill(0x0400 + 8 * 40, 40, 0x01);  // character row 8: lines 115-122
    }
    DrawFrame();
    vic.ReadRegister(c.reg);
    Write(0x1A, c.source);
    RunTo(0, 3);
    Write(0x19, 0x0F);
    RunTo(c.firstLine - 1, 61);  // sprites shown, no collision yet
    EXPECT_EQ(vic.PeekRegister(c.reg), 0x00);
    EXPECT_EQ(vic.irqFlags, 0x00);
    RunTo(c.firstLine, 61);
    EXPECT_EQ(vic.PeekRegister(c.reg), c.expected);
    EXPECT_EQ(vic.irqFlags, 0x80 | c.source);
    EXPECT_TRUE(cpu.irqFromVic);
    Write(0x19, c.source);
    EXPECT_FALSE(cpu.irqFromVic);
    RunTo(c.firstLine + 1, 61);
    EXPECT_EQ(vic.irqFlags, 0x00);
    EXPECT_EQ(vic.ReadRegister(c.reg), c.expected);
    RunTo(c.firstLine + 2, 61);
    EXPECT_EQ(vic.irqFlags, 0x80 | c.source);
    EXPECT_TRUE(cpu.irqFromVic);
    Write(0x19, 0x0F);
  }
}

// Behind the vertical border the graphics count for nothing, even where
// the chip is still in display state.
TEST_F(VicSprites, NoBackgroundCollisionUnderTheVerticalBorder) {
  Fill(0x2000, 0x800, 0xFF);
  Write(0x11, 0x1F);  // Y scroll 7: character row 24 runs to line $FE
  for (const auto& [y, collides] : {std::pair{0xEE, true}, std::pair{0xFA, false}}) {
    Place(0, {.x = 100, .y = y}, true);
    DrawFrame();
    vic.ReadRegister(0x1F);
    DrawFrame();
    EXPECT_EQ(vic.ReadRegister(0x1F) != 0, collides) << "Y " << y;
  }
}

TEST_F(VicSprites, CollisionsSettingOffKeepsRegistersClearButPriority) {
  CurrentSettings.SpriteCollisions = false;
  Fill(0x2000, 0x800, 0xF0);
  Write(0x1A, 0x06);
  Place(0, {.x = 100, .y = 100, .color = 2, .behind = true}, true);
  Place(1, {.x = 112, .y = 100, .color = 3}, true);
  DrawFrame();
  EXPECT_EQ(vic.ReadRegister(0x1E), 0x00);
  EXPECT_EQ(vic.ReadRegister(0x1F), 0x00);
  EXPECT_EQ(vic.irqFlags & 0x06, 0x00);
  EXPECT_FALSE(cpu.irqFromVic);
  EXPECT_EQ(Pixel(101, 108), 2);  // sprite 0 over a background pixel
  EXPECT_EQ(Pixel(101, 112), 1);  // sprite 0 behind a set pixel
  EXPECT_EQ(Pixel(101, 132), 3);  // sprite 1 alone in front of a set pixel
}

TEST_F(VicSprites, SpritesOffDrawsNothingButKeepsTheBusTiming) {
  Place(0, {.x = 100, .y = 100}, true);
  Place(1, {.x = 100, .y = 100}, true);
  Place(5, {.x = 200, .y = 150, .xExpanded = true}, true);
  const auto stallTrace = [this] {
    std::vector<bool> trace;
    RunTo(0, 3);
    for (int i = 0; i < VicChip::kCyclesPerFrame; ++i) {
      machine.RunCycles(1);
      trace.push_back(cpu.baLow);
    }
    return trace;
  };
  DrawFrame();
  const auto withSprites = stallTrace();
  vic.ReadRegister(0x1E);
  CurrentSettings.SpritesOn = false;
  const auto withoutSprites = stallTrace();
  EXPECT_EQ(withSprites, withoutSprites);
  EXPECT_TRUE(PictureIs([](int line, int column) { return BlankPixel(line, column); }));
  EXPECT_EQ(vic.ReadRegister(0x1E), 0x00);
}

// Multicolour switched on while an X-expanded sprite of $55 rows is being
// shown, at column 127: like the graphics, a pair latch that hires loads
// with the bit and a zero, whose first boundary in multicolour holds it.
// Where the sprite starts decides whether the pairs that follow start at an
// even bit (multicolour 0, after the held pixels) or an odd one (the
// sprite's colour, one bit past its end), as ss-hires-mc-exp shows. Each
// case gives columns 120-159 ('0'-'f').
TEST_F(VicSprites, MulticolourSwitchedOnWithinTheSprite) {
  struct Case {
    int firstColumn;
    const char* pixels;
  };
  const Case cases[] = {
      {104, "6611661111111111111111111111111111666666"},
      {105, "166116666aaaaaaaaaaaaaaaaaaaaaaaa6666666"},
      {106, "1166116666aaaaaaaaaaaaaaaaaaaaaaaa666666"},
      {107, "6116611111111111111111111111111111111666"},
  };
  constexpr int kLine = 110;
  for (const Case& test : cases) {
    Place(0, Sprite{test.firstColumn - 8, 100, 1, true});
    Fill(0x0800, 63, 0x55);
    Write(0x1C, 0);
    DrawFrame();
    RunTo(kLine, 29);
    Write(0x1C, 1);
    RunTo(kLine + 1, 3);
    std::string got;
    for (int column = 120; column < 160; ++column) got += "0123456789abcdef"[Pixel(kLine, column)];
    EXPECT_EQ(got, test.pixels) << "sprite from column " << test.firstColumn;
  }
}

}  // namespace
}  // namespace kolvo::test
