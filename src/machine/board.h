#pragma once

#include <cstdint>

namespace kolvo {

// The machine as the chips and processors on it see it: the common time
// base, the C64 bus, and the few events they report. The calls are rare
// (once per frame, per transferred byte, on a fault), never per cycle;
// `Machine` is the one implementation.
class Board {
 public:
  virtual ~Board() = default;

  // The machine's reset (an illegal opcode on either processor).
  virtual void Reset() = 0;
  // The video chip finished a frame; frameDrawn: the next one is drawn.
  virtual void OnFrameEnd(bool frameDrawn) = 0;
  // A write to $D7FF while the exit port is on.
  virtual void OnExitPortWrite(uint8_t value) = 0;
  // The C64 bus as the processor would access it, side effects included
  // (the expansion unit's transfers, the KERNAL traps).
  virtual uint8_t BusRead(uint16_t address) = 0;
  virtual void BusWrite(uint16_t address, uint8_t value) = 0;

  // The expansion port as a cartridge's DMA controller has it, called only
  // while a transfer runs: the bus as DMA reaches it (the processor port's
  // registers are not on it), the video chip's BA, and the DMA and IRQ
  // lines the cartridge pulls.
  // The PLA decodes I/O for a read only while BA is high: a DMA read in a
  // cycle with BA low sees the RAM beneath the I/O page (ioHidden).
  virtual uint8_t DmaRead(uint16_t address, bool ioHidden) = 0;
  virtual void DmaWrite(uint16_t address, uint8_t value) = 0;
  enum class Ba : uint8_t {
    High,
    // Low from this cycle on.
    Fell,
    // Low from this cycle on, pulled late in it: a sprite's DMA switched on
    // in the same cycle. The controller sampled BA high before it fell.
    FellLate,
    // Low since the last cycle, where it fell late: the controller meets
    // the fall only now.
    FallSeenLate,
    Low,
  };
  virtual Ba BusAvailable() const = 0;
  virtual void SetDmaLine(bool low) = 0;
  virtual void SetExpansionIrq(bool active) = 0;

  // Cycles since construction, wrapping; compared by unsigned difference.
  uint32_t cycleCounter = 0;
  // With the exit port on, a write to $D7FF ends the run with its value.
  bool exitPortEnabled = false;
};

}  // namespace kolvo
