#pragma once

#include <array>
#include <cstdint>

namespace kolvo {

struct Rgb {
  uint8_t red, green, blue;
  bool operator==(const Rgb&) const = default;
};

// The sixteen C64 colours as the top screen shows them.
extern const std::array<Rgb, 16> ScreenPalette;

// Entry a + 16 * b: the channel of the mean of palette colours a and b,
// rounded down, so that blending two picture rows is three look-ups.
struct BlendTables {
  std::array<uint8_t, 256> red{}, green{}, blue{};
  // The same as one four-byte store: a spare byte, then blue, green, red.
  std::array<std::array<uint8_t, 4>, 256> spareBgr{};
  // Entry a: colour a unblended, as spareBgr.
  std::array<std::array<uint8_t, 4>, 16> spareBgrPlain{};
};
void BuildBlendTables(BlendTables& tables);

// The part of the picture one Zoom/Scale combination shows: source columns
// [firstColumn, firstColumn + columns) go to screen columns from
// firstColumn + 8; screen rows [firstScreenRow, firstScreenRow + rows).
struct PictureGeometry {
  int firstColumn, columns;
  int step, a, b, c;
  int firstScreenRow() const { return c - a; }
  int rows() const { return b - c; }
};
PictureGeometry GeometryFor(int zoom, int scale);

// Converts the frame buffer (pitch 400, one colour number per byte) into the
// rotated BGR top screen. With Scale on, 273 (or 200) picture rows are
// squeezed into 240 (or 176) screen rows; a screen row that falls between
// two picture rows shows their mean.
void PresentPicture(const uint8_t* frameBuffer, uint8_t* topScreen, const BlendTables& tables, int zoom,
                    int scale);

}  // namespace kolvo
