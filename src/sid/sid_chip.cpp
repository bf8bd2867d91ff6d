// Stand-in register file until the sound chip lands.
#include "sid/sid_chip.h"

#include <cstdlib>
#include <cstring>

#include "settings/settings.h"

namespace kolvo {

SidChip::SidChip(Machine& owner) : machine(owner) {}
SidChip::~SidChip() = default;

uint8_t SidChip::ReadRegister(int reg) {
  if (reg == 0x19 || reg == 0x1A) {
    lastWrittenByte = 0;
    return 0xFF;
  }
  if (reg == 0x1B || reg == 0x1C) {
    lastWrittenByte = 0;
    return static_cast<uint8_t>(std::rand());
  }
  return lastWrittenByte;
}

void SidChip::WriteRegister(int reg, uint8_t value) {
  registers[reg & 0x1F] = value;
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
  if (renderer) renderer->ApplySettings(next);
}

SidState SidChip::GetState() const {
  SidState state;
  std::memcpy(state.registers, registers, sizeof state.registers);
  return state;
}

void SidChip::SetState(const SidState& state) {
  for (int reg = 0; reg < 25; ++reg) {
    registers[reg] = state.registers[reg];
    if (renderer) renderer->WriteRegister(reg, state.registers[reg]);
  }
}

}  // namespace kolvo
