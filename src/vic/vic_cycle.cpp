// The video chip's cycle table: one raster line of 63 cycles.
#include <algorithm>

#include "cpu/main_cpu.h"
#include "machine/front_end.h"
#include "machine/board.h"
#include "settings/settings.h"
#include "vic/vic.h"
#include "vic/vic_draw.h"
#include "vic/vic_fetch.h"

namespace kolvo {

namespace {
constexpr uint8_t kRasterInterrupt = 0x01;
constexpr uint16_t kFirstBadLine = 0x30;
constexpr uint16_t kLastBadLine = 0xF7;
}  // namespace

void VicChip::StartLine() {
  ++rasterLine;
  if (rasterLine == rasterCompare) RaiseInterrupt(kRasterInterrupt);
  // DEN seen in the first cycle of line $30 decides the bad lines of the frame.
  if (rasterLine == kFirstBadLine) badLinesEnabled = control1 & 0x10;
  badLine = rasterLine >= kFirstBadLine && rasterLine <= kLastBadLine && (rasterLine & 7) == yScroll &&
            badLinesEnabled;
  drawThisLine = rasterLine >= kFirstDrawnLine && rasterLine <= kLastDrawnLine && !skipThisFrame &&
                 frameBuffer != nullptr;
}

void VicChip::StartFrame() {
  rasterLine = 0;
  videoCounterBase = 0;
  if (--frameSkipCounter <= 0) {
    frameSkipCounter = std::max(1, static_cast<int>(CurrentSettings.SkipFrames));
    skipThisFrame = false;
  } else {
    skipThisFrame = true;
  }
  frameEndPending = false;
  lightPenTriggered = false;
  refreshCounter = 0xFF;
  machine.OnFrameEnd(!skipThisFrame);
  frameBuffer = frontEnd.GetFrameBuffer();
  frameBufferPitch = frontEnd.GetFrameBufferPitch();
  frameRow = frameBuffer;
  if (rasterCompare == 0) RaiseInterrupt(kRasterInterrupt);
}

void VicChip::RowCounterStep() {
  if (rowCounter == 7) {
    videoCounterBase = videoCounter;
    displayState = false;
    if (badLine) {
      displayState = true;
      rowCounter = 0;
    }
  } else if (badLine || displayState) {
    displayState = true;
    rowCounter = (rowCounter + 1) & 7;
  }
}

// Left edge of the window: cycle 17 with 40 columns, 18 with 38.
void VicChip::CompareLeftBorder() {
  if (rasterLine == windowStop) {
    verticalBorder = true;
  } else if ((control1 & 0x10) && rasterLine == windowStart) {
    verticalBorder = false;
    mainBorder = false;
  } else if (!verticalBorder) {
    mainBorder = false;
  }
}

void VicChip::CompareVerticalBorder() {
  if (rasterLine == windowStop) {
    verticalBorder = true;
  } else if ((control1 & 0x10) && rasterLine == windowStart) {
    verticalBorder = false;
  }
}

// Order of work in one cycle, as the cases below do it:
//
//   raster/frame steps (1, 2) -> border compare (17, 18, 56, 57, 63)
//   -> draw this cycle's chunk from the previous g-access (13-60)
//   -> memory access(es): p/s, refresh, g then c -> BA -> sprite steps
//   -> a bad line forces display state -> beam X
//
// Chunk c of the line (8 columns from column 8c) is drawn in cycle 13 + c;
// cycle 60 then puts the sprites and the border over the whole line.
bool VicChip::EmulateCycle() {
  switch (cycle) {
    case 1:
      if (rasterLine == kLinesPerFrame - 1) {
        frameEndPending = true;
      } else {
        StartLine();
      }
      borderLeftEdge = mainBorder;
      SpritePointerAccess(3);
      ReleaseBaUnless(0x18);
      break;
    case 2:
      if (frameEndPending) StartFrame();
      if (drawThisLine) StartLineDrawing();
      SpriteDataAccess(3);
      PullBaIf(0x20);
      break;
    case 3:
      SpritePointerAccess(4);
      ReleaseBaUnless(0x30);
      break;
    case 4:
      SpriteDataAccess(4);
      PullBaIf(0x40);
      break;
    case 5:
      SpritePointerAccess(5);
      ReleaseBaUnless(0x60);
      break;
    case 6:
      SpriteDataAccess(5);
      PullBaIf(0x80);
      break;
    case 7:
      SpritePointerAccess(6);
      ReleaseBaUnless(0xC0);
      break;
    case 8: SpriteDataAccess(6); break;
    case 9:
      SpritePointerAccess(7);
      ReleaseBaUnless(0x80);
      break;
    case 10: SpriteDataAccess(7); break;
    case 11:
      Refresh();
      cpu.baLow = false;
      break;
    case 12:
      Refresh();
      BadLineBa();
      break;
    case 13:
      if (drawThisLine) {
        DrawBackgroundChunk();
        EndChunk();
      }
      Refresh();
      BadLineBa();
      displayState |= badLine;
      beamX = 4;
      cycle = 14;
      return false;
    case 14:
      if (drawThisLine) {
        DrawBackgroundChunk();
        EndChunk();
      }
      Refresh();
      BadLineBa();
      videoCounter = videoCounterBase;
      if (badLine) rowCounter = 0;
      break;
    case 15:
      if (drawThisLine) {
        DrawBackgroundChunk();
        EndChunk();
      }
      Refresh();
      BadLineBa();
      AdvanceSpriteBases(2);
      lineIndex = 0;
      CharacterAccess();
      break;
    case 16:
      if (drawThisLine) {
        DrawBackgroundChunk();
        EndChunk();
      }
      GraphicsAccess();
      BadLineBa();
      AdvanceSpriteBases(1);
      EndSpriteDma();
      CharacterAccess();
      break;
    case 17:
      if (control2 & 0x08) CompareLeftBorder();  // 40 columns
      borderColumn4 = mainBorder;
      if (drawThisLine) {
        DrawBackgroundChunk();
        DrawGraphicsChunk();
        EndChunk();
      }
      GraphicsAccess();
      BadLineBa();
      CharacterAccess();
      break;
    case 18:
      if (!(control2 & 0x08)) CompareLeftBorder();  // 38 columns
      borderMiddle = mainBorder;
      [[fallthrough]];
    case 19: case 20: case 21: case 22: case 23: case 24: case 25: case 26: case 27:
    case 28: case 29: case 30: case 31: case 32: case 33: case 34: case 35: case 36:
    case 37: case 38: case 39: case 40: case 41: case 42: case 43: case 44: case 45:
    case 46: case 47: case 48: case 49: case 50: case 51: case 52: case 53: case 54:
      if (drawThisLine) {
        DrawGraphicsChunk();
        EndChunk();
      }
      GraphicsAccess();
      BadLineBa();
      CharacterAccess();
      rememberedCode = characterCode;
      break;
    case 55:
      if (drawThisLine) {
        DrawGraphicsChunk();
        EndChunk();
      }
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
      if (!(control2 & 0x08)) mainBorder = true;  // right edge, 38 columns
      borderColumn43 = mainBorder;
      if (drawThisLine) {
        DrawGraphicsChunk();
        EndChunk();
      }
      IdleRead();
      StartSpriteDma();
      PullBaIf(0x01);
      break;
    case 57:
      if (control2 & 0x08) mainBorder = true;  // right edge, 40 columns
      borderRightEdge = mainBorder;
      LatchSpritesToDraw();
      if (drawThisLine) {
        DrawBackgroundChunk();
        EndChunk();
      }
      IdleRead();
      PullBaIf(0x02);
      break;
    case 58:
      if (drawThisLine) {
        DrawBackgroundChunk();
        EndChunk();
      }
      StartSpriteDisplay();
      SpritePointerAccess(0);
      RowCounterStep();
      break;
    case 59:
      if (drawThisLine) {
        DrawBackgroundChunk();
        EndChunk();
      }
      SpriteDataAccess(0);
      PullBaIf(0x04);
      break;
    case 60:
      if (drawThisLine) {
        DrawBackgroundChunk();
        EndChunk();
        FinishLine();
      }
      SpritePointerAccess(1);
      ReleaseBaUnless(0x06);
      break;
    case 61:
      SpriteDataAccess(1);
      PullBaIf(0x08);
      break;
    case 62:
      SpritePointerAccess(2);
      ReleaseBaUnless(0x0C);
      break;
    default:  // 63
      SpriteDataAccess(2);
      CompareVerticalBorder();
      PullBaIf(0x10);
      displayState |= badLine;
      beamX = static_cast<uint16_t>(beamX + 8);
      cycle = 1;
      return true;
  }
  displayState |= badLine;
  beamX = static_cast<uint16_t>(beamX + 8);
  ++cycle;
  return false;
}

}  // namespace kolvo
