/*
 * Restarts the processor, handles its rare NMI pulses and traps, and copies its state to and from
 * snapshot records. Reset and SetState both write the port registers and then call UpdateBanking,
 * because the visibility flags are derived from those registers and the record does not hold them.
 * A trap that cannot run ends in IllegalOpcode, which resets the machine and then this processor.
 */
#include "cpu/main_cpu.h"

#include "cpu/kernal_traps.h"
#include "machine/board.h"

namespace kolvo {

MainCpu::MainCpu(Board& owner, uint8_t* ramBytes, const uint8_t* basic, const uint8_t* kernal,
                 const uint8_t* chars, uint8_t* colors)
    : machine(owner),
      ram(ramBytes),
      basicRom(basic),
      kernalRom(kernal),
      charRom(chars),
      colorRam(colors),
      cycleCounter(&owner.cycleCounter) {}

void MainCpu::Reset() {
  // A cartridge signature left in RAM must not take over the reset.
  static constexpr uint8_t kSignature[] = {0xC3, 0xC2, 0xCD, 0x38, 0x30};
  bool signature = true;
  for (int i = 0; i < 5; ++i) signature = signature && ram[0x8004 + i] == kSignature[i];
  if (signature) ram[0x8004] = 0;

  portDirection = portData = portFloating = 0;
  // With both port registers 0 the lines work out as $FF, so the KERNAL is visible and the vector
  // below comes from ROM, not RAM.
  UpdateBanking();
  irqFromVic = irqFromCia = nmiRequest = resetRequest = nmiLineActive = false;
  irqReleasedLately = false;
  const uint8_t low = kernalVisible ? kernalRom[0x1FFC] : ram[0xFFFC];
  const uint8_t high = kernalVisible ? kernalRom[0x1FFD] : ram[0xFFFD];
  pc = static_cast<uint16_t>(low | high << 8);
  step = 0;
}

// Rare (the RESTORE key): out of line.
void MainCpu::PulseNmi() {
  if (nmiLineActive) return;
  nmiRequest = true;
  nmiFirstCycle = *cycleCounter;
}

// pc is already past the opcode, so pc - 1 is the address checked.
void MainCpu::ExecuteTrap() {
  // Only the KERNAL's own routines are patched.
  if (static_cast<uint16_t>(pc - 1) < 0xE000 || !ExecuteKernalTrap(*this)) {
    IllegalOpcode();
    return;
  }
  // The trap has set pc itself; step 0 makes the next cycle fetch from there.
  step = 0;
}

void MainCpu::IllegalOpcode() {
  machine.Reset();
  Reset();
}

CpuState MainCpu::GetState() const {
  CpuState state;
  state.a = a;
  state.x = x;
  state.y = y;
  state.p = GetP(false);
  state.portDirection = portDirection;
  state.portData = portData;
  state.pc = pc;
  state.stackAddress = static_cast<uint16_t>(0x0100 + sp);
  state.irqFromVic = irqFromVic;
  state.irqFromCia = irqFromCia;
  state.nmiRequest = nmiRequest;
  state.resetRequest = resetRequest;
  state.nmiLineActive = nmiLineActive;
  state.idToggle = idToggle;
  state.atInstructionBoundary = step == 0;
  return state;
}

void MainCpu::SetState(const CpuState& state) {
  a = state.a;
  x = state.x;
  y = state.y;
  SetP(state.p);
  portDirection = state.portDirection;
  portData = state.portData;
  portFloating = 0;
  UpdateBanking();
  pc = state.pc;
  // Only the low byte counts: $01F3 gives sp $F3.
  sp = static_cast<uint8_t>(state.stackAddress);
  irqFromVic = state.irqFromVic;
  irqFromCia = state.irqFromCia;
  // A release remembered from before the load must not interrupt the restored program.
  irqReleasedLately = false;
  nmiRequest = state.nmiRequest;
  resetRequest = state.resetRequest;
  nmiLineActive = state.nmiLineActive;
  idToggle = state.idToggle;
  if (state.atInstructionBoundary) step = 0;
}

}  // namespace kolvo
