// Sprites: DMA, counters, Y expansion and display per line (the pixels are
// vic_draw.cpp's).
#include "vic/vic.h"

namespace kolvo {

void VicChip::AdvanceSpriteBases(int step) {
  for (int n = 0; n < 8; ++n) {
    if (spriteExpansionFlipFlops & (1 << n)) spriteDataCounterBase[n] = static_cast<uint8_t>(spriteDataCounterBase[n] + step);
  }
}

void VicChip::EndSpriteDma() {
  if (spriteDma == 0) return;
  for (int n = 0; n < 8; ++n) {
    if ((spriteDataCounterBase[n] & 63) == 63) spriteDma &= static_cast<uint8_t>(~(1 << n));
  }
}

void VicChip::ToggleExpansionFlipFlops() { spriteExpansionFlipFlops ^= spriteYExpansion; }

void VicChip::StartSpriteDma() {
  if (spriteEnable == 0) return;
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

void VicChip::EndSpriteDisplay() { spriteDisplay &= spriteDma; }

void VicChip::StartSpriteDisplay() {
  const uint8_t line = static_cast<uint8_t>(rasterLine);
  for (int n = 0; n < 8; ++n) {
    spriteDataCounter[n] = spriteDataCounterBase[n];
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    if ((spriteDma & bit) && spriteY[n] == line) spriteDisplay |= bit;
  }
}

}  // namespace kolvo
