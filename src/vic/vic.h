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
// Every cycle does that cycle's memory accesses, drives BA, and draws one
// 8-pixel chunk of the line; sprites and the border are put over the line
// in cycle 60.
class VicChip {
 public:
  static constexpr int kCyclesPerLine = 63;
  static constexpr int kLinesPerFrame = 312;
  static constexpr int kCyclesPerFrame = kCyclesPerLine * kLinesPerFrame;
  // The picture: 384 columns (48 chunks) of raster lines 16-287.
  static constexpr int kFirstDrawnLine = 16;
  static constexpr int kLastDrawnLine = 287;
  static constexpr int kDrawnColumns = 384;
  static constexpr int kChunks = kDrawnColumns / 8;

  VicChip(Board& machine, FrontEnd& frontEnd, MainCpu& cpu, const uint8_t* ram,
          const uint8_t* charRom, const uint8_t* colorRam);
  VicChip(const VicChip&) = delete;
  VicChip& operator=(const VicChip&) = delete;

  // One cycle; true after the last cycle of a raster line.
  bool EmulateCycle();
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
  uint16_t beamX = 0;
  uint16_t windowStart = 0x37;
  uint16_t windowStop = 0xF7;
  uint8_t xScroll = 0;
  uint8_t yScroll = 0;
  uint8_t displayMode = 0;  // ECM * 4 + BMM * 2 + MCM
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

  // ---- Graphics of the current cycle (written by the g-access) ----
  uint8_t graphicsByte = 0;
  uint8_t characterCode = 0;
  uint8_t colorNybble = 0;
  uint8_t rememberedCode = 0;  // last character code of cycles 18-54

  // ---- Line drawing ----
  bool drawThisLine = false;
  uint8_t* frameBuffer = nullptr;  // row 0
  int frameBufferPitch = 0;
  uint8_t* frameRow = nullptr;      // row of the current line
  uint8_t* drawPosition = nullptr;  // chunk being drawn
  int maskPosition = 0;             // chunk number 0-47
  // One bit per column of the line, most significant bit leftmost: the
  // graphics pixels that count as foreground. Bytes past 47 stay zero so
  // that sprites may read 32-bit words anywhere in the line.
  uint8_t foregroundMask[64] = {};
  bool verticalBorder = false;
  bool mainBorder = false;
  // The main border flip-flop at cycles 1, 17, 18, 56 and 57: whether
  // chunks 0-3, 4, 5-42, 43 and 44-47 are border.
  bool borderLeftEdge = false;
  bool borderColumn4 = false;
  bool borderMiddle = false;
  bool borderColumn43 = false;
  bool borderRightEdge = false;
  uint8_t chunkBorderPixel[kChunks] = {};

  // ---- Colours: the front end's map and the registers as pixel values ----
  uint8_t colorMap[256] = {};
  uint8_t borderPixel = 0;
  uint8_t backgroundPixel[4] = {};
  uint8_t spriteMulticolorPixel[2] = {};
  uint8_t spriteColorPixel[8] = {};

  // ---- Sprites ----
  uint8_t spriteDataCounter[8] = {63, 63, 63, 63, 63, 63, 63, 63};
  uint8_t spriteDataCounterBase[8] = {};
  uint16_t spriteDataBase[8] = {};  // pointer * 64
  uint8_t spriteFetchedData[8][3] = {};
  uint8_t spriteDrawData[8][3] = {};
  uint8_t spriteDma = 0;
  uint8_t spriteDisplay = 0;
  // Set for every sprite until the first $D017 write says otherwise, so that
  // unexpanded sprites advance a row per line from the start.
  uint8_t spriteExpansionFlipFlops = 0xFF;
  uint8_t spritesToDraw = 0;
  // Per column of the line: the bit of the sprite that owns the pixel.
  uint8_t spriteOwner[kDrawnColumns] = {};

 private:
  // Register side
  void RaiseInterrupt(uint8_t source);
  void UpdateMemoryPointers();
  void UpdateDisplayMode();
  void UpdateWindow();
  void UpdateColorCache(int index);
  void ChangeRasterCompare(uint16_t compare);

  // Cycle table (vic_cycle.cpp)
  void StartLine();
  void StartFrame();
  void RowCounterStep();
  void CompareLeftBorder();
  void CompareVerticalBorder();

  // Bus (vic_fetch.h)
  uint8_t Fetch(uint16_t offset);
  void IdleRead();
  void Refresh();
  void CharacterAccess();
  void GraphicsAccess();
  void SpritePointerAccess(int n);
  void SpriteDataAccess(int n);
  void PullBa();
  void PullBaIf(uint8_t sprites);
  void ReleaseBaUnless(uint8_t sprites);
  void BadLineBa();

  // Drawing (vic_draw.h, vic_draw.cpp)
  uint8_t BackgroundChunkPixel() const;
  void DrawBackgroundChunk();
  void DrawGraphicsChunk();
  void EndChunk();
  void StartLineDrawing();
  void FinishLine();
  void DrawBorder();

  // Sprites (vic_sprites.cpp)
  void AdvanceSpriteBases(int step);
  void EndSpriteDma();
  void ToggleExpansionFlipFlops();
  void StartSpriteDma();
  void LatchSpritesToDraw();
  void StartSpriteDisplay();
  void DrawSprites();
  uint32_t ForegroundWord(unsigned column) const;

  Board& machine;
  FrontEnd& frontEnd;
  MainCpu& cpu;
  const uint8_t* ram;
  const uint8_t* charRom;
  const uint8_t* colorRam;
  const uint32_t& cycleCounter;
};

}  // namespace kolvo
