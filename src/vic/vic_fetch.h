#pragma once
// The video chip's memory accesses and its BA line. Inline: the cycle table
// calls them every cycle.

#include "cpu/main_cpu.h"
#include "vic/vic.h"

namespace kolvo {

// Every fetch is a 14-bit offset within the bank. Offsets $1000-$1FFF of
// banks 0 and 2 see the character ROM instead of RAM.
inline uint8_t VicChip::Fetch(uint16_t offset) {
  const uint16_t address = static_cast<uint16_t>(bankBase | offset);
  lastFetchedByte = (address & 0x7000) == 0x1000 ? charRom[address & 0x0FFF] : ram[address];
  return lastFetchedByte;
}

inline void VicChip::IdleRead() { lastFetchedByte = ram[bankBase | 0x3FFF]; }

inline void VicChip::Refresh() {
  lastFetchedByte = ram[bankBase | 0x3F00 | refreshCounter];
  --refreshCounter;
}

inline void VicChip::PullBa() {
  if (!cpu.baLow) {
    baLowCycle = cycleCounter;
    cpu.baLow = true;
  }
}

inline void VicChip::PullBaIf(uint8_t sprites) {
  if (spriteDma & sprites) PullBa();
}

inline void VicChip::ReleaseBaUnless(uint8_t sprites) {
  if (!(spriteDma & sprites)) cpu.baLow = false;
}

inline void VicChip::BadLineBa() {
  if (badLine) PullBa();
}

// c-access. The processor keeps the bus for three cycles after BA goes low;
// a fetch in that time sees $FF on the bus instead of memory.
inline void VicChip::CharacterAccess() {
  if (!cpu.baLow) return;
  const unsigned index = lineIndex & 63u;
  if (cycleCounter - baLowCycle < 3) {
    matrixLine[index] = 0xFF;
    colorLine[index] = 0xFF;
    return;
  }
  const unsigned cell = videoCounter & 0x3FFu;
  matrixLine[index] = Fetch(static_cast<uint16_t>(matrixBase | cell));
  colorLine[index] = colorRam[cell] & 0x0F;
}

// g-access: display state reads the graphics of the current character cell;
// idle state reads the last byte of the bank ($39FF with ECM).
inline void VicChip::GraphicsAccess() {
  const bool ecm = control1 & 0x40;
  if (!displayState) {
    graphicsByte = lastFetchedByte = ram[bankBase | (ecm ? 0x39FF : 0x3FFF)];
    characterCode = 0;
    colorNybble = 0;
    return;
  }
  const unsigned index = lineIndex & 63u;
  unsigned offset = (control1 & 0x20)
                        ? ((videoCounter & 0x3FFu) << 3) | rowCounter | bitmapBase
                        : (static_cast<unsigned>(matrixLine[index]) << 3) | rowCounter | characterBase;
  if (ecm) offset &= 0xF9FF;
  graphicsByte = Fetch(static_cast<uint16_t>(offset));
  characterCode = matrixLine[index];
  colorNybble = colorLine[index];
  ++lineIndex;
  videoCounter = (videoCounter + 1) & 0x3FF;
}

// p-access of sprite n, with its first s-access when its DMA is on.
inline void VicChip::SpritePointerAccess(int n) {
  spriteDataBase[n] = static_cast<uint16_t>(Fetch(static_cast<uint16_t>(matrixBase | 0x3F8 | n)) << 6);
  if (spriteDma & (1 << n)) {
    spriteFetchedData[n][0] = Fetch(static_cast<uint16_t>(spriteDataBase[n] | (spriteDataCounter[n] & 63)));
    ++spriteDataCounter[n];
  }
}

// The second and third s-access of sprite n, or an idle read without DMA.
inline void VicChip::SpriteDataAccess(int n) {
  if (!(spriteDma & (1 << n))) {
    IdleRead();
    return;
  }
  spriteFetchedData[n][1] = Fetch(static_cast<uint16_t>(spriteDataBase[n] | (spriteDataCounter[n] & 63)));
  ++spriteDataCounter[n];
  spriteFetchedData[n][2] = Fetch(static_cast<uint16_t>(spriteDataBase[n] | (spriteDataCounter[n] & 63)));
  ++spriteDataCounter[n];
}

}  // namespace kolvo
