#pragma once

#include <cstdint>

namespace kolvo {

class Machine;
class FrontEnd;
class MainCpu;

// Video chip state as kept in snapshots.
struct VicState {
  uint8_t registers[47] = {};  // $D000-$D02E as the processor reads them
};

// The PAL video chip 6569, cycle by cycle: 63 cycles per line, 312 lines.
class VicChip {
 public:
  static constexpr int kCyclesPerLine = 63;
  static constexpr int kLinesPerFrame = 312;

  VicChip(Machine& machine, FrontEnd& frontEnd, MainCpu& cpu, const uint8_t* ram,
          const uint8_t* charRom, const uint8_t* colorRam);

  // One cycle; true after the last cycle of a raster line.
  bool EmulateCycle();
  uint8_t ReadRegister(int reg);
  void WriteRegister(int reg, uint8_t value);
  void ChangeBank(int bank);
  void LatchLightPen();

  VicState GetState() const;
  void SetState(const VicState& state);

  // The byte of the chip's most recent memory access (the open bus).
  uint8_t lastFetchedByte = 0;
  uint16_t rasterLine = 311;
  int cycle = 1;

 private:
  Machine& machine;
  FrontEnd& frontEnd;
  MainCpu& cpu;
  const uint8_t* ram;
  const uint8_t* charRom;
  const uint8_t* colorRam;
};

}  // namespace kolvo
