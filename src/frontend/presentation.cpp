#include "frontend/presentation.h"

#include <cstring>

#include "frontend/console/console.h"
#include "machine/front_end.h"

namespace kolvo {

const std::array<Rgb, 16> ScreenPalette = {{
    {0, 0, 0},
    {255, 255, 255},
    {104, 55, 43},
    {112, 164, 178},
    {111, 61, 134},
    {88, 141, 67},
    {53, 40, 121},
    {184, 199, 111},
    {111, 79, 37},
    {67, 57, 0},
    {154, 103, 89},
    {68, 68, 68},
    {108, 108, 108},
    {154, 210, 132},
    {108, 94, 181},
    {149, 149, 149},
}};

void BuildBlendTables(BlendTables& tables) {
  for (int a = 0; a < 16; ++a) {
    for (int b = 0; b < 16; ++b) {
      const int index = a + 16 * b;
      tables.red[index] = static_cast<uint8_t>((ScreenPalette[a].red + ScreenPalette[b].red) / 2);
      tables.green[index] = static_cast<uint8_t>((ScreenPalette[a].green + ScreenPalette[b].green) / 2);
      tables.blue[index] = static_cast<uint8_t>((ScreenPalette[a].blue + ScreenPalette[b].blue) / 2);
      tables.spareBgr[index] = {0, tables.blue[index], tables.green[index], tables.red[index]};
      if (a == b) tables.spareBgrPlain[a] = tables.spareBgr[index];
    }
  }
}

PictureGeometry GeometryFor(int zoom, int scale) {
  // A Zoom outside 0-3 (a hand-edited preferences file) shows full borders.
  if (zoom < 0 || zoom > 3) zoom = 0;
  PictureGeometry g{};
  const bool narrow = zoom == 1 || zoom == 3;
  g.firstColumn = narrow ? 32 : 0;
  g.columns = narrow ? 320 : 384;
  const bool cropped = zoom >= 2;
  if (scale == 0) {
    g.step = 230;
    g.a = 14;
    g.b = cropped ? 235 : 254;
    g.c = cropped ? 35 : 14;
  } else {
    g.step = 262;
    g.a = 0;
    g.b = cropped ? 206 : 240;
    g.c = cropped ? 30 : 0;
  }
  return g;
}

void PresentPicture(const uint8_t* frameBuffer, uint8_t* topScreen, const BlendTables& tables, int zoom,
                    int scale) {
  const PictureGeometry g = GeometryFor(zoom, scale);
  constexpr int pitch = FrontEnd::kFrameBufferWidth;
  // The two source rows of every screen row, worked out once per frame.
  struct SourceRows {
    const uint8_t* a;
    const uint8_t* b;
  };
  SourceRows rows[Console::kScreenHeight];
  const int count = g.rows();
  for (int k = 0; k < count; ++k) {
    const int t = g.step * (g.c + 1 + k);
    const int rowA = t / 230 - 1;
    // Truncates toward zero: for the first squeezed row (t - 2 * step) is
    // negative and row B comes out as 0.
    const int rowB = (t - 2 * g.step) / 230 + 1;
    rows[k] = {frameBuffer + rowA * pitch, frameBuffer + rowB * pitch};
  }
  // Column by column: in the rotated screen a column is contiguous memory
  // (rows running backwards), so the writes stream while the few hundred
  // source rows stay in the cache.
  // Each pixel but a column's last is one four-byte store reaching a byte
  // into the next pixel, which that pixel's store then overwrites.
  if (count <= 0) return;
  // Unscaled, every screen row is one picture row: no blending to do.
  bool unblended = true;
  for (int k = 0; k < count; ++k) unblended &= rows[k].a == rows[k].b;
  for (int x = g.firstColumn; x < g.firstColumn + g.columns; ++x) {
    uint8_t* out = topScreen + ScreenOffset(x + 8, g.firstScreenRow());
    if (unblended) {
      for (int k = 0; k < count - 1; ++k) {
        std::memcpy(out - 1, tables.spareBgrPlain[rows[k].a[x] & 0x0F].data(), 4);
        out -= 3;
      }
    } else {
      for (int k = 0; k < count - 1; ++k) {
        const int index = (rows[k].a[x] & 0x0F) + 16 * (rows[k].b[x] & 0x0F);
        std::memcpy(out - 1, tables.spareBgr[index].data(), 4);
        out -= 3;
      }
    }
    const int index = (rows[count - 1].a[x] & 0x0F) + 16 * (rows[count - 1].b[x] & 0x0F);
    out[0] = tables.blue[index];
    out[1] = tables.green[index];
    out[2] = tables.red[index];
  }
}

}  // namespace kolvo
