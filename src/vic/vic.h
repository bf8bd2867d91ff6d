#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/state_record.h"

namespace kolvo {

class Board;
class FrontEnd;
class MainCpu;

// Video chip state as kept in snapshots: 120 bytes, little-endian, in the
// order Serialize walks them.
struct VicState {
  static constexpr size_t kSize = 120;

  uint8_t registers[47] = {};  // $D000-$D02E as the processor reads them
  uint16_t rasterCompare = 0;
  uint16_t videoCounter = 0;
  uint16_t videoCounterBase = 0;
  uint8_t rowCounter = 0;
  uint8_t spriteDma = 0;
  uint8_t spriteDisplay = 0;
  uint8_t spriteDataCounter[8] = {};
  uint8_t spriteDataCounterBase[8] = {};
  bool displayState = false;
  bool badLine = false;
  bool badLinesEnabled = false;
  bool lightPenTriggered = false;
  bool mainBorder = false;
  uint16_t bankBase = 0;
  uint16_t matrixBase = 0;     // absolute: bank base added
  uint16_t characterBase = 0;  // absolute
  uint16_t bitmapBase = 0;     // absolute
  uint16_t spritePointer[8] = {};  // sprite data bases, absolute
  uint32_t cycle = 1;
  uint16_t rasterX = 0;
  uint32_t lineIndex = 0;
  uint8_t refreshCounter = 0;
  uint8_t lastFetchedByte = 0;
  bool verticalBorder = false;

  template <class Walk>
  constexpr void Serialize(Walk& walk) {
    walk(registers);
    walk.Pad(1);
    walk(rasterCompare);
    walk(videoCounter);
    walk(videoCounterBase);
    walk(rowCounter);
    walk(spriteDma);
    walk(spriteDisplay);
    walk(spriteDataCounter);
    walk(spriteDataCounterBase);
    walk(displayState);
    walk(badLine);
    walk(badLinesEnabled);
    walk(lightPenTriggered);
    walk(mainBorder);
    walk(bankBase);
    walk(matrixBase);
    walk(characterBase);
    walk(bitmapBase);
    walk(spritePointer);
    walk.Pad(2);
    walk(cycle);
    walk(rasterX);
    walk.Pad(2);
    walk(lineIndex);
    walk(refreshCounter);
    walk(lastFetchedByte);
    walk(verticalBorder);
    walk.Pad(1);
  }

  void Encode(uint8_t (&bytes)[kSize]) const { EncodeState(*this, bytes); }
  // Takes the bytes as they stand; VicChip::SetState checks the values.
  void Decode(const uint8_t (&bytes)[kSize]) { *this = DecodeState<VicState>(bytes); }
};

// The PAL video chip 6569, cycle by cycle: 63 cycles per line, 312 lines.
// Every cycle does that cycle's memory accesses and drives BA; the pixel
// pipeline then puts out the cycle's 8 pixels (graphics, sprites, border)
// one cycle later, once the processor's write of the cycle is known, so
// that every register change shows from the pixel where the chip shows it.
class VicChip {
 public:
  static constexpr int kCyclesPerLine = 63;
  static constexpr int kLinesPerFrame = 312;
  static constexpr int kCyclesPerFrame = kCyclesPerLine * kLinesPerFrame;
  // The picture: 384 columns (48 cycles of 8 pixels) of raster lines 16-287.
  static constexpr int kFirstDrawnLine = 16;
  static constexpr int kLastDrawnLine = 287;
  static constexpr int kDrawnColumns = 384;
  static constexpr int kChunks = kDrawnColumns / 8;
  // Cycle 13 puts out frame-buffer columns 0-7, cycle 60 columns 376-383.
  static constexpr int kFirstDrawnCycle = 13;
  static constexpr int kLastDrawnCycle = 60;

  VicChip(Board& machine, FrontEnd& frontEnd, MainCpu& cpu, const uint8_t* ram,
          const uint8_t* charRom, const uint8_t* colorRam);
  VicChip(const VicChip&) = delete;
  VicChip& operator=(const VicChip&) = delete;

  // One cycle; true after the last cycle of a raster line.
  inline bool EmulateCycle();  // in vic_cycle.h
  // Register access as the processor does it (reading $1E/$1F clears them).
  uint8_t ReadRegister(int reg);
  void WriteRegister(int reg, uint8_t value);
  // What ReadRegister would return, without its side effects.
  uint8_t PeekRegister(int reg) const;
  // 16 KB bank 0-3, from CIA 2's port A.
  void ChangeBank(int bank);
  void LatchLightPen();

