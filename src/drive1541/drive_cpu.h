#pragma once

#include <cstdint>

#include "cpu/cpu_core.h"
#include "drive1541/drive_state.h"
#include "drive1541/gcr_surface.h"
#include "drive1541/via.h"
#include "settings/settings.h"

namespace kolvo {

class Board;
class FrontEnd;
class Cia2;

// The 1541's 6502 on the drive's board: 2 KB of RAM, the DOS ROM, VIA 1 on
// the serial bus and VIA 2 on the disk mechanics.
//
//   $0000-$07FF RAM      $1800 VIA 1 (16 registers, mirrored to $1BFF)
//   $1C00 VIA 2          $8000-$FFFF DOS ROM (16 KB, seen twice)
//
// Address lines A13 and A14 are not decoded, so $0000-$1FFF shows again at
// $2000, $4000 and $6000. Elsewhere nothing answers and a read sees the last
// byte that was on the data bus.
//
// The processor sleeps in the DOS idle loop (its patched JMP at $EC9B) until
// a timer interrupt, the C64's ATN or a reset wakes it. The VIA timers are
// not stepped cycle by cycle: they are brought up to date when the
// processor looks at them and when an interrupt they enable falls due.
class DriveCpu : public CpuCore<DriveCpu> {
 public:
  DriveCpu(Board& board, GcrSurface& gcrSurface, FrontEnd& frontEnd, uint8_t* ram, const uint8_t* rom);

  // The machine loop calls Clock in each cycle whose cycleCounter equals
  // nextCycle: every cycle while the processor runs, the cycle a timer
  // interrupt is due while it sleeps, never while the processor-level drive
  // is off.
  uint32_t nextCycle = 0;

  // One clock cycle of the drive: the VIA timers, then the processor.
  void Clock() {
    const uint32_t now = *cycleCounter;
    if (!CurrentSettings.Emul1541Proc) [[unlikely]] {
      nextCycle = now - 1;
      return;
    }
    if (now == timerEventCycle) [[unlikely]] OnTimerEvent(now);
    if (!idle) EmulateCycle();
    nextCycle = idle ? timerEventCycle : now + 1;
  }
  // A cycle of the drive while the machine's cycles stand still (the
  // catch-up cycles of a snapshot): the timers stand still too.
  void ClockInPlace() {
    if (!idle) EmulateCycle();
  }
  // The processor-level drive was switched on: its timers go on from here.
  void Connect();

  // Reset at the next instruction boundary; wakes the processor.
  void RequestReset();
  void Reset();
  // The C64 changed its ATN output (Cia2).
  void OnAtnChanged();
  // The processor-level drive was switched off: its lines leave the bus.
  void Disconnect();

  DriveCpuState GetState();
  void SetState(const DriveCpuState& state);

  // The byte at an address as the processor would read it, without side
  // effects (debugging, tests).
  uint8_t PeekByte(uint16_t address) const;

  Cia2* cia2 = nullptr;
  // The drive's serial outputs as seen on the bus: bit 7 DATA, bit 6 CLK;
  // 1 = released by the drive.
  uint8_t driveBusLines = 0xC0;
  bool idle = false;

  Board& board;
  GcrSurface& gcrSurface;
  FrontEnd& frontEnd;
  uint8_t* ram;
  const uint8_t* rom;

  Via6522 via1;
  Via6522 via2;

  // The bus contract of CpuCore.
  uint8_t Read(uint16_t address) {
    if (address >= 0xC000) return dataBus = rom[address & 0x3FFF];
    if (address < 0x0800) return dataBus = ram[address];
    return dataBus = ReadOther(address);
  }
  void Write(uint16_t address, uint8_t value) {
    dataBus = value;
    if (address < 0x0800) {
      ram[address] = value;
    } else {
      WriteOther(address, value);
    }
  }
  void DummyRead(uint16_t address) { Read(address); }
  bool ReadStalled() const { return false; }
  bool AnyRequest() const { return irqLine || resetRequest; }
  bool IrqAsserted() const { return irqLine; }
  uint32_t CycleCount() const { return *cycleCounter; }
  // The byte-ready signal, enabled through VIA 2's CA2, reaches the
  // processor's SO input: with the disk always ready it reads as V set.
  bool BranchOverflow() const { return vFlag || byteReadyEnabled; }
  void PerformReset() { Reset(); }
  void ExecuteTrap();
  void IllegalOpcode();
  static constexpr bool kHasNmi = false;

 private:
  uint8_t ReadOther(uint16_t address);
  void WriteOther(uint16_t address, uint8_t value);
  uint8_t ReadVia1(int reg);
  uint8_t ReadVia2(int reg);
  void WriteVia1(int reg, uint8_t value);
  void WriteVia2(int reg, uint8_t value);
  uint8_t Via1PortBPins() const;
  void UpdateBusLines();
  void UpdateDiskOutputs();
  void UpdateIrq();
  // The timers count lazily: each VIA is brought up to date when the
  // processor reaches it, and when an interrupt it enables is due.
  void SyncVia1(uint32_t throughCycle);
  void SyncVia2(uint32_t throughCycle);
  void ScheduleTimerEvent(uint32_t now);
  void OnTimerEvent(uint32_t now);
  // Wakes the processor between cycles: it runs from the coming one.
  void Wake();
  void Sleep();

  const uint32_t* cycleCounter;
  // The VIAs' /IRQ outputs, wired together to the processor's IRQ input.
  bool irqLine = false;
  bool byteReadyEnabled = false;
  // The last byte on the data bus, which unmapped addresses read.
  uint8_t dataBus = 0;
  // VIA 2 port B as last driven (stepper phase, LED).
  uint8_t diskOutputs = 0;
  // The cycles the two VIAs' timers have been counted through, when each
  // next sets an interrupt it enables, and the earlier of the two.
  uint32_t via1Cycle = 0;
  uint32_t via2Cycle = 0;
  uint32_t via1Event = 0;
  uint32_t via2Event = 0;
  uint32_t timerEventCycle = 0;
};

}  // namespace kolvo
