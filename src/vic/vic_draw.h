#pragma once
// Drawing of one 8-pixel chunk per cycle. Inline: the cycle table calls
// these 48 times per drawn line.

#include <cstring>

#include "vic/vic.h"
#include "vic/vic_tables.h"

namespace kolvo {

namespace vic_draw {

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

}  // namespace vic_draw

inline uint8_t VicChip::BackgroundChunkPixel() const {
  switch (displayMode) {
    case 2: return colorMap[rememberedCode & 0x0F];
    case 4: return backgroundPixel[rememberedCode >> 6];
    case 5:
    case 6:
    case 7: return colorMap[0];
    default: return backgroundPixel[0];
  }
}

inline void VicChip::DrawBackgroundChunk() {
  const uint64_t pixels = vic_tables::Fill(BackgroundChunkPixel());
  std::memcpy(drawPosition, &pixels, 8);
}

// The graphics of the previous g-access, shifted right by X scroll so that
// they reach into the next chunk, which the next cycle draws over from its
// own position.
inline void VicChip::DrawGraphicsChunk() {
  using namespace vic_draw;
  if (verticalBorder) {
    DrawBackgroundChunk();
    return;
  }
  const uint8_t g = graphicsByte;
  uint64_t pixels;
  uint8_t foreground = g;
  switch (displayMode) {
    case 0: pixels = HiresPixels(g, colorMap[colorNybble], backgroundPixel[0]); break;
    case 1:
      if (colorNybble & 0x08) {
        pixels = MulticolorPixels(g, backgroundPixel[0], backgroundPixel[1], backgroundPixel[2],
                                  colorMap[colorNybble & 0x07]);
        foreground = MulticolorForeground(g);
      } else {
        pixels = HiresPixels(g, colorMap[colorNybble], backgroundPixel[0]);
      }
      break;
    case 2: pixels = HiresPixels(g, colorMap[characterCode >> 4], colorMap[characterCode & 0x0F]); break;
    case 3:
      pixels = MulticolorPixels(g, backgroundPixel[0], colorMap[characterCode >> 4],
                                colorMap[characterCode & 0x0F], colorMap[colorNybble]);
      foreground = MulticolorForeground(g);
      break;
    case 4: pixels = HiresPixels(g, colorMap[colorNybble], backgroundPixel[characterCode >> 6]); break;
    case 6: pixels = vic_tables::Fill(colorMap[0]); break;
    default:  // 5 and 7: invalid multicolour modes, black with multicolour priority
      pixels = vic_tables::Fill(colorMap[0]);
      foreground = MulticolorForeground(g);
      break;
  }
  std::memcpy(drawPosition + xScroll, &pixels, 8);
  foregroundMask[maskPosition] |= static_cast<uint8_t>(foreground >> xScroll);
  foregroundMask[maskPosition + 1] |= static_cast<uint8_t>(foreground << (8 - xScroll));
}

inline void VicChip::EndChunk() {
  if (mainBorder) chunkBorderPixel[maskPosition] = borderPixel;
  drawPosition += 8;
  ++maskPosition;
}

inline void VicChip::StartLineDrawing() {
  drawPosition = frameRow;
  maskPosition = 0;
  std::memset(foregroundMask, 0, kChunks);
}

}  // namespace kolvo
