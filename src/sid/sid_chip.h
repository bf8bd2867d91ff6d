#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sid/sid_readback.h"

namespace kolvo {

class FrontEnd;
struct Settings;

// Sound chip state as kept in snapshots: the writable registers
// $D400-$D418, then the four read-only ones as a program would find them.
struct SidState {
  static constexpr size_t kSize = 29;

  uint8_t registers[25] = {};
  uint8_t paddles[2] = {0xFF, 0xFF};
  uint8_t oscillator3 = 0;
  uint8_t envelope3 = 0;

  template <class Walk>
  constexpr void Serialize(Walk& walk) {
    walk(registers);
    walk(paddles);
    walk(oscillator3);
    walk(envelope3);
  }
};

// Turns register writes into sound; one implementation per SIDType that makes
// sound.
class SoundRenderer {
 public:
  virtual ~SoundRenderer() = default;
  virtual void Reset() = 0;
  // Once per raster line: records the master volume and feeds the output.
  virtual void EmulateLine() = 0;
  virtual void WriteRegister(int reg, uint8_t value) = 0;
  virtual void ApplySettings(const Settings& next) = 0;
  virtual void Pause() = 0;
  virtual void Resume() = 0;
};

// The 6581 as the processor sees it: a register file plus an optional
// renderer chosen by the SIDType setting.
class SidChip {
 public:
  static constexpr int kRegisterCount = 32;
  // $D400-$D418; the rest are read-only.
  static constexpr int kWritableRegisters = 25;

  // Chooses the renderer for the SIDType in force; it plays through the
  // front end's audio output.
  explicit SidChip(FrontEnd& frontEnd);
  ~SidChip();
  SidChip(const SidChip&) = delete;
  SidChip& operator=(const SidChip&) = delete;

  // The machine's cycle counter: oscillators and envelope catch up with it
  // on each register access. Without one they stand still.
  void AttachClock(const uint32_t* cycleCounter);

  uint8_t ReadRegister(int reg);
  void WriteRegister(int reg, uint8_t value);
  // What ReadRegister would return, without its side effects.
  uint8_t PeekRegister(int reg) const;
  void Reset();
  void Pause();
  void Resume();
  void ApplySettings(const Settings& next);

  SidState GetState() const;
  void SetState(const SidState& state);

  FrontEnd& frontEnd;
  std::unique_ptr<SoundRenderer> renderer;
  uint8_t registers[kRegisterCount] = {};
  // The value left on the chip's data bus by the last write or by a read
  // of a readable register.
  uint8_t lastWrittenByte = 0;
  SidReadback readback;

 private:
  // Brings the readback state up to the current cycle.
  void CatchUp();
  void SetBusValue(uint8_t value);
  uint8_t BusValue() const;
  // The readback state as it is now, leaving this one as it was.
  SidReadback Now() const;

  // Replaces the renderer by one for this SIDType (or none) and brings the
  // new one up to date with the register image.
  void ChooseRenderer(int sidType);

  // Cycles the data bus keeps the last value it carried.
  static constexpr uint32_t kBusValueCycles = 0x1D00;

  const uint32_t* clock_ = nullptr;
  uint32_t lastUpdate_ = 0;
  uint32_t busValueSetAt_ = 0;
};

}  // namespace kolvo
