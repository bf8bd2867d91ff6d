// The video chip's line and frame steps; the cycle table is in vic_cycle.h.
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
  UpdateVerticalCompareLine();
  if (rasterLine == rasterCompare) RaiseInterrupt(kRasterInterrupt);
  // DEN seen in the first cycle of line $30 decides the bad lines of the frame.
  if (rasterLine == kFirstBadLine) badLinesEnabled = control1 & 0x10;
  // With yScroll 3 the first bad line is 0x33.
  badLine = rasterLine >= kFirstBadLine && rasterLine <= kLastBadLine && (rasterLine & 7) == yScroll &&
            badLinesEnabled;
  drawThisLine = rasterLine >= kFirstDrawnLine && rasterLine <= kLastDrawnLine && !skipThisFrame &&
                 frameBuffer != nullptr;
  if (drawThisLine) frameRow = frameBuffer + (rasterLine - kFirstDrawnLine) * frameBufferPitch;
}

void VicChip::StartFrame() {
  rasterLine = 0;
  UpdateVerticalCompareLine();
  videoCounterBase = 0;
  // SkipFrames 3 skips two frames and draws the third; 0 or 1 draws them all.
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
  drawThisLine = false;
  if (rasterCompare == 0) RaiseInterrupt(kRasterInterrupt);
}

// The base moves on only after row 7; until then cycle 14 reloads the same videoCounter for each
// line.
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

}  // namespace kolvo
