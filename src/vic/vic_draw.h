#pragma once
// Pixel helpers of the video chip's pipeline: 8 pixels as one 64-bit word,
// pixel 0 (leftmost) in the first byte in memory whatever the host's order.

#include <bit>
#include <cstring>
#include <cstdint>

#include "vic/vic.h"
#include "vic/vic_tables.h"

namespace kolvo::vic_draw {

// Per pixel: a where the mask byte is $FF, b elsewhere.
[[gnu::always_inline]] inline uint64_t Select(uint64_t mask, uint64_t a, uint64_t b) { return (a & mask) | (b & ~mask); }

// Multicolour: each bit pair of g picks one of four pixel values for two
// pixels (00 c0, 01 c1, 10 c2, 11 c3).
[[gnu::always_inline]] inline uint64_t MulticolorPixels(uint8_t g, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3) {
  using vic_tables::Fill;
  const uint64_t high = vic_tables::kByteMasks[(g & 0xAA) | ((g & 0xAA) >> 1)];
  const uint64_t low = vic_tables::kByteMasks[(g & 0x55) | ((g & 0x55) << 1)];
  return Select(high, Select(low, Fill(c3), Fill(c2)), Select(low, Fill(c1), Fill(c0)));
}

[[gnu::always_inline]] inline uint64_t HiresPixels(uint8_t g, uint8_t set, uint8_t clear) {
  return Select(vic_tables::kByteMasks[g], vic_tables::Fill(set), vic_tables::Fill(clear));
}

// Pairs 10 and 11 are foreground in multicolour, 00 and 01 background.
[[gnu::always_inline]] inline uint8_t MulticolorForeground(uint8_t g) {
  return static_cast<uint8_t>(((g >> 1) & 0x55) | (g & 0xAA));
}

// Shifts pixels towards the left edge (later pixels move to earlier ones)
// or the right edge by a count of pixels, 0-7.
inline uint64_t PixelsLeft(uint64_t pixels, int count) {
  if constexpr (std::endian::native == std::endian::little) {
    return pixels >> (8 * count);
  } else {
    return pixels << (8 * count);
  }
}
inline uint64_t PixelsRight(uint64_t pixels, int count) {
  if constexpr (std::endian::native == std::endian::little) {
    return pixels << (8 * count);
  } else {
    return pixels >> (8 * count);
  }
}

// The first `count` pixels (0-8) set in a mask.
inline uint64_t FirstPixels(int count) {
  if (count <= 0) return 0;
  return count >= 8 ? ~0ULL : PixelsLeft(~0ULL, 8 - count);
}

}  // namespace kolvo::vic_draw

