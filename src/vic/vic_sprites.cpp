// Sprites: DMA, counters, Y expansion and display per line (the pixels are
// vic_draw.cpp's).
#include <bit>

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

// In cycles 55 and 56.
void VicChip::StartSpriteDma() {
  if (spriteEnable == 0) return;
  const uint8_t line = static_cast<uint8_t>(rasterLine);
  const uint8_t before = spriteDma;
  for (int n = 0; n < 8; ++n) {
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    if ((spriteEnable & bit) && spriteY[n] == line) {
      spriteDma |= bit;
      spriteDataCounterBase[n] = 0;
      if (spriteYExpansion & bit) spriteExpansionFlipFlops &= static_cast<uint8_t>(~bit);
    }
  }
  const uint8_t switched = static_cast<uint8_t>(spriteDma & ~before);
  if (switched != 0) SwitchDma(switched);
}

// Sprites whose DMA cycle 55 or 56 has just switched on. Until cycle 58
// the pipeline's view of the display holds them, so that their X compare
// in that cycle is looked at. Those not shown hold what the bus left in
// their accesses without DMA: $FF from the processor's half of the
// p-access, the idle read, $FF. That is what they show on line Y before
// their fetches reach the shifter (the FF-idle-FF of row 0 that spritegap3
// names).
void VicChip::SwitchDma(uint8_t switched) {
  if (switched & 0x01) lateBaCycle = cycleCounter;
  const uint8_t garbage = static_cast<uint8_t>(switched & ~spriteDisplay);
  const uint32_t idle = ram[bankBase | 0x3FFF];
  for (uint8_t left = garbage; left != 0; left &= static_cast<uint8_t>(left - 1)) {
    spriteData[std::countr_zero(left)] = 0xFF00FF | idle << 8;
  }
  spriteStreamValid &= static_cast<uint8_t>(~garbage);
  dmaSwitched[cycle - 55] = switched;
  dmaSwitchedAny |= switched;
  drawSpriteDisplay |= switched;
  if (pixelsIdle) LeaveIdle(cycle - 1);
}

// Whether sprite n, its display still off, starts at X on the line whose
// cycle 55 or 56 switched its DMA on: the X compare must fall within that
// cycle, X 332-339 for cycle 55. When it does, the sprite is readied to
// show the bytes SwitchDma left in its data, not the bits before them.
bool VicChip::StartsWithDma(int n, int x) {
  const uint8_t bit = static_cast<uint8_t>(1 << n);
  if (!(dmaSwitchedAny & bit)) return false;
  const int from = (dmaSwitched[0] & bit) ? 332 : (dmaSwitched[1] & bit) ? 340 : -1;
  if (from < 0 || x < from || x > from + 7) return false;
  spritesShowingPrevious &= static_cast<uint8_t>(~bit);
  spriteStreamValid &= static_cast<uint8_t>(~bit);
  return true;
}

void VicChip::EndSpriteDisplay() { spriteDisplay &= spriteDma; }

// After EndSpriteDisplay. The pixels of cycle 58 before X 356 still see the
// display as it was, so the sprites switched on in cycles 55 and 56 leave
// the pipeline's view of it.
void VicChip::StartSpriteDisplay() {
  if (dmaSwitchedAny != 0) {
    drawSpriteDisplay &= static_cast<uint8_t>(spriteDisplay | ~dmaSwitchedAny);
    dmaSwitched[0] = dmaSwitched[1] = dmaSwitchedAny = 0;
  }
  const uint8_t line = static_cast<uint8_t>(rasterLine);
  for (int n = 0; n < 8; ++n) {
    spriteDataCounter[n] = spriteDataCounterBase[n];
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    if ((spriteDma & bit) && spriteY[n] == line) spriteDisplay |= bit;
  }
}

}  // namespace kolvo