  VicState GetState() const;
  // Takes a snapshot record. Values the chip cannot hold (a cycle outside
  // 1-63, a line index beyond 40) are clamped and the result is false.
  bool SetState(const VicState& state);
  // Why the chip cannot take a record as it stands (a cycle outside 1-63, a
  // line index beyond 40), or nullptr when it can.
  static const char* StateProblem(const VicState& state);

  // ---- Registers as written ----
  uint16_t spriteX[8] = {};  // 9 bits: bit 8 from $D010
  uint8_t spriteY[8] = {};
  uint8_t spriteXMsb = 0;           // $D010
  uint8_t control1 = 0;             // $D011 (bit 7 = raster compare bit 8)
  uint8_t lightPenX = 0;            // $D013
  uint8_t lightPenY = 0;            // $D014
  uint8_t spriteEnable = 0;         // $D015
  uint8_t control2 = 0;             // $D016
  uint8_t spriteYExpansion = 0;     // $D017
  uint8_t memoryPointers = 0;       // $D018
  uint8_t irqFlags = 0;             // $D019: bits 0-3 sources, bit 7 any enabled
  uint8_t irqMask = 0;              // $D01A
  uint8_t spritePriority = 0;       // $D01B: 1 = behind the graphics
  uint8_t spriteMulticolor = 0;     // $D01C
  uint8_t spriteXExpansion = 0;     // $D01D
  uint8_t spriteSpriteCollisions = 0;      // $D01E
  uint8_t spriteBackgroundCollisions = 0;  // $D01F
  uint8_t colorRegisters[15] = {};  // $D020-$D02E

  // ---- Raster and memory ----
  uint16_t rasterLine = kLinesPerFrame - 1;
  uint16_t rasterCompare = 0;
  int cycle = 1;  // the cycle the next EmulateCycle performs, 1-63
  uint8_t yScroll = 0;
  uint16_t bankBase = 0;
  uint16_t matrixBase = 0;     // offsets within the bank
  uint16_t characterBase = 0;
  uint16_t bitmapBase = 0;
  uint16_t videoCounter = 0;
  uint16_t videoCounterBase = 0;
  uint8_t rowCounter = 7;
  // Character codes and colours of the last bad line. Indexed by
  // lineIndex AND 63, so no stored index can reach outside.
  uint8_t matrixLine[64] = {};
  uint8_t colorLine[64] = {};
  uint8_t lineIndex = 0;
  bool displayState = false;
  bool badLine = false;
  bool badLinesEnabled = false;
  bool lightPenTriggered = false;
  bool frameEndPending = false;
  bool skipThisFrame = false;
  int frameSkipCounter = 1;
  uint8_t refreshCounter = 0xFF;
  uint32_t baLowCycle = 0;
  // The cycle that switched sprite 0's DMA on: its BA falls late in that
  // cycle, after a cartridge's DMA controller has sampled it.
  uint32_t lateBaCycle = 0xFFFFFFFF;
  // The byte of the chip's most recent memory access (the open bus).
  uint8_t lastFetchedByte = 0;
  // $D011's ECM and BMM as the g-access sees them, and kBitmapHeld: BMM was
  // cleared in the cycle before, and this cycle's g-access still drives the
  // bitmap's address along with the character's.
  static constexpr uint8_t kBitmapHeld = 0x80;
  uint8_t fetchMode = 0;

  // ---- Graphics fetched for the sequencer ----
  // The g-access of cycle c (16-55) goes to fetched[c & 3]; the pixels of
  // cycle c + 1 load it into the sequencer at the X-scroll pixel. Four
  // slots: an idle line catches its sequencer up two cycles after the load.
  struct GraphicsFetch {
    uint8_t data = 0;
    uint8_t code = 0;   // character code (colours in bitmap modes)
    uint8_t color = 0;  // colour RAM nybble
  };
  GraphicsFetch fetched[4];

