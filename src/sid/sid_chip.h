#pragma once

#include <cstdint>
#include <memory>

namespace kolvo {

class Machine;
struct Settings;

// Sound chip state as kept in snapshots: registers $D400-$D418.
struct SidState {
  uint8_t registers[25] = {};
};

// Turns register writes into sound; one implementation per SIDType that makes
// sound.
class SoundRenderer {
 public:
  virtual ~SoundRenderer() = default;
  virtual void Reset() = 0;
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
  explicit SidChip(Machine& machine);
  ~SidChip();

  uint8_t ReadRegister(int reg);
  void WriteRegister(int reg, uint8_t value);
  void Reset();
  void Pause();
  void Resume();
  void ApplySettings(const Settings& next);

  SidState GetState() const;
  void SetState(const SidState& state);

  Machine& machine;
  std::unique_ptr<SoundRenderer> renderer;
  uint8_t registers[32] = {};
  uint8_t lastWrittenByte = 0;
};

}  // namespace kolvo
