#pragma once

#include <cstdint>

#include "cpu/cpu_core.h"

namespace kolvo {

class Machine;
class VicChip;
class SidChip;
class Cia1;
class Cia2;
class RamExpansionUnit;
class SerialBus;

// Processor state as kept in snapshots.
struct CpuState {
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
};

// The C64's 6510: the instruction core on the C64 memory map, with the
// processor port, the IRQ/NMI inputs, the BA stall and the serial-bus traps.
class MainCpu : public CpuCore<MainCpu> {
 public:
  MainCpu(Machine& machine, uint8_t* ram, const uint8_t* basicRom, const uint8_t* kernalRom,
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
  // BA fell only late in this cycle (a sprite DMA switched on in it): a DMA
  // access begun with the cycle still completes.
  bool baLate = false;
  // The RAM expansion unit holds the bus (DMA line low): read cycles stall
  // and writes go nowhere, since the processor is cut off from the bus at
  // once.
  bool dmaActive = false;

  Machine& machine;
  uint8_t* ram;
  const uint8_t* basicRom;
  const uint8_t* kernalRom;
  const uint8_t* charRom;
  uint8_t* colorRam;

  bool irqFromVic = false;
  bool irqFromCia = false;
  bool irqFromReu = false;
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
  void UpdateBanking();
  // The byte at an address as the processor would read it, without side
  // effects (debugging, screen dumps, tests).
  uint8_t PeekByte(uint16_t address) const;
  // The expansion port's DMA: the same memory map, except that $0000 and
  // $0001 are the RAM beneath the processor port, which DMA cannot reach
  // (REU/cpuport), and that while BA is low the I/O chips are not selected
  // and the RAM beneath them answers (reutiming2/e).
  bool DmaSeesRam(uint16_t address) const {
    return address < 2 || (baLow && ioVisible && (address >> 12) == 0xD);
  }
  uint8_t DmaRead(uint16_t address) { return DmaSeesRam(address) ? ram[address] : ReadByte(address); }
  void DmaWrite(uint16_t address, uint8_t value) {
    if (DmaSeesRam(address)) {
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
  void RaiseIrqFromReu();
  void RequestNmi();

  // The bus contract of CpuCore.
  uint8_t Read(uint16_t address) { return ReadByte(address); }
  void Write(uint16_t address, uint8_t value) {
    if (!dmaActive) [[likely]] WriteByte(address, value);
  }
  void DummyRead(uint16_t address) { ReadByte(address); }
  bool ReadStalled() const { return baLow || dmaActive; }
  bool AnyRequest() const { return irqFromVic || irqFromCia || irqFromReu || nmiRequest || resetRequest; }
  bool IrqAsserted() const { return irqFromVic || irqFromCia || irqFromReu; }
  uint32_t CycleCount() const { return *cycleCounter; }
  bool BranchOverflow() const { return vFlag; }
  void PerformReset() { Reset(); }
  void ExecuteTrap();
  void ReceiveRestOfFile();
  void IllegalOpcode();
  static constexpr bool kHasNmi = true;

 private:
  const uint32_t* cycleCounter;
};

}  // namespace kolvo