  // ---- Pixel pipeline: register values as the pixels see them ----
  // A processor write reaches these a fixed number of pixels after the
  // first pixel of the cycle of the write (pendingWrites).
  struct PendingWrite {
    int pixel = 0;  // pixels from the start of the next cycle drawn
    uint8_t reg = 0;
    uint8_t value = 0;
  };
  // Pseudo registers for the mode bits' second, later samples: $D011's as
  // the decoder sees them, $D016's as the pair latch and the shifter's load
  // (X scroll) do.
  static constexpr uint8_t kLateControl1 = 0x30;
  static constexpr uint8_t kLateControl2 = 0x31;
  static constexpr int kLateModeDelay = 6;
  static constexpr int kLatePairDelay = 7;
  static constexpr uint8_t kNoRegister = 0x3F;
  PendingWrite pendingWrites[6];
  int pendingCount = 0;
  uint8_t drawControl1 = 0;
  uint8_t drawControl2 = 0;
  uint8_t lateControl1 = 0;
  uint8_t lateControl2 = 0;
  uint8_t xScroll = 0;
  uint8_t displayMode = 0;  // ECM * 4 + BMM * 2 + MCM
  uint16_t windowStart = 0x37;
  uint16_t windowStop = 0xF7;
  uint16_t drawSpriteX[8] = {};
  // Per cycle, the sprites whose X position falls in its 8 pixels.
  uint8_t spritesStartingIn[kCyclesPerLine + 1] = {};
  uint8_t drawPriority = 0;
  uint8_t drawMulticolor = 0;
  uint8_t drawXExpansion = 0;
  // The colours as pixel values.
  uint8_t colorMap[256] = {};
  uint8_t borderPixel = 0;
  uint8_t backgroundPixel[4] = {};
  uint8_t spriteMulticolorPixel[2] = {};
  uint8_t spriteColorPixel[8] = {};

  // ---- Pixel pipeline: sequencer, border, picture ----
  // The graphics shift register: the byte loaded last with its character
  // data, and how many of its pixels have gone out (8 and more: zeros).
  GraphicsFetch shifter;
  int shifterPosition = 8;
  bool verticalBorder = false;
  bool mainBorder = false;
  // The raster line is one of the window's top or bottom compare lines.
  bool verticalCompareLine = false;
  // The vertical flip-flop as the left edge of the line found it: it keeps
  // the graphics of the line off.
  bool graphicsOff = false;
  bool drawThisLine = false;
  // An undrawn line, or a drawn one all border, with no sprite shown and
  // nothing on its way through the pipeline: its cycles skip the pixels but
  // for the border unit's edges, and LeaveIdle brings the sequencer and the
  // picture to where those cycles would have. The first cycle whose border
  // pixels are still to be put out:
  bool pixelsIdle = false;
  int idleDrawnFrom = kFirstDrawnCycle;
  uint8_t* frameBuffer = nullptr;  // row 0
  int frameBufferPitch = 0;
  uint8_t* frameRow = nullptr;  // row of the current line
  // Foreground bits of the graphics for the 8 pixels of the cycle being
  // drawn and the 8 after (the loaded byte reaches into the next cycle).
  uint16_t foregroundWindow = 0;
  // The colour decoder's two-bit pair latch, whether the next pixel loads
  // it in multicolour, and whether a mode change has put it out of step with
  // the loaded byte (pixels then go one by one until the next load).
  uint8_t pairLatch = 0;
  bool pairStart = false;
  bool pairMulticolor = false;
  bool pairsUnsettled = false;

