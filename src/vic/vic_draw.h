#pragma once
// Pixel helpers of the video chip's pipeline: 8 pixels as one 64-bit word,
// pixel 0 (leftmost) in the first byte in memory whatever the host's order.

#include <bit>
#include <cstdint>

#include "vic/vic.h"
#include "vic/vic_tables.h"

namespace kolvo::vic_draw {

// Per pixel: a where the mask byte is $FF, b elsewhere.
inline uint64_t Select(uint64_t mask, uint64_t a, uint64_t b) { return (a & mask) | (b & ~mask); }

// Multicolour: each bit pair of g picks one of four pixel values for two
// pixels (00 c0, 01 c1, 10 c2, 11 c3).
inline uint64_t MulticolorPixels(uint8_t g, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3) {
  using vic_tables::Fill;
  const uint64_t high = vic_tables::kByteMasks[(g & 0xAA) | ((g & 0xAA) >> 1)];
  const uint64_t low = vic_tables::kByteMasks[(g & 0x55) | ((g & 0x55) << 1)];
  return Select(high, Select(low, Fill(c3), Fill(c2)), Select(low, Fill(c1), Fill(c0)));
}

inline uint64_t HiresPixels(uint8_t g, uint8_t set, uint8_t clear) {
  return Select(vic_tables::kByteMasks[g], vic_tables::Fill(set), vic_tables::Fill(clear));
}

// Pairs 10 and 11 are foreground in multicolour, 00 and 01 background.
inline uint8_t MulticolorForeground(uint8_t g) {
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
inline void VicChip::VerticalCompare() {
  if (!verticalCompareLine) return;
  if (rasterLine == windowStop) {
    verticalBorder = true;
  } else if (rasterLine == windowStart && (drawControl1 & 0x10)) {
    verticalBorder = false;
  }
}

// The sequencer through a cycle whose pixels are not worked out: it loads
// the byte fetched in the cycle before within the window, else runs empty.
inline void VicChip::AdvanceSequencer(int drawnCycle) {
  if (drawnCycle >= 17 && drawnCycle <= 56 && !graphicsOff) {
    shifter = fetched[(drawnCycle - 1) & 1];
    shifterPosition = 8 - xScroll;
  } else {
    shifterPosition = 16;
  }
}

}  // namespace kolvo
