// The pixel pipeline: graphics sequencer, sprites, border unit and the
// frame buffer, 8 pixels per cycle.
//
// The pixels of a cycle are worked out at the start of the next one, when
// the processor's access of the cycle is known; a register write reaches
// the pipeline the number of pixels after the cycle's first pixel that
// DrawDelay gives. Cycles without such a write take the fast path: whole
// words of 8 pixels, with per-pixel work only for the sprites being shown
// and the border compares.
#include <cstring>

#include "settings/settings.h"
#include "vic/vic.h"
#include "vic/vic_draw.h"
#include "vic/vic_tables.h"

namespace kolvo {

namespace {

constexpr uint8_t kSpriteBackgroundInterrupt = 0x02;
constexpr uint8_t kSpriteSpriteInterrupt = 0x04;

// Sprite X (the chip's X coordinate) of the first pixel a cycle puts out:
// cycle 17 starts the 40-column window at X 24; the coordinate wraps from
// 503 to 0 between cycles 13 and 14.
constexpr int FirstX(int drawnCycle) {
  return drawnCycle >= 14 ? 8 * drawnCycle - 112 : 8 * drawnCycle + 392;
}

// Pixels from the first pixel of the write's cycle to the first pixel a
// register write shows in: colours after one pixel (ss-mc-hires), the
// mode bits after four (videomode-v), sprite priority and X expansion after
// six (ss-pri, spritebug), sprite multicolour after seven (ss-mc-hires); X
// positions and the rest with the next cycle. X scroll comes with $D016's
// later sample, after seven.
constexpr int DrawDelay(int reg) {
  if (reg >= 0x20) return 1;
  switch (reg) {
    case 0x11:
    case 0x16: return 4;
    case 0x1B:
    case 0x1D: return 6;
    case 0x1C: return 7;
    default: return 8;
  }
}

}  // namespace

void VicChip::QueueDrawWrite(int reg, uint8_t value) {
  QueueOneDrawWrite(reg, value, DrawDelay(reg));
  if (reg == 0x11) QueueOneDrawWrite(kLateControl1, value, kLateModeDelay);
  if (reg == 0x16) QueueOneDrawWrite(kLateControl2, value, kLatePairDelay);
}

void VicChip::QueueOneDrawWrite(int reg, uint8_t value, int delay) {
  if (pixelsIdle) LeaveIdleNow();
  if (pendingCount == static_cast<int>(std::size(pendingWrites))) {
    ApplyDrawWrite(pendingWrites[0].reg, pendingWrites[0].value);
    std::memmove(pendingWrites, pendingWrites + 1, sizeof(PendingWrite) * (pendingCount - 1));
    --pendingCount;
  }
  pendingWrites[pendingCount++] = PendingWrite{delay, static_cast<uint8_t>(reg), value};
}

// A mode bit set reaches the sequencer at the fourth pixel of the write's
// cycle, but one cleared holds on to the sixth: the sequencer sees each bit
// of the two samples ORed (videomode-v: the invalid modes' black starts at
// the fourth pixel and ends at the sixth; a bitmap switched off lasts to the
// sixth).
void VicChip::UpdateDisplayMode() {
  const uint8_t seen1 = drawControl1 | lateControl1;
  displayMode = static_cast<uint8_t>(((seen1 & 0x60) >> 4) | ((drawControl2 & 0x10) >> 4));
}

// The cycle whose pixels hold X: cycle 13 holds X 496-503, cycle 14 X 0-7;
// X 504-511 is never reached.
void VicChip::SetDrawSpriteX(int n, uint16_t x) {
  const uint8_t bit = static_cast<uint8_t>(1 << n);
  const int oldX = drawSpriteX[n];
  if (oldX < 504) spritesStartingIn[(oldX + (oldX < 400 ? 104 : -400)) / 8 + 1] &= static_cast<uint8_t>(~bit);
  drawSpriteX[n] = x;
  if (x < 504) spritesStartingIn[(x + (x < 400 ? 104 : -400)) / 8 + 1] |= bit;
}

void VicChip::ApplyDrawWrite(int reg, uint8_t value) {
  if (reg < 0x10) {
    const int n = reg >> 1;
    SetDrawSpriteX(n, static_cast<uint16_t>((drawSpriteX[n] & 0x100) | value));
    return;
  }
  switch (reg) {
    case 0x10:
      for (int n = 0; n < 8; ++n) {
        SetDrawSpriteX(n, static_cast<uint16_t>((drawSpriteX[n] & 0xFF) | (((value >> n) & 1) << 8)));
      }
      break;
    case 0x11:
      drawControl1 = value;
      UpdateWindow();
      UpdateDisplayMode();
      break;
    case 0x16:
      drawControl2 = value;
      UpdateDisplayMode();
      break;
    case kLateControl1:
      lateControl1 = value;
      UpdateDisplayMode();
      break;
    case kLateControl2:
      lateControl2 = value;
      xScroll = value & 7;
      break;
    case 0x1B: drawPriority = value; break;
    case 0x1C: {
      const uint8_t changed = static_cast<uint8_t>(drawMulticolor ^ value);
      spriteStreamValid &= static_cast<uint8_t>(~changed);
      spritePairsFrom &= static_cast<uint8_t>(~changed);
      const uint8_t switched = static_cast<uint8_t>(changed & value & spritesShifting);
      for (int n = 0; n < 8; ++n) {
        if (!(switched & (1 << n))) continue;
        const bool expanded = drawXExpansion & (1 << n);
        spritePairsOffset[n] = static_cast<uint8_t>(expanded ? 2 * spriteBit[n] + ((spriteExpandHalf >> n) & 1)
                                                              : spriteBit[n]);
        spritePairsFrom |= static_cast<uint8_t>(1 << n);
      }
      drawMulticolor = value;
      break;
    }
    case 0x1D:
      spriteStreamValid &= static_cast<uint8_t>(~(drawXExpansion ^ value));
      spritePairsFrom &= static_cast<uint8_t>(~(drawXExpansion ^ value));
      drawXExpansion = value;
      break;
    default:
      if (reg >= 0x20 && reg <= 0x2E) UpdateColorCache(reg - 0x20, value);
      break;
  }
}

void VicChip::CopyRegistersToPipeline() {
  pendingCount = 0;
  std::memset(spritesStartingIn, 0, sizeof spritesStartingIn);
  for (int n = 0; n < 8; ++n) {
    drawSpriteX[n] = 511;
    SetDrawSpriteX(n, spriteX[n]);
  }
  drawControl2 = control2;
  lateControl1 = control1;
  lateControl2 = control2;
  xScroll = control2 & 7;
  pairsUnsettled = false;
  ApplyDrawWrite(0x11, control1);
  ApplyDrawWrite(0x16, control2);
  drawPriority = spritePriority;
  drawMulticolor = spriteMulticolor;
  drawXExpansion = spriteXExpansion;
  spriteStreamValid = 0;
  spritesShowingPrevious = 0;
  spritePairsFrom = 0;
  for (int i = 0; i < 15; ++i) UpdateColorCache(i, colorRegisters[i]);
  drawSpriteDisplay = spriteDisplay;
  dmaSwitched[0] = dmaSwitched[1] = dmaSwitchedAny = 0;
}

// The sequencer as the skipped cycles of an idle line up to lastDrawnCycle
// would have left it: empty before the window, loaded from the previous
// g-access in it unless the left edge kept the graphics off, empty after.
// Cycle 17 went the usual way.
void VicChip::LeaveIdle(int lastDrawnCycle) {
  pixelsIdle = false;
  if (drawThisLine) FillIdleBorder(lastDrawnCycle);
  if (lastDrawnCycle < kFirstDrawnCycle || lastDrawnCycle == 17) return;
  if (lastDrawnCycle < 17 || graphicsOff) {
    shifterPosition = 16;
    return;
  }
  const int lastLoad = lastDrawnCycle < 56 ? lastDrawnCycle : 56;
  shifter = fetched[(lastLoad - 1) & 3];
  shifterPosition = lastDrawnCycle <= 56 ? 8 - xScroll : 16;
}

// The border pixels of an idle drawn line up to a cycle: no write has
// changed the colour since they would have gone out.
void VicChip::FillIdleBorder(int lastDrawnCycle) {
  const int last = lastDrawnCycle < kLastDrawnCycle ? lastDrawnCycle : kLastDrawnCycle;
  if (last < idleDrawnFrom) return;
  std::memset(frameRow + 8 * (idleDrawnFrom - kFirstDrawnCycle), borderPixel, 8 * (last - idleDrawnFrom + 1));
  idleDrawnFrom = last + 1;
}

// From the processor's side of a cycle: the pixels of the cycle before it
// are the last worked out. In cycle 1 the line has skipped nothing yet.
void VicChip::LeaveIdleNow() {
  const int performed = cycle == 1 ? kCyclesPerLine : cycle - 1;
  if (performed == 1) {
    pixelsIdle = false;
  } else {
    LeaveIdle(performed - 1);
  }
}

void VicChip::UpdateWindow() {
  const bool rows25 = drawControl1 & 0x08;
  windowStart = rows25 ? 0x33 : 0x37;
  windowStop = rows25 ? 0xFB : 0xF7;
  UpdateVerticalCompareLine();
}

void VicChip::UpdateVerticalCompareLine() {
  verticalCompareLine = rasterLine == windowStart || rasterLine == windowStop;
}

// Whether the sequencer takes its pixels in pairs: MCM as it reaches the
// pair latch, and a character's own colour bit 3 in text mode.
bool VicChip::PairsMulticolor() const {
  return (lateControl2 & 0x10) && ((displayMode & 2) || (shifter.color & 0x08));
}

// The pair latch as it stands at the shift register's current position when
// no mode change has disturbed it: pairs start at the byte's first pixel.
void VicChip::SettlePairs() {
  const int position = shifterPosition;
  const uint8_t data = graphicsOff ? 0 : shifter.data;
  pairMulticolor = PairsMulticolor();
  pairStart = pairMulticolor && (position & 1) == 0;
  if (pairMulticolor && !pairStart) {
    pairLatch = static_cast<uint8_t>((ShifterBit(data, position - 1) << 1) | ShifterBit(data, position));
  }
}

// One pixel out of the shift register. The colour decoder reads a latch of
// two bits: in hires it takes the current bit (and a zero) every pixel, in
// multicolour a pair every second pixel. A switch to multicolour holds the
// latch for a pixel, and the decoder's mode changes three pixels before the
// latch's (modesplit: hires pixels show in multicolour colours before a
// switch settles).
uint8_t VicChip::SequencerPixel(bool& foreground) {
  const uint8_t data = graphicsOff ? 0 : shifter.data;
  const int position = shifterPosition;
  const bool multicolor = PairsMulticolor();
  if (multicolor != pairMulticolor) {
    pairMulticolor = multicolor;
    pairsUnsettled = true;
  }
  if (!multicolor) {
    pairLatch = static_cast<uint8_t>(ShifterBit(data, position) << 1);
    pairStart = false;
  } else {
    if (pairStart) {
      pairLatch = static_cast<uint8_t>((ShifterBit(data, position) << 1) | ShifterBit(data, position + 1));
    }
    pairStart = !pairStart;
  }
  const GraphicsFetch& byte = shifter;
  const bool high = pairLatch & 2;
  foreground = high;
  switch (displayMode) {
    case 0: return high ? colorMap[byte.color] : backgroundPixel[0];
    case 1:
      if (byte.color & 0x08) {
        return pairLatch == 3 ? colorMap[byte.color & 0x07] : backgroundPixel[pairLatch];
      }
      return high ? colorMap[byte.color] : backgroundPixel[0];
    case 2: return high ? colorMap[byte.code >> 4] : colorMap[byte.code & 0x0F];
    case 3:
      switch (pairLatch) {
        case 0: return backgroundPixel[0];
        case 1: return colorMap[byte.code >> 4];
        case 2: return colorMap[byte.code & 0x0F];
        default: return colorMap[byte.color];
      }
    case 4: return high ? colorMap[byte.color] : backgroundPixel[byte.code >> 6];
    default: return colorMap[0];  // invalid modes: black
  }
}

// The main border flip-flop at one pixel of a cycle; true when the pixel is
// border.
bool VicChip::BorderStep(int drawnCycle, int pixel) {
  const bool columns40 = drawControl2 & 0x08;
  switch (drawnCycle) {
    case 17:
      // Left edge: X 24 with 40 columns, X 31 with 38.
      if (pixel == (columns40 ? 0 : 7)) {
        if (!verticalBorder) mainBorder = false;
        graphicsOff = verticalBorder;
      }
      break;
    case 55:  // right edge with 38 columns: X 335
      if (pixel == 7 && !columns40) mainBorder = true;
      break;
    case 57:  // right edge with 40 columns: X 344
      if (pixel == 0 && columns40) mainBorder = true;
      break;
    default: break;
  }
  return mainBorder;
}

// The bits the sprites starting in a drawn cycle show. A sprite's fetches
// reach its shifter together at X 367 + 16 n, after the last of them: one
// starting between its p-access and there shows the bits before them
// (spritegap3: such a sprite shows each row a line late, its last never).
// Out of line: sprites start there only at the end of a line.
[[gnu::noinline]] void VicChip::ShifterLoad(uint8_t starting) {
  for (int n = 0; n < 8; ++n) {
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    if (!(starting & bit)) continue;
    const bool previous = (spriteDma & bit) && static_cast<unsigned>(drawSpriteX[n] - (0x160 + 16 * n)) < 15u;
    if (!previous && !(spritesShowingPrevious & bit)) continue;
    spritesShowingPrevious = static_cast<uint8_t>(previous ? spritesShowingPrevious | bit : spritesShowingPrevious & ~bit);
    spriteStreamValid &= static_cast<uint8_t>(~bit);
  }
}

// Sprite pixels over pixels first-last of the cycle's 8. Each sprite waits
// for its X position while its display is on, then shifts out its 24 bits,
// each for two pixels when X-expanded; in multicolour a pair of bits gives
// the colour of two (four) pixels. The lowest sprite with a pixel decides:
// its colour, or the graphics where it is behind them and they are
// foreground.
void VicChip::SpritePixels(int drawnCycle, int firstPixel, int lastPixel, uint8_t* pixels,
                           uint8_t foreground) {
  uint8_t startPixel[8];
  // Display switched on in cycle 58 starts sprites from X 356 on: those
  // the same line shows.
  uint8_t starting = static_cast<uint8_t>(spritesStartingIn[drawnCycle] & ~spritesShifting &
                                          (spriteDisplay | drawSpriteDisplay));
  if (starting != 0) {
    const int firstX = FirstX(drawnCycle);
    uint8_t candidates = starting;
    starting = 0;
    while (candidates != 0) {
      const int n = std::countr_zero(candidates);
      candidates &= static_cast<uint8_t>(candidates - 1);
      const int p = drawSpriteX[n] - firstX;
      if (p < firstPixel || p > lastPixel) continue;
      const uint8_t bit = static_cast<uint8_t>(1 << n);
      uint8_t display = spriteDisplay;
      if (drawnCycle == 58) [[unlikely]] {
        if (p < 4) display = drawSpriteDisplay;
        // Sprite 0's p-access shares cycle 58 with the display check: a
        // display ending there stops it from X 354 on (spritegap3).
        if (p >= 2) display &= static_cast<uint8_t>(spriteDisplay | 0xFE);
      }
      if (!(display & bit) && !StartsWithDma(n, firstX + p)) continue;
      starting |= bit;
      startPixel[n] = static_cast<uint8_t>(p);
      spriteBit[n] = 0;
      if (spritePairsFrom & bit) {
        spritePairsFrom &= static_cast<uint8_t>(~bit);
        spriteStreamValid &= static_cast<uint8_t>(~bit);
      }
      spriteExpandHalf &= static_cast<uint8_t>(~bit);
    }
    if (drawnCycle >= 58 || drawnCycle <= 10 || (starting & spritesShowingPrevious)) ShifterLoad(starting);
    spritesShifting |= starting;
  }

  // Each sprite's pixels as two masks, first pixel in bit 7: the high and
  // the low bit of its colour code (00 transparent, 01 multicolour 0, 10
  // its colour, 11 multicolour 1).
  uint8_t high[8];
  uint8_t low[8];
  uint8_t shown = 0;
  uint8_t covered = 0;
  uint8_t overlap = 0;
  uint8_t shifting = spritesShifting;
  while (shifting != 0) {
    const int n = std::countr_zero(shifting);
    shifting &= static_cast<uint8_t>(shifting - 1);
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    const int from = (starting & bit) ? startPixel[n] : firstPixel;
    SpriteOutput(n, from, lastPixel - from + 1, high[n], low[n]);
    const uint8_t present = high[n] | low[n];
    if (present == 0) continue;
    shown |= bit;
    overlap |= covered & present;
    covered |= present;
  }
  if (shown == 0) return;

  using vic_draw::Select;
  using vic_tables::Fill;
  using vic_tables::kByteMasks;
  uint64_t composed;
  std::memcpy(&composed, pixels, 8);
  bool changed = false;
  uint8_t spriteSprite = 0;
  uint8_t spriteBackground = 0;
  uint8_t claimed = 0;
  uint8_t sprites = shown;
  while (sprites != 0) {
    const int n = std::countr_zero(sprites);
    sprites &= static_cast<uint8_t>(sprites - 1);
    const uint8_t bit = static_cast<uint8_t>(1 << n);
    const uint8_t present = high[n] | low[n];
    if (present & overlap) spriteSprite |= bit;
    if (present & foreground) spriteBackground |= bit;
    if (!drawThisLine) continue;
    uint8_t visible = static_cast<uint8_t>(present & ~claimed);
    claimed |= present;
    if (drawPriority & bit) visible &= static_cast<uint8_t>(~foreground);
    if (visible == 0) continue;
    const uint64_t color = Select(kByteMasks[high[n]],
                                  Select(kByteMasks[low[n]], Fill(spriteMulticolorPixel[1]), Fill(spriteColorPixel[n])),
                                  Fill(spriteMulticolorPixel[0]));
    composed = Select(kByteMasks[visible], color, composed);
    changed = true;
  }
  if (changed) std::memcpy(pixels, &composed, 8);
  if ((spriteSprite | spriteBackground) != 0) ReportCollisions(spriteSprite, spriteBackground);
}

// The pixels of a sprite switched to multicolour while it was being shown
// (ss-hires-mc-exp). As in the graphics sequencer, a two-bit latch feeds the
// colour: hires loads the current bit and a zero at every bit, multicolour a
// pair at every second bit, and the first bit boundary in multicolour holds
// it. Pairs that start at an odd bit run one bit past the sprite's 24.
void VicChip::SwitchedSpriteStream(int n, bool expanded) {
  const int width = expanded ? 2 : 1;
  const int from = spritePairsOffset[n];
  const uint32_t data = (spritesShowingPrevious & (1 << n)) ? spritePreviousData[n] : spriteData[n];
  const auto bitAt = [data](int index) { return index >= 0 && index < 24 ? (data >> (23 - index)) & 1 : 0u; };
  uint64_t high = 0;
  uint64_t low = 0;
  const auto put = [&](int pixel, uint32_t h, uint32_t l) {
    high |= static_cast<uint64_t>(h) << (63 - pixel);
    low |= static_cast<uint64_t>(l) << (63 - pixel);
  };
  for (int pixel = 0; pixel < from; ++pixel) put(pixel, bitAt(pixel / width), 0);
  const int hold = (from + width - 1) / width;  // the first boundary in multicolour, as a bit
  const uint32_t held = bitAt(hold - 1);
  int pixel = from;
  for (; pixel < (hold + 1) * width && pixel < 64; ++pixel) put(pixel, held, 0);
  int first = hold + 1;
  for (; first < 24 && pixel + 2 * width <= 64; first += 2) {
    for (int i = 0; i < 2 * width; ++i, ++pixel) put(pixel, bitAt(first), bitAt(first + 1));
  }
  spriteHighStream[n] = high;
  spriteLowStream[n] = low;
  spriteStreamEnd[n] = static_cast<uint8_t>(pixel);
}

// The next `count` pixels of sprite n from pixel `from` of the cycle, as
// the high and low bits of their colour codes (first pixel of the cycle in
// bit 7); the sprite's output moves on by as many pixels. The sprite's bits
// are laid out as a stream of pixels (each bit twice when X-expanded, each
// pair's bits spread over both its pixels in multicolour) and cut at its
// output position.
void VicChip::SpriteOutput(int n, int from, int count, uint8_t& high, uint8_t& low) {
  const uint8_t bit = static_cast<uint8_t>(1 << n);
  const bool expanded = drawXExpansion & bit;
  if (!(spriteStreamValid & bit)) {
    uint32_t highBits = (spritesShowingPrevious & bit) ? spritePreviousData[n] : spriteData[n];
    uint32_t lowBits = 0;
    if (drawMulticolor & bit) {
      const uint32_t pairHigh = highBits & 0xAAAAAA;
      const uint32_t pairLow = highBits & 0x555555;
      highBits = pairHigh | pairHigh >> 1;
      lowBits = pairLow | pairLow << 1;
    }
    spriteStreamEnd[n] = expanded ? 48 : 24;
    if (spritePairsFrom & bit) {
      SwitchedSpriteStream(n, expanded);
    } else if (expanded) {
      const auto& doubled = vic_tables::kDoubledBits;
      spriteHighStream[n] = static_cast<uint64_t>(doubled[highBits >> 16]) << 48 |
                            static_cast<uint64_t>(doubled[(highBits >> 8) & 0xFF]) << 32 |
                            static_cast<uint64_t>(doubled[highBits & 0xFF]) << 16;
      spriteLowStream[n] = static_cast<uint64_t>(doubled[lowBits >> 16]) << 48 |
                           static_cast<uint64_t>(doubled[(lowBits >> 8) & 0xFF]) << 32 |
                           static_cast<uint64_t>(doubled[lowBits & 0xFF]) << 16;
    } else {
      spriteHighStream[n] = static_cast<uint64_t>(highBits) << 40;
      spriteLowStream[n] = static_cast<uint64_t>(lowBits) << 40;
    }
    spriteStreamValid |= bit;
  }
  const uint64_t highStream = spriteHighStream[n];
  const uint64_t lowStream = spriteLowStream[n];
  int offset = expanded ? 2 * spriteBit[n] + ((spriteExpandHalf & bit) ? 1 : 0) : spriteBit[n];
  const uint8_t window = static_cast<uint8_t>(0xFF00 >> count);
  high = static_cast<uint8_t>((static_cast<uint8_t>((highStream << offset) >> 56) & window) >> from);
  low = static_cast<uint8_t>((static_cast<uint8_t>((lowStream << offset) >> 56) & window) >> from);
  offset += count;
  if (offset >= spriteStreamEnd[n]) {
    spriteBit[n] = -1;
    spritesShifting &= static_cast<uint8_t>(~bit);
  } else if (expanded) {
    spriteBit[n] = static_cast<int8_t>(offset >> 1);
    spriteExpandHalf = static_cast<uint8_t>((offset & 1) ? spriteExpandHalf | bit : spriteExpandHalf & ~bit);
  } else {
    spriteBit[n] = static_cast<int8_t>(offset);
  }
}

// Only the first collision after a read of the register interrupts.
void VicChip::ReportCollisions(uint8_t spriteSprite, uint8_t spriteBackground) {
  if (!CurrentSettings.SpriteCollisions) return;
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

// The border compares of a cycle whose pixels are not worked out.
void VicChip::BorderEvents(int drawnCycle) {
  switch (drawnCycle) {
    case 17: BorderStep(17, (drawControl2 & 0x08) ? 0 : 7); break;
    case 55: BorderStep(55, 7); break;
    case 57: BorderStep(57, 0); break;
    default: break;
  }
}

// The general way: a register change within the cycle or sprites at work.
[[gnu::noinline]] void VicChip::DrawCycle(int drawnCycle) {
  // Writes due from the cycle's first pixel need no pixel-by-pixel work.
  while (pendingCount != 0 && pendingWrites[0].pixel <= 0) {
    ApplyDrawWrite(pendingWrites[0].reg, pendingWrites[0].value);
    std::memmove(pendingWrites, pendingWrites + 1, sizeof(PendingWrite) * (pendingCount - 1));
    --pendingCount;
  }
  const bool inWindow = drawnCycle >= kFirstDrawnCycle && drawnCycle <= kLastDrawnCycle;
  const bool sprites =
      CurrentSettings.SpritesOn &&
      (spritesShifting | (spritesStartingIn[drawnCycle] & (spriteDisplay | drawSpriteDisplay))) != 0;
  // With 38 columns the graphics may go on or off at the last pixel of
  // cycle 17.
  const bool graphicsEdge = drawnCycle == 17 && graphicsOff != verticalBorder && !(drawControl2 & 0x08);
  if ((pendingCount != 0 && pendingWrites[0].pixel < 8) || graphicsEdge || (sprites && !inWindow)) {
    DrawCycleByPixel(drawnCycle);
  } else if (inWindow && (drawThisLine || sprites)) {
    DrawCyclePixels(drawnCycle, sprites);
  } else {
    // Nothing to show: the border and the sequencer go on, the left edge
    // first as the drawn ways have it.
    BorderEvents(drawnCycle);
    AdvanceSequencer(drawnCycle);
  }
  if (pendingCount != 0) {
    for (int i = 0; i < pendingCount; ++i) pendingWrites[i].pixel -= 8;
  }
  drawSpriteDisplay = spriteDisplay | dmaSwitchedAny;
}

// The fast path: 8 pixels as one word.
void VicChip::DrawCyclePixels(int drawnCycle, bool sprites) {
  using namespace vic_draw;
  if (drawnCycle == 17 && (drawControl2 & 0x08)) BorderStep(17, 0);
  if (mainBorder && !sprites && drawnCycle != 17 && drawnCycle != 55 && drawnCycle != 57) {
    AdvanceSequencer(drawnCycle);
    if (drawThisLine) std::memset(frameRow + 8 * (drawnCycle - kFirstDrawnCycle), borderPixel, 8);
    return;
  }
  // Graphics: the rest of the byte loaded before, then from the X-scroll
  // pixel on the byte fetched in the previous cycle.
  uint64_t pixels = 0;
  uint8_t foreground = 0;
  const int scroll = xScroll;
  const bool load = drawnCycle >= 17 && drawnCycle <= 56 && !graphicsOff;
  if (shifterPosition >= 8) {
    if (!load || scroll != 0) pixels = ZeroPixels(shifter);
  } else {
    pixels = GraphicsPixels(shifter, shifterPosition, foreground);
  }
  if (load) {
    shifter = fetched[(drawnCycle - 1) & 3];
    shifterPosition = 8 - scroll;
    uint8_t loadedForeground;
    const uint64_t loaded = GraphicsPixels(shifter, 0, loadedForeground);
    if (scroll == 0) {
      pixels = loaded;
      foreground = loadedForeground;
    } else {
      pixels = Select(FirstPixels(scroll), pixels, PixelsRight(loaded, scroll));
      foreground = static_cast<uint8_t>((foreground & ~(0xFF >> scroll)) | (loadedForeground >> scroll));
    }
  } else if (shifterPosition < 16) {
    shifterPosition += 8;
  }

  uint8_t out[8];
  std::memcpy(out, &pixels, 8);
  if (sprites) SpritePixels(drawnCycle, 0, 7, out, foreground);

  // Border over everything.
  if (drawnCycle == 55 || drawnCycle == 57 || (drawnCycle == 17 && !(drawControl2 & 0x08))) {
    for (int p = 0; p < 8; ++p) {
      if (BorderStep(drawnCycle, p)) out[p] = borderPixel;
    }
  } else if (mainBorder) {
    std::memset(out, borderPixel, 8);
  }
  if (drawThisLine) std::memcpy(frameRow + 8 * (drawnCycle - kFirstDrawnCycle), out, 8);
}

// A cycle with a register change: pixel by pixel, the change taking effect
// at its pixel.
void VicChip::DrawCycleByPixel(int drawnCycle) {
  const bool visible = drawThisLine && drawnCycle >= kFirstDrawnCycle && drawnCycle <= kLastDrawnCycle;
  bool loaded = false;
  uint8_t out[8];
  if (!pairsUnsettled) SettlePairs();
  for (int p = 0; p < 8; ++p) {
    while (pendingCount != 0 && pendingWrites[0].pixel <= p) {
      ApplyDrawWrite(pendingWrites[0].reg, pendingWrites[0].value);
      std::memmove(pendingWrites, pendingWrites + 1, sizeof(PendingWrite) * (pendingCount - 1));
      --pendingCount;
    }
    const bool border = BorderStep(drawnCycle, p);
    if (drawnCycle >= 17 && drawnCycle <= 56 && !graphicsOff && !loaded && p == xScroll) {
      shifter = fetched[(drawnCycle - 1) & 3];
      shifterPosition = 0;
      loaded = true;
      pairsUnsettled = false;
      SettlePairs();
    }
    bool front;
    out[p] = SequencerPixel(front);
    if (shifterPosition < 16) ++shifterPosition;
    if (CurrentSettings.SpritesOn && (spritesShifting | spriteDisplay | drawSpriteDisplay) != 0) {
      SpritePixels(drawnCycle, p, p, out, front ? static_cast<uint8_t>(0x80 >> p) : 0);
    }
    if (border) out[p] = borderPixel;
  }
  if (visible) std::memcpy(frameRow + 8 * (drawnCycle - kFirstDrawnCycle), out, 8);
  // Out of step pairs go on pixel by pixel into the next cycle (a write of
  // nothing there keeps the quiet ways off it), unless the byte ran out two
  // pixels ago: the latch holds zeros either way.
  if (shifterPosition >= 10) pairsUnsettled = false;
  if (pairsUnsettled) QueueOneDrawWrite(kNoRegister, 0, 9);
}

}  // namespace kolvo
