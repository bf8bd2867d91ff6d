// Stand-in until the CIAs land: registers only, no timers.
#include "cia/cia.h"

#include <cstring>

#include "cpu/main_cpu.h"
#include "drive1541/drive_cpu.h"
#include "vic/vic.h"

namespace kolvo {

CiaChip::CiaChip(MainCpu& owner, const uint32_t& cycles) : cpu(owner), cycleCounter(cycles) {}

void CiaChip::Reset() {}
uint8_t CiaChip::ReadRegister(int) { return 0; }
void CiaChip::WriteRegister(int, uint8_t) {}
void CiaChip::DeliverTimerInterrupts() {}
void CiaChip::EmulateCycle() {}
void CiaChip::CountTimeOfDay() {}
CiaState CiaChip::GetState() const { return {}; }
void CiaChip::SetState(const CiaState&) {}

Cia1::Cia1(MainCpu& owner, VicChip& video, const uint32_t& cycles) : CiaChip(owner, cycles), vic(video) {
  std::memset(KeyMatrix, 0xFF, sizeof KeyMatrix);
  std::memset(ReverseKeyMatrix, 0xFF, sizeof ReverseKeyMatrix);
}
void Cia1::Reset() { CiaChip::Reset(); }
uint8_t Cia1::ReadRegister(int reg) { return CiaChip::ReadRegister(reg); }
void Cia1::WriteRegister(int reg, uint8_t value) { CiaChip::WriteRegister(reg, value); }
void Cia1::RaiseInterrupt(uint8_t) {}
void Cia1::PressKey(uint8_t, bool, bool) {}
void Cia1::ReleaseKey(uint8_t) {}

Cia2::Cia2(MainCpu& owner, VicChip& video, DriveCpu& drive, const uint32_t& cycles)
    : CiaChip(owner, cycles), vic(video), driveCpu(drive) {}
void Cia2::Reset() { CiaChip::Reset(); }
uint8_t Cia2::ReadRegister(int reg) { return CiaChip::ReadRegister(reg); }
void Cia2::WriteRegister(int reg, uint8_t value) { CiaChip::WriteRegister(reg, value); }
void Cia2::RaiseInterrupt(uint8_t) {}

}  // namespace kolvo