namespace kolvo {

// The vertical border flip-flop follows the raster line at the first pixel
// of every cycle, not only once a line: vborder2 closes the border on a
// line whose bottom compare held for a few cycles in its middle, and
// den10-51 opens it when DEN is cleared in cycle 1 of the top line.
[[gnu::always_inline]] inline void VicChip::VerticalCompare() {
  if (!verticalCompareLine) return;
  if (rasterLine == windowStop) {
    verticalBorder = true;
  } else if (rasterLine == windowStart && (drawControl1 & 0x10)) {
    verticalBorder = false;
  }
}

// The sequencer through a cycle whose pixels are not worked out: it loads
// the byte fetched in the cycle before within the window, else runs empty.
[[gnu::always_inline]] inline void VicChip::AdvanceSequencer(int drawnCycle) {
  if (drawnCycle >= 17 && drawnCycle <= 56 && !graphicsOff) {
    shifter = fetched[(drawnCycle - 1) & 3];
    shifterPosition = 8 - xScroll;
  } else {
    shifterPosition = 16;
  }
}

// The 8 pixels of graphics byte g with the character data of a loaded
// byte, and its foreground bits (first pixel in bit 7).
[[gnu::always_inline]] inline uint64_t VicChip::RenderByte(const GraphicsFetch& byte, uint8_t g,
                                                           uint8_t& foreground) const {
  using namespace vic_draw;
  foreground = g;
  switch (displayMode) {
    case 0: return HiresPixels(g, colorMap[byte.color], backgroundPixel[0]);
    case 1:
      if (!(byte.color & 0x08)) return HiresPixels(g, colorMap[byte.color], backgroundPixel[0]);
      foreground = MulticolorForeground(g);
      return MulticolorPixels(g, backgroundPixel[0], backgroundPixel[1], backgroundPixel[2],
                              colorMap[byte.color & 0x07]);
    case 2: return HiresPixels(g, colorMap[byte.code >> 4], colorMap[byte.code & 0x0F]);
    case 3:
      foreground = MulticolorForeground(g);
      return MulticolorPixels(g, backgroundPixel[0], colorMap[byte.code >> 4], colorMap[byte.code & 0x0F],
                              colorMap[byte.color]);
    case 4: return HiresPixels(g, colorMap[byte.color], backgroundPixel[byte.code >> 6]);
    case 6: return vic_tables::Fill(colorMap[0]);
    default:  // 5 and 7: invalid multicolour modes, black with multicolour priority
      foreground = MulticolorForeground(g);
      return vic_tables::Fill(colorMap[0]);
  }
}

// What the sequencer shows once a byte has gone out.
[[gnu::always_inline]] inline uint64_t VicChip::ZeroPixels(const GraphicsFetch& byte) const {
  switch (displayMode) {
    case 2: return vic_tables::Fill(colorMap[byte.code & 0x0F]);
    case 4: return vic_tables::Fill(backgroundPixel[byte.code >> 6]);
    case 5:
    case 6:
    case 7: return vic_tables::Fill(colorMap[0]);
    default: return vic_tables::Fill(backgroundPixel[0]);
  }
}

// 8 pixels of a loaded graphics byte from its pixel `from` on; past its 8th
// pixel the sequencer shows what a zero byte shows, and so it does on a
// line that started in the vertical border (hvborder2 shows no idle
// graphics in an opened side border below the window). Foreground bits come back with
// the first pixel in bit 7.
[[gnu::always_inline]] inline uint64_t VicChip::GraphicsPixels(const GraphicsFetch& byte, int from,
                                                               uint8_t& foreground) const {
  using namespace vic_draw;
  if (from >= 8) {
    foreground = 0;
    return ZeroPixels(byte);
  }
  const uint64_t pixels = RenderByte(byte, graphicsOff ? 0 : byte.data, foreground);
  if (from <= 0) return pixels;
  foreground = static_cast<uint8_t>(foreground << from);
  return Select(FirstPixels(8 - from), PixelsLeft(pixels, from), ZeroPixels(byte));
}

// A drawn cycle with no sprite, no register change and no border edge:
// the border, or the graphics as one word.
[[gnu::always_inline]] inline void VicChip::DrawQuietCycle(int drawnCycle) {
  using namespace vic_draw;
  uint64_t pixels;
  if (mainBorder) {
    AdvanceSequencer(drawnCycle);
    pixels = vic_tables::Fill(borderPixel);
  } else if (drawnCycle >= 17 && drawnCycle <= 56 && !graphicsOff) {
    const int scroll = xScroll;
    uint8_t foreground;
    pixels = GraphicsPixels(fetched[(drawnCycle - 1) & 3], 0, foreground);
    if (scroll != 0) {
      const uint64_t rest = shifterPosition >= 8 ? ZeroPixels(shifter) : GraphicsPixels(shifter, shifterPosition, foreground);
      pixels = Select(FirstPixels(scroll), rest, PixelsRight(pixels, scroll));
    }
    shifter = fetched[(drawnCycle - 1) & 3];
    shifterPosition = 8 - scroll;
  } else {
    uint8_t foreground;
    pixels = shifterPosition >= 8 ? ZeroPixels(shifter) : GraphicsPixels(shifter, shifterPosition, foreground);
    shifterPosition = 16;
  }
  std::memcpy(frameRow + 8 * (drawnCycle - kFirstDrawnCycle), &pixels, 8);
}

}  // namespace kolvo
