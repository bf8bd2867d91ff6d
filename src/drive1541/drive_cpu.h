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
//
// Waiting on the serial lines or on a job, the DOS spins in short loops
// that write nothing and read only what stands still. Once one round of
// such a loop has brought the processor back to where it started, every
// further round is the same, so the processor is not stepped on until
// something it could see changes (the C64's serial outputs, a timer
// interrupt, a reset); then the part of the round that was under way is
// run, and it goes on cycle by cycle.
class DriveCpu : public CpuCore<DriveCpu> {
 public:
  DriveCpu(Board& board, GcrSurface& gcrSurface, FrontEnd& frontEnd, uint8_t* ram, const uint8_t* rom);

  // The drive runs behind the C64, a stretch at a time, and is brought up
  // to it whenever one could see the other: the C64 reading or changing the
  // serial lines, a reset, a settings change, a snapshot, the end of a run
  // (and each raster line, to keep the stretches short). A stretch of one
  // processor's cycles keeps its caches warm; the lines are all they share.
  // Runs the drive's cycles before `cycle`.
  void RunUntil(uint32_t cycle) {
    if (driveCycle != cycle && !runningBehind) RunBehind(cycle);
  }
  // The lines as the drive drives them in the machine's current cycle.
  uint8_t BusLinesNow();

  // Within a stretch the drive's cycle that equals nextCycle is run (and
  // those after it while the processor runs): every cycle while the
  // processor runs, the cycle a timer interrupt is due while it sleeps,
  // never while the processor-level drive is off.
  uint32_t nextCycle = 0;

  // A cycle of the drive while the machine's cycles stand still (the
  // catch-up cycles of a snapshot): the timers stand still too.
  void ClockInPlace() {
    Settle();
    if (!idle) EmulateCycle();
  }
  // Brings a spinning processor to where its clock stands: the cycles
  // before driveCycle are done.
  void Settle() {
    if (spinning) CatchUp();
  }
  // The C64's serial outputs are about to be seen changed; `before` is
  // what they were.
  void OnBusInputsChanging(uint8_t before);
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

  // Off: every cycle of a spinning loop is run (tests hold the two ways
  // against each other).
  bool skipSpinning = true;
  bool Spinning() const { return spinning; }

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
      // A loop's calls push the same return address every round: storing
      // what a byte already holds changes nothing.
      if (ram[address] != value) roundClean = false;
      ram[address] = value;
    } else {
      roundClean = false;
      WriteOther(address, value);
    }
  }
  void DummyRead(uint16_t address) { Read(address); }
  bool ReadStalled() const { return false; }
  bool AnyRequest() const { return irqLine || resetRequest; }
  bool IrqAsserted() const { return irqLine; }
  uint32_t CycleCount() const { return driveCycle; }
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
  // The C64's serial outputs as the drive sees them.
  uint8_t C64Lines() const;
  // A register read that leaves everything as it was and whose value does
  // not change by itself.
  static bool StillRead(const Via6522& via, int reg, bool busPort);
  // Spinning loops: an instruction boundary after a cycle in RunBehind, the
  // processor state compared between rounds, and the catch-up.
  void AtBoundary(uint32_t now);
  uint64_t RoundState() const;
  void CatchUp();
  void StopSpinning() { spinning = false; roundPc = -1; }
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

  void RunBehind(uint32_t cycle);

  // The drive's own clock: the first cycle it has not run (while a
  // spinning round is caught up, the cycle of that round).
  uint32_t driveCycle = 0;
  bool runningBehind = false;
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

  // The round under watch: it starts at roundPc (reached by a jump
  // backwards) in cycle roundStart with RoundState roundState; roundClean
  // stays true while nothing was written and every read was still.
  int roundPc = -1;
  uint16_t lastBoundaryPc = 0;
  uint32_t roundStart = 0;
  uint64_t roundState = 0;
  uint32_t roundIrqFirstCycle = 0;
  bool roundClean = false;
  // Spinning since spinStart (a round's first cycle) in rounds of
  // spinPeriod cycles, each adding spinIrqDrift to irqFirstCycle.
  bool spinning = false;
  uint32_t spinStart = 0;
  uint32_t spinPeriod = 0;
  uint32_t spinIrqDrift = 0;
  // While owed cycles are caught up: the C64 lines they saw before they
  // changed.
  uint8_t heldC64Lines = 0;
  bool holdC64Lines = false;
};

}  // namespace kolvo
