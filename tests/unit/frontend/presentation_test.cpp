/*
 * Checks how the picture is cropped, squeezed and placed on the 400 by 240 top screen. The fixture
 * builds the blend tables and a patterned frame buffer, PresentPicture draws into a plain byte
 * buffer, and the pixels are compared with colours worked out from the same pattern. The last test
 * goes through DrawFrame instead, to check what happens to both screen buffers when Zoom or Scale
 * changes.
 */
#include "frontend/presentation.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "front_end_fixture.h"
#include "frontend/console/console.h"

namespace kolvo {
namespace {

using test::PixelAt;

constexpr int kPitch = 400;

// Colour number of picture pixel (column, row) in the test pattern: every
// row and every column of a neighbourhood differs.
uint8_t Pattern(int column, int row) { return static_cast<uint8_t>((column * 3 + row * 5) % 16); }

struct PresentationTest : ::testing::Test {
  PresentationTest() : frameBuffer(kPitch * 900, 0), screen(Console::kTopBytes, 0x11) {
    BuildBlendTables(tables);
    // One row more than the picture's 272, because the squeezed full picture shows row 272 on its
    // last screen line.
    for (int row = 0; row < 273; ++row) {
      for (int column = 0; column < 384; ++column) frameBuffer[row * kPitch + column] = Pattern(column, row);
    }
  }
  Rgb Shown(int column, int row) const { return ScreenPalette[Pattern(column, row)]; }
  // Halves each channel with integer division, the same rounding down that the blend tables must
  // have.
  Rgb Mean(int column, int rowA, int rowB) const {
    const Rgb a = Shown(column, rowA), b = Shown(column, rowB);
    return Rgb{uint8_t((a.red + b.red) / 2), uint8_t((a.green + b.green) / 2), uint8_t((a.blue + b.blue) / 2)};
  }
  std::vector<uint8_t> frameBuffer;
  std::vector<uint8_t> screen;
  BlendTables tables;
};

TEST_F(PresentationTest, BlendTablesHoldTheMeanOfTwoColoursRoundedDown) {
  // The index is the first colour + 16 * the second. Black and white give 255 / 2 = 127, and must
  // do so in either order.
  EXPECT_EQ(tables.red[0 + 16 * 1], 127);
  EXPECT_EQ(tables.green[1 + 16 * 0], 127);
  EXPECT_EQ(tables.blue[0 + 16 * 1], 127);
  // light red (154,103,89) and cyan (112,164,178)
  EXPECT_EQ(tables.red[10 + 16 * 3], 133);
  // (103 + 164) / 2 is 133.5, so rounding to nearest would give 134 here.
  EXPECT_EQ(tables.green[10 + 16 * 3], 133);
  EXPECT_EQ(tables.blue[10 + 16 * 3], 133);
  for (int colour = 0; colour < 16; ++colour) {
    // colour * 17 is colour + 16 * colour, the entry for a colour mixed with itself, which has to
    // come back unchanged.
    EXPECT_EQ(tables.red[colour * 17], ScreenPalette[colour].red);
    EXPECT_EQ(tables.blue[colour * 17], ScreenPalette[colour].blue);
  }
}

// Where each Zoom/Scale combination puts the picture, worked out by hand.
struct Geometry {
  int zoom, scale;
  int firstScreenColumn, lastScreenColumn;  // source column = screen column - 8
  int firstScreenRow, lastScreenRow;
  int firstSourceRow, lastSourceRow;  // the rows shown at the first and last screen row
};
// Unsqueezed modes show as many source rows as screen rows: 21 to 220 and 35 to 234 are both 200.
// With Scale 1, 240 screen rows hold 273 source rows, or 176 hold 200. Odd Zoom values trim 32
// columns from each side.
constexpr Geometry kGeometries[] = {
    {0, 0, 8, 391, 0, 239, 14, 253},   {1, 0, 40, 359, 0, 239, 14, 253},
    {2, 0, 8, 391, 21, 220, 35, 234},  {3, 0, 40, 359, 21, 220, 35, 234},
    {0, 1, 8, 391, 0, 239, 0, 272},    {1, 1, 40, 359, 0, 239, 0, 272},
    {2, 1, 8, 391, 30, 205, 34, 233},  {3, 1, 40, 359, 30, 205, 34, 233},
};

TEST_F(PresentationTest, EachZoomAndScaleShowsItsPartOfThePictureAndTouchesNothingElse) {
  for (const Geometry& g : kGeometries) {
    SCOPED_TRACE(::testing::Message() << "Zoom " << g.zoom << " Scale " << g.scale);
    // Filled again for each mode, or pixels drawn by the one before would count as touched.
    std::memset(screen.data(), 0x11, screen.size());
    PresentPicture(frameBuffer.data(), screen.data(), tables, g.zoom, g.scale);
    const Rgb untouched{0x11, 0x11, 0x11};
    for (int y = 0; y < 240; ++y) {
      for (int x = 0; x < 400; ++x) {
        const bool inside = x >= g.firstScreenColumn && x <= g.lastScreenColumn && y >= g.firstScreenRow &&
                            y <= g.lastScreenRow;
        if (!inside) {
          ASSERT_EQ(PixelAt(screen.data(), x, y), untouched) << "at " << x << "," << y;
        } else if (g.scale == 0) {
          // One to one.
          ASSERT_EQ(PixelAt(screen.data(), x, y), Shown(x - 8, y - g.firstScreenRow + g.firstSourceRow))
              << "at " << x << "," << y;
        }
      }
    }
    // The first and last rows are unblended in the squeezed modes too, so one check serves both
    // Scale values. The rows between are left to the next test.
    for (int x = g.firstScreenColumn; x <= g.lastScreenColumn; x += 17) {
      EXPECT_EQ(PixelAt(screen.data(), x, g.firstScreenRow), Shown(x - 8, g.firstSourceRow));
      EXPECT_EQ(PixelAt(screen.data(), x, g.lastScreenRow), Shown(x - 8, g.lastSourceRow));
    }
  }
}

TEST_F(PresentationTest, SqueezedRowsBetweenTwoPictureRowsShowTheirMean) {
  // Screen row 7 of the full picture lies between rows 7 and 8; screen row
  // 35 of the cropped one between rows 39 and 40. Their neighbours do not.
  PresentPicture(frameBuffer.data(), screen.data(), tables, 0, 1);
  // Screen row 6 shows a single picture row, while 7 and 8 are both blends, of rows 7 and 8 and of
  // rows 8 and 9.
  for (int x = 8; x < 392; x += 23) {
    EXPECT_EQ(PixelAt(screen.data(), x, 6), Shown(x - 8, 6));
    EXPECT_EQ(PixelAt(screen.data(), x, 7), Mean(x - 8, 7, 8));
    EXPECT_EQ(PixelAt(screen.data(), x, 8), Mean(x - 8, 8, 9));
  }
  PresentPicture(frameBuffer.data(), screen.data(), tables, 3, 1);
  for (int x = 40; x < 360; x += 23) {
    // Up to here the picture row is the screen row + 4. Screen row 35 takes in two picture rows,
    // so by row 37 the distance has grown to 5.
    EXPECT_EQ(PixelAt(screen.data(), x, 34), Shown(x - 8, 38));
    EXPECT_EQ(PixelAt(screen.data(), x, 35), Mean(x - 8, 39, 40));
    EXPECT_EQ(PixelAt(screen.data(), x, 37), Shown(x - 8, 42));
  }

  // Black over white averages to mid grey.
  for (int column = 0; column < 384; ++column) {
    // Overwrites just the two rows that screen row 7 blends.
    frameBuffer[7 * kPitch + column] = 0;
    frameBuffer[8 * kPitch + column] = 1;
  }
  PresentPicture(frameBuffer.data(), screen.data(), tables, 0, 1);
  EXPECT_EQ(PixelAt(screen.data(), 200, 7), (Rgb{127, 127, 127}));
}

TEST(DrawFrame, AZoomChangeBlacksOutBothTopBuffersOnceAScaleChangeDoesNot) {
  test::FrontEndRig rig;
  // Each fill reaches only the current back buffer, so a swap between two fills is needed to mark
  // both.
  auto fillBoth = [&](uint8_t value) {
    std::memset(rig.console.TopBackBuffer(), value, Console::kTopBytes);
    rig.console.SwapBuffers();
    std::memset(rig.console.TopBackBuffer(), value, Console::kTopBytes);
  };
  // 272 rows are enough, since Zoom 3 reads nothing below row 234 in either Scale.
  std::memset(rig.state.frameBuffer.get(), 1, 400 * 272);  // white picture
  fillBoth(0x55);
  CurrentSettings.Zoom = 3;
  rig.frontEnd().DrawFrame(false);
  EXPECT_EQ(rig.state.lastZoom, 3);
  const uint8_t* shown = rig.console.TopFrontBuffer();
  // Column 39 and row 221 lie just outside the picture, and column 40, row 21 is its first pixel,
  // so an edge wrong by one shows up.
  EXPECT_EQ(PixelAt(shown, 39, 100), (Rgb{0, 0, 0}));
  EXPECT_EQ(PixelAt(shown, 40, 21), (Rgb{255, 255, 255}));
  EXPECT_EQ(PixelAt(shown, 200, 221), (Rgb{0, 0, 0}));
  const uint8_t* back = rig.console.TopBackBuffer();
  // The buffer not on show must be cleared as well, or its old border would come back at the next
  // swap.
  for (int i = 0; i < Console::kTopBytes; ++i) ASSERT_EQ(back[i], 0) << "byte " << i;

  // Same Zoom, other Scale: what the new mode leaves uncovered stays as it was.
  fillBoth(0x55);
  CurrentSettings.Scale = 1;
  rig.frontEnd().DrawFrame(false);
  // DrawFrame swaps the buffers, so the pointer taken earlier no longer leads to the one on show.
  shown = rig.console.TopFrontBuffer();
  EXPECT_EQ(PixelAt(shown, 39, 100), (Rgb{0x55, 0x55, 0x55}));
  // Squeezed, the picture starts at row 30 instead of 21, so row 29 keeps the fill value.
  EXPECT_EQ(PixelAt(shown, 100, 29), (Rgb{0x55, 0x55, 0x55}));
  EXPECT_EQ(PixelAt(shown, 100, 30), (Rgb{255, 255, 255}));
}

}  // namespace
}  // namespace kolvo
