#pragma once
// The video chip's cycle table: one raster line of 63 cycles. Inline, so
// that the machine's loop holds it: a call per cycle costs a fifth of the
// idle machine's speed.

#include "cpu/main_cpu.h"
#include "vic/vic.h"
#include "vic/vic_draw.h"
#include "vic/vic_fetch.h"

namespace kolvo {

// The pixels of the previous cycle. Cycles with no register change on its
// way through the pipeline and no sprite at work take the short ways here;
// the rest go through DrawCycle.
[[gnu::always_inline]] inline bool VicChip::PixelsQuiet(int drawnCycle) const {
  return (pendingCount | spritesShifting | (spritesStartingIn[drawnCycle] & (spriteDisplay | drawSpriteDisplay))) ==
         0;
}

// The pipeline's view of the display bits is a cycle late; they change in
// cycle 58 only. Before that it holds the sprites whose DMA cycle 55 or 56
// has just switched on, so that their X compare in that cycle is looked at.
[[gnu::always_inline]] inline void VicChip::FollowSpriteDisplay(int drawnCycle) {
  if (drawnCycle >= 57 && drawnCycle <= 58) drawSpriteDisplay = spriteDisplay;
}

// Cycles 61-63 and 1-12 put out no pixel of the picture; the sequencer has
// run empty by then.
[[gnu::always_inline]] inline void VicChip::PixelsBeyondPicture(int drawnCycle) {
  if (pixelsIdle) [[unlikely]] return;
  VerticalCompare();
  if (!PixelsQuiet(drawnCycle)) DrawCycle(drawnCycle);
}

[[gnu::always_inline]] inline void VicChip::PixelsInPicture(int drawnCycle) {
  if (pixelsIdle) [[unlikely]] {
    if (drawnCycle == 55 || drawnCycle == 57) BorderEvents(drawnCycle);
    if (drawnCycle != 17) return;
    // The left edge goes the usual way, from the sequencer as cycle 16 left
    // it; the line stays idle unless that queued a pixel-by-pixel cycle.
    LeaveIdle(16);
    WorkOutPixels(17);
    idleDrawnFrom = 18;
    pixelsIdle = pendingCount == 0;
    return;
  }
  WorkOutPixels(drawnCycle);
}

[[gnu::always_inline]] inline void VicChip::WorkOutPixels(int drawnCycle) {
  VerticalCompare();
  // With 38 columns the graphics may go on or off at the last pixel of
  // cycle 17.
  const bool graphicsEdge = drawnCycle == 17 && graphicsOff != verticalBorder && !(drawControl2 & 0x08);
  if (PixelsQuiet(drawnCycle) && !graphicsEdge) {
    const bool borderEdge = drawnCycle == 17 || drawnCycle == 55 || drawnCycle == 57;
    if (!drawThisLine) {
      // The left edge decides whether cycle 17 loads, as the drawn ways have it.
      if (borderEdge) BorderEvents(drawnCycle);
      AdvanceSequencer(drawnCycle);
    } else if (borderEdge) {
      DrawCyclePixels(drawnCycle, false);
    } else {
      DrawQuietCycle(drawnCycle);
    }
    FollowSpriteDisplay(drawnCycle);
    return;
  }
  DrawCycle(drawnCycle);
}

// Decided in cycle 1, once the line's flags are known: whatever would
// take the pixels off the quiet ways ends the idle line at once. In the
// vertical border the main border stays set through the line.
[[gnu::always_inline]] inline bool VicChip::LineIdle() const {
  return (!drawThisLine || (verticalBorder && mainBorder)) && !verticalCompareLine &&
         (pendingCount | spritesShifting | spriteDisplay | drawSpriteDisplay) == 0;
}

// Order of work in one cycle, as the cases below do it:
//
//   pixels of the previous cycle -> raster/frame steps (1, 2)
//   -> memory access(es): p/s, refresh, g then c -> BA -> sprite steps
//   -> a bad line forces display state -> beam X
[[gnu::always_inline]] inline bool VicChip::EmulateCycle() {
  // The 36 cycles of character fetches alike, tested before the table: a
  // jump through it every cycle is hard for the host to foresee.
  if (static_cast<unsigned>(cycle - 19) <= 54u - 19u) [[likely]] {
    // Pixels of cycles 18-53: no border edge among them.
    PixelsInPicture(cycle - 1);
    GraphicsAccess();
    BadLineBa();
    CharacterAccess();
    displayState |= badLine;
    ++cycle;
    return false;
  }
  switch (cycle) {
    case 1:
      if (pixelsIdle) {
        LeaveIdle(63);
      } else {
        PixelsBeyondPicture(63);
      }
      if (rasterLine == kLinesPerFrame - 1) {
        frameEndPending = true;
      } else {
        StartLine();
      }
      pixelsIdle = LineIdle();
      idleDrawnFrom = kFirstDrawnCycle;
      SpritePointerAccess(3);
      ReleaseBaUnless(0x18);
      break;
    case 2:
      PixelsBeyondPicture(1);
      if (frameEndPending) StartFrame();
      SpriteDataAccess(3);
      PullBaIf(0x20);
      break;
    case 3:
      PixelsBeyondPicture(2);
      SpritePointerAccess(4);
      ReleaseBaUnless(0x30);
      break;
    case 4:
      PixelsBeyondPicture(3);
      SpriteDataAccess(4);
      PullBaIf(0x40);
      break;
    case 5:
      PixelsBeyondPicture(4);
      SpritePointerAccess(5);
      ReleaseBaUnless(0x60);
      break;
    case 6:
      PixelsBeyondPicture(5);
      SpriteDataAccess(5);
      PullBaIf(0x80);
      break;
    case 7:
      PixelsBeyondPicture(6);
      SpritePointerAccess(6);
      ReleaseBaUnless(0xC0);
      break;
    case 8:
      PixelsBeyondPicture(7);
      SpriteDataAccess(6);
      break;
    case 9:
      PixelsBeyondPicture(8);
      SpritePointerAccess(7);
      ReleaseBaUnless(0x80);
      break;
    case 10:
      PixelsBeyondPicture(9);
      SpriteDataAccess(7);
      break;
    case 11:
      PixelsBeyondPicture(10);
      Refresh();
      cpu.baLow = false;
      break;
    case 12:
      PixelsBeyondPicture(11);
      Refresh();
      BadLineBa();
      break;
    case 13:
      PixelsBeyondPicture(12);
      Refresh();
      BadLineBa();
      displayState |= badLine;
      cycle = 14;
      return false;
    case 14:
      PixelsInPicture(13);
      Refresh();
      BadLineBa();
      videoCounter = videoCounterBase;
      if (badLine) rowCounter = 0;
      break;
    case 15:
      PixelsInPicture(14);
      Refresh();
      BadLineBa();
      AdvanceSpriteBases(2);
      lineIndex = 0;
      CharacterAccess();
      break;
    case 16:
      PixelsInPicture(15);
      GraphicsAccess();
      BadLineBa();
      AdvanceSpriteBases(1);
      EndSpriteDma();
      CharacterAccess();
      break;
    case 17:
      PixelsInPicture(16);
      GraphicsAccess();
      BadLineBa();
      CharacterAccess();
      break;
    case 18:
      PixelsInPicture(17);
      GraphicsAccess();
      BadLineBa();
      CharacterAccess();
      break;
    case 55:
      PixelsInPicture(54);
      GraphicsAccess();
      ToggleExpansionFlipFlops();
      StartSpriteDma();
      if (spriteDma & 0x01) {
        // Between a bad line's BA and sprite 0's the line glitches high: BA
        // falls anew here for whoever samples it (reutiming2 e4).
        cpu.baLow = true;
        baLowCycle = cycleCounter;
      } else {
        cpu.baLow = false;
      }
      break;
    case 56:
      PixelsInPicture(55);
      IdleRead();
      StartSpriteDma();
      PullBaIf(0x01);
      break;
    case 57:
      PixelsInPicture(56);
      IdleRead();
      PullBaIf(0x02);
      break;
    case 58:
      PixelsInPicture(57);
      // Display goes off where it goes on, from X 356: sbsprf24-163 shows a
      // sprite's last row at X 355.
      EndSpriteDisplay();
      StartSpriteDisplay();
      if (pixelsIdle && spriteDisplay != 0) LeaveIdle(57);
      SpritePointerAccess(0);
      RowCounterStep();
      break;
    case 59:
      PixelsInPicture(58);
      SpriteDataAccess(0);
      PullBaIf(0x04);
      break;
    case 60:
      PixelsInPicture(59);
      SpritePointerAccess(1);
      ReleaseBaUnless(0x06);
      break;
    case 61:
      PixelsInPicture(60);
      SpriteDataAccess(1);
      PullBaIf(0x08);
      break;
    case 62:
      PixelsBeyondPicture(61);
      SpritePointerAccess(2);
      ReleaseBaUnless(0x0C);
      break;
    default:  // 63
      PixelsBeyondPicture(62);
      SpriteDataAccess(2);
      PullBaIf(0x10);
      displayState |= badLine;
      cycle = 1;
      return true;
  }
  displayState |= badLine;
  ++cycle;
  return false;
}

}  // namespace kolvo
