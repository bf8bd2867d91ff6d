// The video chip's snapshot record.
#include <algorithm>
#include <cstring>

#include "vic/vic.h"

namespace kolvo {

// Copies the chip's state into a plain record and loads it back. GetState reads the registers
// through PeekRegister, so taking a snapshot does not clear the collision registers, and it stores
// memory addresses with the bank included. SetState rebuilds the derived values from the registers
// instead of taking them from the record, then hands the registers to the pixel pipeline as its
// last large step. StateProblem applies the same range checks as SetState without loading
// anything.
VicState VicChip::GetState() const {
  VicState state;
  for (int reg = 0; reg < 0x20; ++reg) state.registers[reg] = PeekRegister(reg);
  std::memcpy(state.registers + 0x20, colorRegisters, sizeof colorRegisters);
  state.rasterCompare = rasterCompare;
  state.videoCounter = videoCounter;
  state.videoCounterBase = videoCounterBase;
  state.rowCounter = rowCounter;
  state.spriteDma = spriteDma;
  state.spriteDisplay = spriteDisplay;
  std::memcpy(state.spriteDataCounter, spriteDataCounter, 8);
  std::memcpy(state.spriteDataCounterBase, spriteDataCounterBase, 8);
  state.displayState = displayState;
  state.badLine = rasterLine >= 0x30 && rasterLine <= 0xF7 && (rasterLine & 7) == yScroll && badLinesEnabled;
  state.badLinesEnabled = badLinesEnabled;
  state.lightPenTriggered = lightPenTriggered;
  state.mainBorder = mainBorder;
  state.bankBase = bankBase;
  state.matrixBase = static_cast<uint16_t>(bankBase | matrixBase);
  state.characterBase = static_cast<uint16_t>(bankBase | characterBase);
  state.bitmapBase = static_cast<uint16_t>(bankBase | bitmapBase);
  for (int n = 0; n < 8; ++n) state.spritePointer[n] = static_cast<uint16_t>(bankBase | spriteDataBase[n]);
  state.cycle = static_cast<uint32_t>(cycle);
  state.rasterX = BeamX();
  state.lineIndex = lineIndex;
  state.refreshCounter = refreshCounter;
  state.lastFetchedByte = lastFetchedByte;
  state.verticalBorder = verticalBorder;
  return state;
}

// Loads the whole record even when the cycle or line index is out of range; those two are then
// clamped and the result is false.
bool VicChip::SetState(const VicState& state) {
  // Has to come before the registers change, while the idle pipeline still matches the old state.
  if (pixelsIdle) LeaveIdleNow();
  const uint8_t* r = state.registers;
  for (int n = 0; n < 8; ++n) {
    spriteX[n] = static_cast<uint16_t>(r[2 * n] | (((r[0x10] >> n) & 1) << 8));
    spriteY[n] = r[2 * n + 1];
  }
  spriteXMsb = r[0x10];
  control1 = r[0x11];
  fetchMode = control1 & 0x60;
  lightPenX = r[0x13];
  lightPenY = r[0x14];
  spriteEnable = r[0x15];
  control2 = r[0x16];
  spriteYExpansion = r[0x17];
  memoryPointers = r[0x18];
  irqMask = r[0x1A] & 0x0F;
  irqFlags = r[0x19] & 0x0F;
  // Bit 7 is derived again from flags and mask. The processor's interrupt line is not touched
  // here.
  if (irqFlags & irqMask) irqFlags |= 0x80;
  spritePriority = r[0x1B];
  spriteMulticolor = r[0x1C];
  spriteXExpansion = r[0x1D];
  spriteSpriteCollisions = r[0x1E];
  spriteBackgroundCollisions = r[0x1F];
  std::memcpy(colorRegisters, r + 0x20, sizeof colorRegisters);

  yScroll = control1 & 7;
  bankBase = state.bankBase & 0xC000;
  // Needs memoryPointers from above; the record's matrix, character and bitmap addresses are not
  // read back.
  UpdateMemoryPointers();

  // The compare value has its own field because registers 0x11 and 0x12 read as the current line.
  rasterCompare = state.rasterCompare & 0x1FF;
  rasterLine = 0;
  badLine = false;  // line 0 never is one; the next cycle 1 decides anew
  videoCounter = state.videoCounter & 0x3FF;
  videoCounterBase = state.videoCounterBase & 0x3FF;
  rowCounter = state.rowCounter & 7;
  spriteDma = state.spriteDma;
  spriteDisplay = state.spriteDisplay;
  std::memcpy(spriteDataCounter, state.spriteDataCounter, 8);
  std::memcpy(spriteDataCounterBase, state.spriteDataCounterBase, 8);
  // Strips the bank that GetState added, leaving the offset within it.
  for (int n = 0; n < 8; ++n) spriteDataBase[n] = state.spritePointer[n] & 0x3FFF;
  displayState = state.displayState;
  badLinesEnabled = state.badLinesEnabled;
  lightPenTriggered = state.lightPenTriggered;
  mainBorder = state.mainBorder;
  verticalBorder = state.verticalBorder;
  graphicsOff = verticalBorder;
  refreshCounter = state.refreshCounter;
  lastFetchedByte = state.lastFetchedByte;

  // Judged on the recorded values, before clamping hides that they were out of range.
  const bool cycleValid = state.cycle >= 1 && state.cycle <= static_cast<uint32_t>(kCyclesPerLine);
  cycle = static_cast<int>(std::clamp<uint32_t>(state.cycle, 1, kCyclesPerLine));
  const bool lineIndexValid = state.lineIndex <= 40;
  lineIndex = static_cast<uint8_t>(std::min<uint32_t>(state.lineIndex, 40));

  // The pixel pipeline takes the registers as they stand; sprites wait for
  // their X position anew.
  CopyRegistersToPipeline();
  // No sprite resumes in the middle of its pixels.
  spritesShifting = 0;
  drawThisLine = false;
  return cycleValid && lineIndexValid;
}

// Returns the reason for a refusal, or nullptr when both values are in range: a line index of 40
// passes, 41 does not.
const char* VicChip::StateProblem(const VicState& state) {
  if (state.cycle < 1 || state.cycle > static_cast<uint32_t>(kCyclesPerLine)) {
    return "the video chip's cycle lies outside 1-63";
  }
  if (state.lineIndex > 40) return "the video chip's matrix line index lies beyond 40";
  return nullptr;
}

}  // namespace kolvo
