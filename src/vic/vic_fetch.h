#pragma once
// The video chip's memory accesses and its BA line. Inline: the cycle table
// calls them every cycle.

#include "cpu/main_cpu.h"
#include "vic/vic.h"

namespace kolvo {

// Every fetch is a 14-bit offset within the bank. Offsets $1000-$1FFF of
// banks 0 and 2 see the character ROM instead of RAM.
[[gnu::always_inline]] inline uint8_t VicChip::Fetch(uint16_t offset) {
  const uint16_t address = static_cast<uint16_t>(bankBase | offset);
  lastFetchedByte = (address & 0x7000) == 0x1000 ? charRom[address & 0x0FFF] : ram[address];
  return lastFetchedByte;
}

[[gnu::always_inline]] inline void VicChip::IdleRead() { lastFetchedByte = ram[bankBase | 0x3FFF]; }

[[gnu::always_inline]] inline void VicChip::Refresh() {
  lastFetchedByte = ram[bankBase | 0x3F00 | refreshCounter];
  --refreshCounter;
}

[[gnu::always_inline]] inline void VicChip::PullBa() {
  if (!cpu.baLow) {
    baLowCycle = cycleCounter;
    cpu.baLow = true;
  }
}

[[gnu::always_inline]] inline void VicChip::PullBaIf(uint8_t sprites) {
  if (spriteDma & sprites) PullBa();
}

[[gnu::always_inline]] inline void VicChip::ReleaseBaUnless(uint8_t sprites) {
  if (!(spriteDma & sprites)) cpu.baLow = false;
}

[[gnu::always_inline]] inline void VicChip::BadLineBa() {
  if (badLine) PullBa();
}

// c-access. The processor keeps the bus for three cycles after BA goes low;
// a fetch in that time sees $FF as the character and, as colour, the low
// bits of what the processor reads: mostly the instruction byte it waits
// on, taken from RAM at its program counter (colorfetchbug shows the
// colour of the NOPs it runs there).
[[gnu::always_inline]] inline void VicChip::CharacterAccess() {
  if (!cpu.baLow) return;
  const unsigned index = lineIndex & 63u;
  if (cycleCounter - baLowCycle < 3) {
    matrixLine[index] = 0xFF;
    colorLine[index] = ram[cpu.pc] & 0x0F;
    return;
  }
  const unsigned cell = videoCounter & 0x3FFu;
  matrixLine[index] = Fetch(static_cast<uint16_t>(matrixBase | cell));
  colorLine[index] = colorRam[cell] & 0x0F;
}

// g-access: display state reads the graphics of the current character cell;
// idle state reads the last byte of the bank ($39FF with ECM).
[[gnu::always_inline]] inline void VicChip::GraphicsAccess() {
  const uint8_t mode = fetchMode;
  const bool ecm = mode & 0x40;
  GraphicsFetch& out = fetched[cycle & 3];
  if (!displayState) {
    out.data = lastFetchedByte = ram[bankBase | (ecm ? 0x39FF : 0x3FFF)];
    out.code = 0;
    out.color = 0;
    return;
  }
  const unsigned index = lineIndex & 63u;
  const unsigned bitmapOffset = ((videoCounter & 0x3FFu) << 3) | rowCounter | bitmapBase;
  unsigned offset;
  if (!(mode & (0x20 | kBitmapHeld))) [[likely]] {
    offset = (static_cast<unsigned>(matrixLine[index]) << 3) | rowCounter | characterBase;
  } else if (mode & 0x20) {
    offset = bitmapOffset;
  } else {
    // Both addresses on the bus read as their OR (videomode-v, videomode2).
    offset = (static_cast<unsigned>(matrixLine[index]) << 3) | rowCounter | characterBase | bitmapOffset;
    fetchMode = static_cast<uint8_t>(mode & ~kBitmapHeld);
  }
  if (ecm) offset &= 0xF9FF;
  out.data = Fetch(static_cast<uint16_t>(offset));
  out.code = matrixLine[index];
  out.color = colorLine[index];
  ++lineIndex;
  videoCounter = (videoCounter + 1) & 0x3FF;
}

// p-access of sprite n, with its first s-access when its DMA is on. Without
// DMA the sprite's data still changes: the processor's half of the cycle
// leaves $FF on the chip's bus. Only a sprite being fetched or shown keeps
// data anyone sees: display starts only with DMA on, before the fetches.
[[gnu::always_inline]] inline void VicChip::SpritePointerAccess(int n) {
  spriteDataBase[n] = static_cast<uint16_t>(Fetch(static_cast<uint16_t>(matrixBase | 0x3F8 | n)) << 6);
  const uint8_t bit = static_cast<uint8_t>(1 << n);
  if (!((spriteDma | spriteDisplay) & bit)) return;
  spritePreviousData[n] = spriteData[n];
  uint32_t first = 0xFF;
  if (spriteDma & bit) {
    first = Fetch(static_cast<uint16_t>(spriteDataBase[n] | (spriteDataCounter[n] & 63)));
    ++spriteDataCounter[n];
  }
  spriteData[n] = (spriteData[n] & 0x00FFFF) | first << 16;
  spriteStreamValid &= static_cast<uint8_t>(~bit);
}

// The second and third s-access of sprite n, or an idle read without DMA
// (between two processor halves that leave $FF).
[[gnu::always_inline]] inline void VicChip::SpriteDataAccess(int n) {
  const uint8_t bit = static_cast<uint8_t>(1 << n);
  if (!(spriteDma & bit)) {
    IdleRead();
    if (spriteDisplay & bit) {
      spriteData[n] = (spriteData[n] & 0xFF0000) | static_cast<uint32_t>(lastFetchedByte) << 8 | 0xFF;
      spriteStreamValid &= static_cast<uint8_t>(~bit);
    }
    return;
  }
  spriteStreamValid &= static_cast<uint8_t>(~bit);
  const uint32_t second = Fetch(static_cast<uint16_t>(spriteDataBase[n] | (spriteDataCounter[n] & 63)));
  ++spriteDataCounter[n];
  const uint32_t third = Fetch(static_cast<uint16_t>(spriteDataBase[n] | (spriteDataCounter[n] & 63)));
  ++spriteDataCounter[n];
  spriteData[n] = (spriteData[n] & 0xFF0000) | second << 8 | third;
}

}  // namespace kolvo