  // ---- Sprites ----
  uint8_t spriteDataCounter[8] = {63, 63, 63, 63, 63, 63, 63, 63};
  uint8_t spriteDataCounterBase[8] = {};
  uint16_t spriteDataBase[8] = {};  // pointer * 64
  // The 24 data bits of each sprite as its fetches leave them, first pixel
  // in bit 23, and how far the sprite's output has got: -1 waiting for the
  // X position, else the bit being shown.
  uint32_t spriteData[8] = {};
  // The bits before the sprite's latest p-access, and the sprites whose
  // shifter took those when it started.
  uint32_t spritePreviousData[8] = {};
  uint8_t spritesShowingPrevious = 0;
  int8_t spriteBit[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  uint8_t spriteExpandHalf = 0;  // X-expanded sprites: second pixel of the bit
  // Each sprite's data as a stream of pixels (high and low bits of the
  // colour codes, first pixel in bit 63), laid out for the expansion and
  // multicolour in force; rebuilt when its data or those bits change.
  uint64_t spriteHighStream[8] = {};
  uint64_t spriteLowStream[8] = {};
  uint8_t spriteStreamValid = 0;
  // Where each stream ends: 24 or 48 pixels, one bit more after a switch
  // to multicolour that left the pairs starting at odd bits.
  uint8_t spriteStreamEnd[8] = {24, 24, 24, 24, 24, 24, 24, 24};
  // Sprites switched to multicolour while being shown, and the pixel offset
  // of the switch.
  uint8_t spritePairsFrom = 0;
  uint8_t spritePairsOffset[8] = {};
  uint8_t spriteDma = 0;
  uint8_t spriteDisplay = 0;
  // Sprites the pixels may start: display as the pipeline sees it.
  uint8_t drawSpriteDisplay = 0;
  uint8_t spritesShifting = 0;
  // Set for every sprite until the first $D017 write says otherwise, so that
  // unexpanded sprites advance a row per line from the start.
  uint8_t spriteExpansionFlipFlops = 0xFF;
  // Sprites whose DMA the Y compare of cycle 55 (index 0) or 56 switched
  // on, until cycle 58: an X compare within that cycle starts the sprite on
  // line Y already, before its display goes on, with the bytes the bus left
  // in its data (demusinterruptus: sprites at X 332 collide there).
  uint8_t dmaSwitched[2] = {};
  uint8_t dmaSwitchedAny = 0;

 private:
  // Register side
  void RaiseInterrupt(uint8_t source);
  void UpdateMemoryPointers();
  void UpdateColorCache(int index, uint8_t value);
  void ChangeRasterCompare(uint16_t compare);
  void QueueDrawWrite(int reg, uint8_t value);
  void QueueOneDrawWrite(int reg, uint8_t value, int delay);
  void UpdateDisplayMode();
  void ApplyDrawWrite(int reg, uint8_t value);
  void CopyRegistersToPipeline();

  // Cycle table (vic_cycle.cpp)
  void StartLine();
  void StartFrame();
  void RowCounterStep();

  // Bus (vic_fetch.h)
  uint8_t Fetch(uint16_t offset);
  void IdleRead();
  void Refresh();
  void CharacterAccess();
  void GraphicsAccess();
  void NoGraphicsAccess();
  void SpritePointerAccess(int n);
  void SpriteDataAccess(int n);
  void PullBa();
  void PullBaIf(uint8_t sprites);
  void ReleaseBaUnless(uint8_t sprites);
  void BadLineBa();

  // Pixel pipeline (vic_draw.h, vic_draw.cpp)
  bool PixelsQuiet(int drawnCycle) const;
  void PixelsBeyondPicture(int drawnCycle);
  void PixelsInPicture(int drawnCycle);
  void WorkOutPixels(int drawnCycle);
  void FollowSpriteDisplay(int drawnCycle);
  void AdvanceSequencer(int drawnCycle);
  bool LineIdle() const;
  void LeaveIdle(int lastDrawnCycle);
  void LeaveIdleNow();
  void FillIdleBorder(int lastDrawnCycle);
  void DrawCycle(int drawnCycle);
  void DrawCycleByPixel(int drawnCycle);
  uint64_t RenderByte(const GraphicsFetch& byte, uint8_t g, uint8_t& foreground) const;
  uint64_t GraphicsPixels(const GraphicsFetch& byte, int from, uint8_t& foreground) const;
  bool PairsMulticolor() const;
  void SettlePairs();
  uint8_t SequencerPixel(bool& foreground);
  static int ShifterBit(uint8_t data, int position) {
    return position >= 0 && position < 8 ? (data >> (7 - position)) & 1 : 0;
  }
  bool BorderStep(int drawnCycle, int pixel);
  void VerticalCompare();
  void SpritePixels(int drawnCycle, int firstPixel, int lastPixel, uint8_t* pixels, uint8_t foreground);
  void SetDrawSpriteX(int n, uint16_t x);
  void ShifterLoad(uint8_t starting);
  void SpriteOutput(int n, int from, int count, uint8_t& high, uint8_t& low);
  void SwitchedSpriteStream(int n, bool expanded);
  uint64_t ZeroPixels(const GraphicsFetch& byte) const;
  void DrawCyclePixels(int drawnCycle, bool sprites);
  void DrawQuietCycle(int drawnCycle);
  void BorderEvents(int drawnCycle);
  void ReportCollisions(uint8_t spriteSprite, uint8_t spriteBackground);
  void UpdateWindow();
  void UpdateVerticalCompareLine();
  // X coordinate of the beam as the light pen sees it.
  uint16_t BeamX() const;

  // Sprites (vic_sprites.cpp)
  void AdvanceSpriteBases(int step);
  void EndSpriteDma();
  void ToggleExpansionFlipFlops();
  void StartSpriteDma();
  void SwitchDma(uint8_t switched);
  bool StartsWithDma(int n, int x);
  void EndSpriteDisplay();
  void StartSpriteDisplay();

  Board& machine;
  FrontEnd& frontEnd;
  MainCpu& cpu;
  const uint8_t* ram;
  const uint8_t* charRom;
  const uint8_t* colorRam;
  const uint32_t& cycleCounter;
};

}  // namespace kolvo
