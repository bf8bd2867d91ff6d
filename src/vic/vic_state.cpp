// The video chip's snapshot record.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "vic/vic.h"

namespace kolvo {

namespace {

// Walks the record's fields in byte order; the same walk saves and loads.
// `Bytes` is uint8_t (saving) or const uint8_t (loading).
template <class Bytes>
class FieldWalk {
 public:
  explicit FieldWalk(Bytes* bytes) : bytes_(bytes) {}

  template <class Field>
  void At(int offset, Field& field) {
    constexpr int size = static_cast<int>(sizeof(Field));
    if constexpr (std::is_const_v<Bytes>) {
      uint32_t value = 0;
      for (int i = 0; i < size; ++i) value |= static_cast<uint32_t>(bytes_[offset + i]) << (8 * i);
      if constexpr (std::is_same_v<Field, bool>) {
        field = value != 0;
      } else {
        field = static_cast<Field>(value);
      }
    } else {
      const uint32_t value = static_cast<uint32_t>(field);
      for (int i = 0; i < size; ++i) bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
  }

  template <class Field, size_t N>
  void At(int offset, Field (&fields)[N]) {
    for (size_t i = 0; i < N; ++i) At(offset + static_cast<int>(i * sizeof(Field)), fields[i]);
  }

 private:
  Bytes* bytes_;
};

template <class Record, class Walk>
void WalkVicState(Record& state, Walk& walk) {
  walk.At(0, state.registers);
  walk.At(48, state.rasterCompare);
  walk.At(50, state.videoCounter);
  walk.At(52, state.videoCounterBase);
  walk.At(54, state.rowCounter);
  walk.At(55, state.spriteDma);
  walk.At(56, state.spriteDisplay);
  walk.At(57, state.spriteDataCounter);
  walk.At(65, state.spriteDataCounterBase);
  walk.At(73, state.displayState);
  walk.At(74, state.badLine);
  walk.At(75, state.badLinesEnabled);
  walk.At(76, state.lightPenTriggered);
  walk.At(77, state.mainBorder);
  walk.At(78, state.bankBase);
  walk.At(80, state.matrixBase);
  walk.At(82, state.characterBase);
  walk.At(84, state.bitmapBase);
  walk.At(86, state.spritePointer);
  walk.At(104, state.cycle);
  walk.At(108, state.rasterX);
  walk.At(112, state.lineIndex);
  walk.At(116, state.refreshCounter);
  walk.At(117, state.lastFetchedByte);
  walk.At(118, state.verticalBorder);
}

}  // namespace

void VicState::Encode(uint8_t (&bytes)[kSize]) const {
  std::memset(bytes, 0, kSize);  // pad bytes
  VicState copy = *this;
  FieldWalk<uint8_t> walk(bytes);
  WalkVicState(copy, walk);
}

void VicState::Decode(const uint8_t (&bytes)[kSize]) {
  FieldWalk<const uint8_t> walk(bytes);
  WalkVicState(*this, walk);
}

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
  state.rasterX = beamX;
  state.lineIndex = lineIndex;
  state.refreshCounter = refreshCounter;
  state.lastFetchedByte = lastFetchedByte;
  state.verticalBorder = verticalBorder;
  return state;
}

bool VicChip::SetState(const VicState& state) {
  const uint8_t* r = state.registers;
  for (int n = 0; n < 8; ++n) {
    spriteX[n] = static_cast<uint16_t>(r[2 * n] | (((r[0x10] >> n) & 1) << 8));
    spriteY[n] = r[2 * n + 1];
  }
  spriteXMsb = r[0x10];
  control1 = r[0x11];
  lightPenX = r[0x13];
  lightPenY = r[0x14];
  spriteEnable = r[0x15];
  control2 = r[0x16];
  spriteYExpansion = r[0x17];
  memoryPointers = r[0x18];
  irqMask = r[0x1A] & 0x0F;
  irqFlags = r[0x19] & 0x0F;
  if (irqFlags & irqMask) irqFlags |= 0x80;
  spritePriority = r[0x1B];
  spriteMulticolor = r[0x1C];
  spriteXExpansion = r[0x1D];
  spriteSpriteCollisions = r[0x1E];
  spriteBackgroundCollisions = r[0x1F];
  std::memcpy(colorRegisters, r + 0x20, sizeof colorRegisters);

  yScroll = control1 & 7;
  bankBase = state.bankBase & 0xC000;
  UpdateMemoryPointers();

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
  for (int n = 0; n < 8; ++n) spriteDataBase[n] = state.spritePointer[n] & 0x3FFF;
  displayState = state.displayState;
  badLinesEnabled = state.badLinesEnabled;
  lightPenTriggered = state.lightPenTriggered;
  mainBorder = state.mainBorder;
  verticalBorder = state.verticalBorder;
  graphicsOff = verticalBorder;
  beamX = state.rasterX;
  refreshCounter = state.refreshCounter;
  lastFetchedByte = state.lastFetchedByte;

  const bool cycleValid = state.cycle >= 1 && state.cycle <= static_cast<uint32_t>(kCyclesPerLine);
  cycle = static_cast<int>(std::clamp<uint32_t>(state.cycle, 1, kCyclesPerLine));
  const bool lineIndexValid = state.lineIndex <= 40;
  lineIndex = static_cast<uint8_t>(std::min<uint32_t>(state.lineIndex, 40));

  // The pixel pipeline takes the registers as they stand; sprites wait for
  // their X position anew.
  CopyRegistersToPipeline();
  spritesShifting = 0;
  drawThisLine = false;
  return cycleValid && lineIndexValid;
}

}  // namespace kolvo
