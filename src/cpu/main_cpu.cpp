#include "cpu/main_cpu.h"

#include <cstdio>

#include "drives/serial_bus.h"
#include "machine/memory_map.h"

namespace kolvo {

MainCpu::MainCpu(Machine& owner, uint8_t* ramBytes, const uint8_t* basic, const uint8_t* kernal,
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
  UpdateBanking();
  irqFromVic = irqFromCia = nmiRequest = resetRequest = nmiLineActive = false;
  const uint8_t low = kernalVisible ? kernalRom[0x1FFC] : ram[0xFFFC];
  const uint8_t high = ReadByte(0xFFFD);
  pc = static_cast<uint16_t>(low | high << 8);
  step = 0;
}

void MainCpu::RaiseIrqFromVic() {
  if (!IrqAsserted()) irqFirstCycle = *cycleCounter;
  irqFromVic = true;
}

void MainCpu::RaiseIrqFromCia() {
  if (!IrqAsserted()) irqFirstCycle = *cycleCounter;
  irqFromCia = true;
}

void MainCpu::RaiseIrqFromReu() {
  if (!IrqAsserted()) irqFirstCycle = *cycleCounter;
  irqFromReu = true;
}

void MainCpu::RequestNmi() {
  if (nmiLineActive) return;
  nmiLineActive = true;
  nmiRequest = true;
  nmiFirstCycle = *cycleCounter;
}

// The patched KERNAL hands each serial-bus routine to the bus in one cycle.
void MainCpu::ExecuteTrap() {
  const uint16_t opcodeAddress = static_cast<uint16_t>(pc - 1);
  if (opcodeAddress < 0xE000) {
    IllegalOpcode();
    return;
  }
  const uint16_t trapAddress = pc;
  const uint8_t trap = ReadByte(pc);
  pc = static_cast<uint16_t>(pc + 1);
  step = 0;
  uint8_t status = 0;
  switch (trap) {
    case 0: status = serialBus->SendData(ram[0x95], ram[0xA3] & 0x80); break;
    case 1: status = serialBus->SendCommand(ram[0x95]); break;
    case 2: status = serialBus->SendSecondary(ram[0x95]); break;
    case 3:
      status = serialBus->ReceiveData(a);
      nResult = zResult = a;
      break;
    case 4:
      serialBus->AssertAtn();
      pc = 0xEDFB;
      return;
    case 5: serialBus->ReleaseAtn(); pc = 0xEDAC; return;
    case 6: serialBus->TurnAround(); pc = 0xEDAC; return;
    case 7: serialBus->ReleaseLines(); pc = 0xEDAC; return;
    case 8: ReceiveRestOfFile(); return;
    default:
      opcode = 0xF2;
      pc = trapAddress;
      IllegalOpcode();
      return;
  }
  ram[0x90] |= status;
  cFlag = false;
  pc = 0xEDAC;
}

// The byte loop of the KERNAL's LOAD ($F4F3-$F526) in one step, so that a
// program loads in a moment rather than at the hundred cycles per byte the
// loop itself costs: each byte is stored at ($AE) (or, for VERIFY, compared
// with it), the pointer advanced, the status merged, until the end of the file.
void MainCpu::ReceiveRestOfFile() {
  // At most 64 KB per step, so that even an endless stream leaves the
  // machine running between steps.
  for (uint32_t count = 0; count < 0x10000; ++count) {
    ram[0x90] &= 0xFD;
    uint8_t value = 0;
    ram[0x90] |= serialBus->ReceiveData(value);
    if (ram[0x90] & 0x02) {
      // Nothing came: the KERNAL's own loop waits, testing the STOP key.
      pc = 0xF4F9;
      return;
    }
    const uint16_t address = static_cast<uint16_t>(ram[0xAE] | ram[0xAF] << 8);
    if (ram[0x93] == 0) {
      WriteByte(address, value);
    } else if (ReadByte(address) != value) {
      ram[0x90] |= 0x10;  // VERIFY error
    }
    if (++ram[0xAE] == 0) ++ram[0xAF];
    if (ram[0x90] & 0x40) {
      pc = 0xF528;  // end of file: UNTALK and close, as the loop ends
      return;
    }
  }
  pc = 0xF4F3;
}

void MainCpu::IllegalOpcode() {
  // Formatted as the diagnostic of the real program, which shows it nowhere.
  char text[40];
  std::snprintf(text, sizeof text, "Illegal opcode %02x at %04x.", opcode,
                static_cast<uint16_t>(pc - 1));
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
  sp = static_cast<uint8_t>(state.stackAddress);
  irqFromVic = state.irqFromVic;
  irqFromCia = state.irqFromCia;
  nmiRequest = state.nmiRequest;
  resetRequest = state.resetRequest;
  nmiLineActive = state.nmiLineActive;
  idToggle = state.idToggle;
  if (state.atInstructionBoundary) step = 0;
}

}  // namespace kolvo
