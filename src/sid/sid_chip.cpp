#include "sid/sid_chip.h"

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

void SidChip::AttachClock(const uint32_t* cycleCounter) {
  clock_ = cycleCounter;
  lastUpdate_ = clock_ ? *clock_ : 0;
}

void SidChip::SetBusValue(uint8_t value) {
  lastWrittenByte = value;
  if (clock_) busValueSetAt_ = *clock_;
}

void SidChip::CatchUp() {
  if (!clock_) return;
  readback.Advance(*clock_ - lastUpdate_);
  lastUpdate_ = *clock_;
}

SidReadback SidChip::Now() const {
  SidReadback now = readback;
  if (clock_) now.Advance(*clock_ - lastUpdate_);
  return now;
}

uint8_t SidChip::ReadRegister(int reg) {
  switch (reg & 0x1F) {
    case 0x19:
    case 0x1A:
      // No paddles connected.
      SetBusValue(0xFF);
      return 0xFF;
    case 0x1B:
      CatchUp();
      SetBusValue(readback.Oscillator3());
      return lastWrittenByte;
    case 0x1C:
      CatchUp();
      SetBusValue(readback.Envelope3());
      return lastWrittenByte;
    default:
      // Write-only registers read back the data bus as the last access left
      // it (the busvalue program shows reads of readable ones count too).
      return BusValue();
  }
}

// The bus holds its charge for some thousands of cycles, then reads 0 (the
// fuxxortest program ef2-inst4b waits for that).
uint8_t SidChip::BusValue() const {
  if (clock_ && *clock_ - busValueSetAt_ > kBusValueCycles) return 0;
  return lastWrittenByte;
}

uint8_t SidChip::PeekRegister(int reg) const {
  switch (reg & 0x1F) {
    case 0x19:
    case 0x1A: return 0xFF;
    case 0x1B: return Now().Oscillator3();
    case 0x1C: return Now().Envelope3();
    default: return BusValue();
  }
}

void SidChip::WriteRegister(int reg, uint8_t value) {
  reg &= 0x1F;
  CatchUp();
  registers[reg] = value;
  SetBusValue(value);
  readback.Write(reg, value);
  if (renderer) renderer->WriteRegister(reg, value);
}

void SidChip::Reset() {
  std::memset(registers, 0, sizeof registers);
  lastWrittenByte = 0;
  CatchUp();
  readback.Reset();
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
  const SidReadback now = Now();
  state.oscillator3 = now.Oscillator3();
  state.envelope3 = now.Envelope3();
  return state;
}

void SidChip::SetState(const SidState& state) {
  CatchUp();
  for (int reg = 0; reg < kWritableRegisters; ++reg) {
    registers[reg] = state.registers[reg];
    readback.Write(reg, state.registers[reg]);
    if (renderer) renderer->WriteRegister(reg, state.registers[reg]);
  }
  readback.RestoreEnvelope3(state.envelope3);
}

}  // namespace kolvo
