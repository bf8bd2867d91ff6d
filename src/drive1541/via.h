#pragma once

#include <cstdint>

#include "drive1541/drive_state.h"

namespace kolvo {

// The registers of a 6522 as kept in snapshots.
using ViaRegisters = DriveCpuState::Via;

// A 6522 versatile interface adapter: two ports with direction registers,
// two interval timers, the shift register, the four control lines' edge
// flags and the interrupt flag and enable registers. What the port pins
// carry is the board's business: the owner passes the pin levels in when
// the processor reads a port, and reads the output registers back.
//
// The timers follow the real chip: a counter written through its high byte
// shows the written value for one cycle before it counts; timer 1 shows
// $FFFF for the cycle after its underflow and then its latch again, so its
// period is N + 2 cycles; in one-shot mode it interrupts only once per write
// of its high byte. Timer 2 interrupts once per write and counts on from
// $FFFF, except while it clocks the shift register: then only its low byte
// reloads, every L + 2 cycles, and the high byte counts those reloads.
class Via6522 {
 public:
  // IFR and IER bits.
  static constexpr uint8_t kCa2 = 0x01;
  static constexpr uint8_t kCa1 = 0x02;
  static constexpr uint8_t kShift = 0x04;
  static constexpr uint8_t kCb2 = 0x08;
  static constexpr uint8_t kCb1 = 0x10;
  static constexpr uint8_t kTimer2 = 0x20;
  static constexpr uint8_t kTimer1 = 0x40;
  // ACR bits.
  static constexpr uint8_t kTimer1FreeRun = 0x40;
  static constexpr uint8_t kTimer1Pb7 = 0x80;
  static constexpr uint8_t kTimer2CountsPb6 = 0x20;

  // Power-on: the registers cleared, the timers' counters and latches all
  // ones (timera shows a counter started through its high byte alone
  // taking $FF as its low byte on a drive just switched on).
  Via6522() { regs.timer1Counter = regs.timer1Latch = regs.timer2Counter = regs.timer2Latch = 0xFFFF; }

  // The /RES input: ports, control registers and flags cleared; the timers
  // and the shift register keep their values and go on counting.
  void Reset();

  // One clock cycle of both timers. True when it set an interrupt flag.
  bool Step() {
    bool raised = false;
    if (t1Special == 0) [[likely]] {
      if (regs.timer1Counter-- == 0) raised = Timer1Underflowed();
    } else {
      StepTimer1Special();
    }
    if (t2Special == 0) [[likely]] {
      if (regs.timer2Counter-- == 0) raised |= Timer2Underflowed();
    } else {
      raised |= StepTimer2Special();
    }
    return raised;
  }
  // `cycles` cycles at once, exactly as that many Step calls. True when an
  // interrupt flag was set.
  bool Advance(uint32_t cycles);
  // Cycles until a Step would set a flag that IER enables (1 = the next
  // Step); 0 when the timers will never do so by themselves.
  uint32_t CyclesUntilInterrupt() const;

  // Registers 2-14 (the ports are ReadPortA/ReadPortB). Reads have the
  // chip's side effects: timer 1 low clears its flag, and so on.
  uint8_t ReadRegister(int reg);
  // Registers 0-15. Port writes only store the output register; the owner
  // drives its pins from OutputA/OutputB.
  void WriteRegister(int reg, uint8_t value);
  // The register without side effects (debugging, tests).
  uint8_t PeekRegister(int reg) const;

  // Port reads, given the levels the board puts on the pins. Port B output
  // bits read their output register; with the timer 1 output enabled, bit 7
  // reads that output. Port A reads its pins. `handshake` is register 1 (it
  // clears the CA flags), not register 15.
  uint8_t ReadPortB(uint8_t pins);
  uint8_t ReadPortA(uint8_t pins, bool handshake);
  // The levels the chip drives: output bits from the output register, input
  // bits high (the pins' pull-ups).
  uint8_t OutputA() const { return static_cast<uint8_t>(regs.portAOutput | ~regs.portADirection); }
  uint8_t OutputB() const { return static_cast<uint8_t>(regs.portBOutput | ~regs.portBDirection); }

  // The CA1 input: its active edge (PCR bit 0: 1 rising, 0 falling) sets
  // the CA1 flag.
  void SetCa1(bool level);
  // The level without an edge (power-on, reset, a loaded snapshot).
  void InitCa1(bool level) { ca1Level = level; }
  bool Ca1() const { return ca1Level; }

  // The /IRQ output, active when an enabled flag is set.
  bool IrqActive() const { return (regs.ifr & regs.ier & 0x7F) != 0; }

  // The registers as kept in snapshots, and back. SetRegisters re-arms the
  // timers: a snapshot does not say whether a one-shot timer has already
  // interrupted.
  const ViaRegisters& Registers() const { return regs; }
  void SetRegisters(const ViaRegisters& registers);

 private:
  // The timers' states besides plain counting, as bits of t1Special and
  // t2Special.
  static constexpr uint8_t kHold = 0x01;     // just loaded: shows its value a cycle
  static constexpr uint8_t kReload = 0x02;   // underflowed: loads the latch next
  static constexpr uint8_t kLowByte = 0x04;  // timer 2 clocks the shift register
  static constexpr uint8_t kStopped = 0x08;  // timer 2 counts PB6 pulses (none come)

  bool Timer1Underflowed();
  bool Timer2Underflowed();
  void StepTimer1Special();
  bool StepTimer2Special();
  // The timer 2 mode bits that ACR selects.
  void TakeTimer2Mode();
  void ClearFlags(uint8_t bits) { regs.ifr &= static_cast<uint8_t>(~bits); }

  ViaRegisters regs;
  uint8_t t1Special = 0;
  uint8_t t2Special = 0;
  // A timer acts on its underflow only after a write of its high byte; in
  // one-shot mode only on the first.
  bool t1Armed = false;
  bool t2Armed = false;
  // Timer 1's PB7 output (ACR bit 7), held high while it is disabled. A
  // counter write pulls it low only while it is enabled, and each underflow
  // that acts inverts it (via11 and via13 show a timer started before the
  // output was enabled going from high to low).
  bool pb7 = true;
  bool ca1Level = false;
};

}  // namespace kolvo
