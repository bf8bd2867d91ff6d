#include "sid/sid_chip.h"

#include <cstdlib>
#include <cstring>

#include "machine/front_end.h"
#include "settings/settings.h"
#include "sid/sample_renderer.h"

namespace kolvo {

SidChip::SidChip(FrontEnd& output) : frontEnd(output) { ChooseRenderer(CurrentSettings.SIDType); }

SidChip::~SidChip() = default;

void SidChip::ChooseRenderer(int sidType) {
  // The old renderer lets go of the audio output before a new one opens it.
  renderer.reset();
  // An external SID interface is not driven: SIDCARD is as silent as NONE.
  if (sidType != Settings::SidDigital) return;
  renderer = std::make_unique<SampleRenderer>(frontEnd.Audio());
  for (int reg = 0; reg < kWritableRegisters; ++reg) renderer->WriteRegister(reg, registers[reg]);
}

uint8_t SidChip::ReadRegister(int reg) {
  switch (reg & 0x1F) {
    case 0x19:
    case 0x1A:
      // No paddles connected.
      lastWrittenByte = 0;
      return 0xFF;
    case 0x1B:
    case 0x1C:
      // Oscillator 3 and envelope 3 are not modelled; programs that seed a
      // random generator from them get varying values.
      lastWrittenByte = 0;
      return static_cast<uint8_t>(std::rand());
    default:
      // Write-only registers read back the data bus as the last write left it.
      return lastWrittenByte;
  }
}

uint8_t SidChip::PeekRegister(int reg) const {
  switch (reg & 0x1F) {
    case 0x19:
    case 0x1A: return 0xFF;
    case 0x1B:
    case 0x1C: return 0;
    default: return lastWrittenByte;
  }
}

void SidChip::WriteRegister(int reg, uint8_t value) {
  reg &= 0x1F;
  registers[reg] = value;
  lastWrittenByte = value;
  if (renderer) renderer->WriteRegister(reg, value);
}

void SidChip::Reset() {
  std::memset(registers, 0, sizeof registers);
  lastWrittenByte = 0;
  if (renderer) renderer->Reset();
}

void SidChip::Pause() {
  if (renderer) renderer->Pause();
}

void SidChip::Resume() {
  if (renderer) renderer->Resume();
}

void SidChip::ApplySettings(const Settings& next) {
  const bool wantRenderer = next.SIDType == Settings::SidDigital;
  if (wantRenderer != (renderer != nullptr)) ChooseRenderer(next.SIDType);
  if (renderer) renderer->ApplySettings(next);
}

SidState SidChip::GetState() const {
  SidState state;
  std::memcpy(state.registers, registers, sizeof state.registers);
  return state;
}

void SidChip::SetState(const SidState& state) {
  for (int reg = 0; reg < kWritableRegisters; ++reg) {
    registers[reg] = state.registers[reg];
    if (renderer) renderer->WriteRegister(reg, state.registers[reg]);
  }
}

}  // namespace kolvo
