#pragma once

#include <cstddef>
#include <cstdint>

#include "cpu/cpu_core.h"

namespace kolvo {

class Board;
class VicChip;
class SidChip;
class Cia1;
class Cia2;
class RamExpansionUnit;
class SerialBus;

// Processor state as kept in snapshots.
struct CpuState {
  static constexpr size_t kSize = 18;
  uint8_t a = 0;
  uint8_t x = 0;
  uint8_t y = 0;
  uint8_t p = 0x20;  // bit 5 set, B clear
  uint8_t portDirection = 0;
  uint8_t portData = 0;
  uint16_t pc = 0;
  uint16_t stackAddress = 0x01FF;
  bool irqFromVic = false;
  bool irqFromCia = false;
  bool nmiRequest = false;
  bool resetRequest = false;
  bool nmiLineActive = false;
  uint8_t idToggle = 0x55;
  bool atInstructionBoundary = true;

  bool operator==(const CpuState&) const = default;

  template <class Walk>
  constexpr void Serialize(Walk& walk) {
    walk(a);
    walk(x);
    walk(y);
    walk(p);
    walk(portDirection);
    walk(portData);
    walk(pc);
    walk(stackAddress);
    walk(irqFromVic);
    walk(irqFromCia);
    walk(nmiRequest);
    walk(resetRequest);
    walk(nmiLineActive);
    walk(idToggle);
    walk(atInstructionBoundary);
    walk.Pad(1);
  }
};

// The C64's 6510: the instruction core on the C64 memory map, with the
// processor port, the IRQ/NMI inputs and the BA stall. The memory map
// itself (ReadByte, WriteByte, PeekByte) is the machine's, in
// machine/memory_map.h; the reserved opcode runs the KERNAL traps.
class MainCpu : public CpuCore<MainCpu> {
 public:
  MainCpu(Board& machine, uint8_t* ram, const uint8_t* basicRom, const uint8_t* kernalRom,
          const uint8_t* charRom, uint8_t* colorRam);

  // Links, set by the machine after construction.
  VicChip* vic = nullptr;
  SidChip* sid = nullptr;
  Cia1* cia1 = nullptr;
  Cia2* cia2 = nullptr;
  RamExpansionUnit* reu = nullptr;
  SerialBus* serialBus = nullptr;

  // The video chip holds the bus: read cycles stall.
  bool baLow = false;
  // A cartridge's DMA controller holds the bus (DMA line low): read cycles
  // stall and writes go nowhere, since the processor is cut off from the
  // bus at once.
  bool dmaActive = false;

  Board& machine;
  uint8_t* ram;
  const uint8_t* basicRom;
  const uint8_t* kernalRom;
  const uint8_t* charRom;
  uint8_t* colorRam;

  bool irqFromVic = false;
  bool irqFromCia = false;
  bool irqFromExpansion = false;
  // The processor samples IRQ in every cycle and decides at the end of an
  // instruction on the sample of its next-to-last cycle: a line released by
  // an acknowledge in the last two cycles still interrupts (the cia-int
  // test programs). irqReleaseCycle is when the line last went inactive.
  bool irqReleasedLately = false;
  uint32_t irqReleaseCycle = 0;
  // Cia2 holds the NMI input active; a new NMI needs a change to active.
  bool nmiLineActive = false;

  // Processor port ($00/$01) and the memory configuration derived from it.
  uint8_t portDirection = 0;
  uint8_t portData = 0;
  uint8_t portFloating = 0;
  bool basicVisible = true;
  bool kernalVisible = true;
  bool charVisible = false;
  bool ioVisible = true;
  uint8_t idToggle = 0x55;

  // The memory map (the processor's bus accesses; they have side effects).
  uint8_t ReadByte(uint16_t address);
  void WriteByte(uint16_t address, uint8_t value);
  // The I/O page, out of line so that the memory accesses around it stay
  // small.
  [[gnu::noinline]] uint8_t ReadIo(uint16_t address);
  [[gnu::noinline]] void WriteIo(uint16_t address, uint8_t value);
  // The memory configuration after a change of the processor port.
  void UpdateBanking();
  // The byte at an address as the processor would read it, without side
  // effects (debugging, screen dumps, tests).
  uint8_t PeekByte(uint16_t address) const;
  // The processor port's lines as $01 reads them.
  uint8_t PortLines() const;
  // The expansion port's DMA: the same memory map, except that $0000 and
  // $0001 are the RAM beneath the processor port, which DMA cannot reach
  // (REU/cpuport).
  uint8_t DmaRead(uint16_t address, bool ioHidden = false) {
    if (address < 2 || (ioHidden && ioVisible && (address & 0xF000) == 0xD000)) return ram[address];
    return ReadByte(address);
  }
  void DmaWrite(uint16_t address, uint8_t value) {
    if (address < 2) {
      ram[address] = value;
    } else {
      WriteByte(address, value);
    }
  }

