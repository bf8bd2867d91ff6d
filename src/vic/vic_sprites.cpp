// Sprites: DMA, counters and Y expansion per line; drawing with priority
// and collisions at the end of a drawn line.
#include <bit>
#include <cstring>

#include "settings/settings.h"
#include "vic/vic.h"
#include "vic/vic_tables.h"

namespace kolvo {

namespace {
constexpr uint8_t kSpriteBackgroundInterrupt = 0x02;
constexpr uint8_t kSpriteSpriteInterrupt = 0x04;
}  // namespace

void VicChip::AdvanceSpriteBases(int step) {
  for (int n = 0; n < 8; ++n) {
    if (spriteExpansionFlipFlops & (1 << n)) spriteDataCounterBase[n] = static_cast<uint8_t>(spriteDataCounterBase[n] + step);
  }
}

void VicChip::EndSpriteDma() {
  for (int n = 0; n < 8; ++n) {
    if ((spriteDataCounterBase[n] & 63) == 63) spriteDma &= static_cast<uint8_t>(~(1 << n));
  }
}

void VicChip::ToggleExpansionFlipFlops() { spriteExpansionFlipFlops ^= spriteYExpansion; }

void VicChip::StartSpriteDma() {
  const uint8_t line = static_cast<uint8_t>(rasterLine);
  for (int n = 0; n < 8; ++n) {
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    if ((spriteEnable & bit) && spriteY[n] == line) {
      if (n == 0 && !(spriteDma & bit)) lateBaCycle = cycleCounter;
      spriteDma |= bit;
      spriteDataCounterBase[n] = 0;
      if (spriteYExpansion & bit) spriteExpansionFlipFlops &= static_cast<uint8_t>(~bit);
    }
  }
}

void VicChip::LatchSpritesToDraw() {
  spritesToDraw = spriteDisplay;
  if (spritesToDraw != 0) std::memcpy(spriteDrawData, spriteFetchedData, sizeof spriteDrawData);
  spriteDisplay &= spriteDma;
}

void VicChip::StartSpriteDisplay() {
  const uint8_t line = static_cast<uint8_t>(rasterLine);
  for (int n = 0; n < 8; ++n) {
    spriteDataCounter[n] = spriteDataCounterBase[n];
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    if ((spriteDma & bit) && spriteY[n] == line) spriteDisplay |= bit;
  }
}

// 32 foreground bits from a column on, leftmost in bit 31.
uint32_t VicChip::ForegroundWord(unsigned column) const {
  const uint8_t* bytes = foregroundMask + (column >> 3);
  const unsigned shift = column & 7;
  uint32_t word = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                  static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
  if (shift != 0) word = word << shift | bytes[4] >> (8 - shift);
  return word;
}

// Each sprite is worked as up to two 32-bit words of pixels (leftmost in
// bit 31): `high` and `low` hold the two bits of each pixel's colour pair
// (hires sprites use `high` only), so transparency, priority and the
// sprite-background test are whole-word operations and only visible pixels
// go through the per-pixel loop.
void VicChip::DrawSprites() {
  std::memset(spriteOwner, 0, sizeof spriteOwner);
  uint8_t spriteSprite = 0;
  uint8_t spriteBackground = 0;
  for (int n = 0; n < 8; ++n) {
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    if (!(spritesToDraw & bit)) continue;
    const bool expanded = spriteXExpansion & bit;
    const bool multicolor = spriteMulticolor & bit;
    // Further right the chip draws nothing at all: no wrap to the left.
    if (spriteX[n] >= (expanded ? 329 : 353)) continue;
    const unsigned column = spriteX[n] + 8u;

    const uint8_t* data = spriteDrawData[n];
    uint32_t pattern[2];
    if (expanded) {
      const auto& doubling = multicolor ? vic_tables::kDoubledPairs : vic_tables::kDoubledBits;
      pattern[0] = static_cast<uint32_t>(doubling[data[0]]) << 16 | doubling[data[1]];
      pattern[1] = static_cast<uint32_t>(doubling[data[2]]) << 16;
    } else {
      pattern[0] = static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16 |
                   static_cast<uint32_t>(data[2]) << 8;
      pattern[1] = 0;
    }
    const int words = expanded ? 2 : 1;
    uint32_t high[2] = {pattern[0], pattern[1]};
    uint32_t low[2] = {0, 0};
    if (multicolor) {
      for (int w = 0; w < words; ++w) {
        const uint32_t pairHigh = pattern[w] & 0xAAAAAAAAu;
        const uint32_t pairLow = pattern[w] & 0x55555555u;
        high[w] = pairHigh | pairHigh >> 1;
        low[w] = pairLow | pairLow << 1;
      }
    }

    const uint32_t foreground[2] = {ForegroundWord(column), expanded ? ForegroundWord(column + 32) : 0};
    if ((((high[0] | low[0]) & foreground[0]) | ((high[1] | low[1]) & foreground[1])) != 0) {
      spriteBackground |= bit;
    }
    if (spritePriority & bit) {
      for (int w = 0; w < words; ++w) {
        high[w] &= ~foreground[w];
        low[w] &= ~foreground[w];
      }
    }

    // Colour by pair: 01 multicolour 0, 10 the sprite's colour, 11
    // multicolour 1. Hires pixels are all "10".
    const uint8_t colors[4] = {0, spriteMulticolorPixel[0], spriteColorPixel[n], spriteMulticolorPixel[1]};
    for (int w = 0; w < words; ++w) {
      uint32_t visible = high[w] | low[w];
      const unsigned first = column + 32u * static_cast<unsigned>(w);
      while (visible != 0) {
        const int i = std::countl_zero(visible);
        const uint32_t pixelBit = 0x80000000u >> i;
        visible &= ~pixelBit;
        uint8_t& owner = spriteOwner[first + static_cast<unsigned>(i)];
        if (owner != 0) {
          spriteSprite |= owner | bit;
          continue;
        }
        owner = bit;
        frameRow[first + static_cast<unsigned>(i)] =
            colors[((high[w] & pixelBit) ? 2 : 0) | ((low[w] & pixelBit) ? 1 : 0)];
      }
    }
  }

  if (!CurrentSettings.SpriteCollisions) return;
  // Only the first collision after a read of the register interrupts.
  if (spriteSprite != 0) {
    if (spriteSpriteCollisions == 0) {
      spriteSpriteCollisions = spriteSprite;
      RaiseInterrupt(kSpriteSpriteInterrupt);
    } else {
      spriteSpriteCollisions |= spriteSprite;
    }
  }
  if (spriteBackground != 0) {
    if (spriteBackgroundCollisions == 0) {
      spriteBackgroundCollisions = spriteBackground;
      RaiseInterrupt(kSpriteBackgroundInterrupt);
    } else {
      spriteBackgroundCollisions |= spriteBackground;
    }
  }
}

}  // namespace kolvo