  void RequestReset() { resetRequest = true; }
  void Reset();

  CpuState GetState() const;
  void SetState(const CpuState& state);

  // Raising the interrupt inputs, as the chips do it.
  void RaiseIrqFromVic();
  void RaiseIrqFromCia();
  // The expansion port's IRQ line follows the cartridge.
  void SetExpansionIrq(bool active);
  // An acknowledge: the source's output goes inactive.
  void ReleaseIrqFromVic();
  void ReleaseIrqFromCia();
  void RequestNmi();
  // A short low pulse on the NMI line from outside the CIA (the RESTORE
  // key's timer): an edge unless CIA 2 already holds the line low, and the
  // line is free again at once.
  void PulseNmi();

  // The bus contract of CpuCore.
  uint8_t Read(uint16_t address) { return ReadByte(address); }
  void Write(uint16_t address, uint8_t value) {
    if (!dmaActive) [[likely]] WriteByte(address, value);
  }
  void DummyRead(uint16_t address) { ReadByte(address); }
  bool ReadStalled() const { return baLow || dmaActive; }
  bool AnyRequest() {
    // The release is remembered only as long as it can still interrupt, so
    // that the fetches after it test a flag only.
    if (irqReleasedLately && *cycleCounter - irqReleaseCycle > 2) [[unlikely]] irqReleasedLately = false;
    return IrqAsserted() || nmiRequest || resetRequest;
  }
  // The line as the next interrupt poll sees it.
  bool IrqAsserted() const {
    return IrqLineLow() || (irqReleasedLately && *cycleCounter - irqReleaseCycle <= 2);
  }
  uint32_t CycleCount() const { return *cycleCounter; }
  bool BranchOverflow() const { return vFlag; }
  void PerformReset() { Reset(); }
  // Rare: kept out of the instruction loop.
  [[gnu::noinline, gnu::cold]] void ExecuteTrap();
  [[gnu::noinline, gnu::cold]] void IllegalOpcode();
  static constexpr bool kHasNmi = true;

 private:
  bool IrqLineLow() const { return irqFromVic || irqFromCia || irqFromExpansion; }
  void NoteIrqRelease() {
    if (IrqLineLow()) return;
    irqReleasedLately = true;
    irqReleaseCycle = *cycleCounter;
  }

  const uint32_t* cycleCounter;
};

inline void MainCpu::UpdateBanking() {
  portFloating = static_cast<uint8_t>((portFloating & ~portDirection) | (portData & portDirection));
  const uint8_t lines = static_cast<uint8_t>(portData | ~portDirection);
  basicVisible = (lines & 3) == 3;
  kernalVisible = lines & 2;
  if ((lines & 3) == 0) {
    charVisible = ioVisible = false;
  } else {
    charVisible = !(lines & 4);
    ioVisible = lines & 4;
  }
}

inline void MainCpu::RaiseIrqFromVic() {
  if (!IrqLineLow()) irqFirstCycle = *cycleCounter;
  irqFromVic = true;
}

inline void MainCpu::RaiseIrqFromCia() {
  if (!IrqLineLow()) irqFirstCycle = *cycleCounter;
  irqFromCia = true;
}

inline void MainCpu::SetExpansionIrq(bool active) {
  if (active && !IrqLineLow()) irqFirstCycle = *cycleCounter;
  const bool released = irqFromExpansion && !active;
  irqFromExpansion = active;
  if (released) NoteIrqRelease();
}

inline void MainCpu::ReleaseIrqFromVic() {
  if (!irqFromVic) return;
  irqFromVic = false;
  NoteIrqRelease();
}

inline void MainCpu::ReleaseIrqFromCia() {
  if (!irqFromCia) return;
  irqFromCia = false;
  NoteIrqRelease();
}

// Edge-triggered: while CIA 2 holds the line active, no second NMI.
inline void MainCpu::RequestNmi() {
  if (nmiLineActive) return;
  nmiLineActive = true;
  nmiRequest = true;
  nmiFirstCycle = *cycleCounter;
}

}  // namespace kolvo
