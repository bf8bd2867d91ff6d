#pragma once

#include <cstddef>
#include <cstdint>

namespace kolvo {

// What the board wires to a CIA's pins. Reached on register accesses and
// interrupt changes only, never in the per-cycle work.
class CiaPins {
 public:
  virtual ~CiaPins() = default;
  // The interrupt output (CIA 1: the processor's IRQ, CIA 2: its NMI). It
  // stays asserted until ICR is read; asserting it again changes nothing.
  virtual void AssertInterrupt() = 0;
  virtual void ReleaseInterrupt() = 0;
  // CIA 1: port B line 4, the video chip's light-pen input, was pulled low.
  virtual void LightPenTriggered() {}
  // CIA 2: port A lines 0-1 select the video chip's 16 KB bank (0-3).
  virtual void VideoBankSelected(int) {}
  // CIA 2: its serial-bus outputs (bit 7 DATA, bit 6 CLK, bit 4 ATN;
  // 1 = released) after a port A write; `changed` marks the lines that moved.
  virtual void SerialOutputsChanged(uint8_t /*lines*/, uint8_t /*changed*/) {}
  // CIA 2: the serial-bus lines as the other devices leave them (bit 7
  // DATA, bit 6 CLK; 1 = released).
  virtual uint8_t SerialLinesFromDevices() const { return 0xC0; }
};

// Where a timer is in its start, reload and stop sequence. The delays of
// the real chip (a write takes a cycle to reach the counter, a count shows
// a cycle after its pulse, so the reload cycle reads unchanged) are states
// of their own.
enum class TimerState : uint8_t {
  Stopped = 0,
  StartDelay = 1,
  ReloadThenStop = 2,
  ReloadThenCount = 3,
  ReloadThenStartDelay = 4,
  Counting = 5,
  LastCountThenStop = 6,
};

// CIA state as kept in snapshots.
struct CiaState {
  static constexpr size_t kSize = 26;

  uint8_t pra = 0, ddra = 0, prb = 0, ddrb = 0;
  uint16_t timerA = 0, timerB = 0;
  uint8_t tod[4] = {};    // tenths, seconds, minutes, hours
  uint8_t sdr = 0, icr = 0, cra = 0, crb = 0;
  uint16_t latchA = 0, latchB = 0;
  uint8_t alarm[4] = {};  // tenths, seconds, minutes, hours
  uint8_t interruptMask = 0;

  bool operator==(const CiaState&) const = default;

  template <class Walk>
  constexpr void Serialize(Walk& walk) {
    walk(pra);
    walk(ddra);
    walk(prb);
    walk(ddrb);
    walk(timerA);
    walk(timerB);
    walk(tod);
    walk(sdr);
    walk(icr);
    walk(cra);
    walk(crb);
    walk(latchA);
    walk(latchB);
    walk(alarm);
    walk(interruptMask);
    walk.Pad(1);
  }
};

// What the two 6526 CIAs share: ports, timers with their port B outputs,
// time of day, serial shift register and interrupt control. This is the
// original 6526: a timer's interrupt reaches the output a cycle after its
// ICR bit is set.
class CiaChip {
 public:
  // Interrupt sources, as ICR and mask bits.
  static constexpr uint8_t kTimerAInterrupt = 0x01;
  static constexpr uint8_t kTimerBInterrupt = 0x02;
  static constexpr uint8_t kAlarmInterrupt = 0x04;
  static constexpr uint8_t kSerialInterrupt = 0x08;
  static constexpr uint8_t kInterruptPresent = 0x80;

  explicit CiaChip(CiaPins& pins);
  CiaChip(const CiaChip&) = delete;
  CiaChip& operator=(const CiaChip&) = delete;

  void Reset();
  uint8_t ReadRegister(int reg);
  void WriteRegister(int reg, uint8_t value);
  // What ReadRegister would return, without its side effects (ports 0 and
  // 1 are the subclasses').
  uint8_t PeekRegister(int reg) const;
  // Interrupts whose output follows their ICR bit by a cycle: a timer that
  // underflowed in the previous cycle, the serial port, a mask write that
  // enabled a flagged source two cycles ago.
  void DeliverTimerInterrupts() {
    if (timerAInterruptNextCycle | timerBInterruptNextCycle | serialInterruptNextCycle | (maskInterruptDelay != 0) |
        (serialInterruptDelay != 0)) {
      DeliverPendingInterrupts();
    }
  }
  void EmulateCycle();
  // One whole cycle: last cycle's interrupts, then the counting. The cycles
  // a quiet chip spends (timers stopped, or timer A just counting down) are
  // settled here without leaving the machine loop.
  void Step() {
    if (quiet == Quiet::Stopped) return;
    if (quiet == Quiet::CountingA && timerA > 1) {
      --timerA;
      return;
    }
    StepBusy();
  }
  // One tick of the time-of-day input (the 50 Hz mains on a PAL C64).
  void CountTimeOfDay();
  // Sets ICR bits and, for enabled sources, the chip's interrupt output.
  void RaiseInterrupt(uint8_t bits);

  // Port B as the chip drives it: PRB and DDRB, with lines 6 and 7 taken
  // over by timer A and timer B where CRA or CRB bit 1 says so.
  uint8_t PortBOutputs() const;
  uint8_t PortBDirections() const { return static_cast<uint8_t>(ddrb | TimerOutputLines()); }

  CiaState GetState() const;
  // Takes a snapshot record; the TOD and alarm fields are masked to the
  // bits their registers hold. What the record does not carry is derived:
  // timers run on as CRA and CRB say, the clock runs unlatched, the serial
  // port is idle.
  void SetState(const CiaState& state);

  CiaPins& pins;
  uint8_t pra = 0, prb = 0, ddra = 0, ddrb = 0;
  uint16_t timerA = 0xFFFF, timerB = 0xFFFF;
  uint16_t latchA = 1, latchB = 1;
  uint8_t todTenths = 0, todSeconds = 0, todMinutes = 0, todHours = 0;
  uint8_t alarmTenths = 0, alarmSeconds = 0, alarmMinutes = 0, alarmHours = 0;
  uint8_t sdr = 0;
  uint8_t icr = 0;
  uint8_t cra = 0, crb = 0;
  uint8_t interruptMask = 0;
  // Input ticks since the last tenth (0-6); a tenth passes when it reaches
  // 5 (CRA bit 7 set, 50 Hz) or 6.
  int todDivider = 0;
  bool timerACountsClock = false;
  // CRB bits 6-5 as last taken over: clock, CNT edges, timer A
  // underflows, timer A underflows while CNT is high.
  uint8_t timerBInput = 0;
  bool timerAInterruptNextCycle = false;
  bool timerBInterruptNextCycle = false;
  // ICR was read in the previous cycle; its clearing is still under way.
  bool icrReadLastCycle = false;
  bool craPending = false, crbPending = false;
  TimerState timerAState = TimerState::Stopped;
  TimerState timerBState = TimerState::Stopped;
  uint8_t pendingCra = 0, pendingCrb = 0;
  // A count pulse decrements the counter one cycle after it arrives, while
  // its zero test (the underflow) acts in the cycle of the pulse.
  bool timerADecrementPending = false, timerBDecrementPending = false;
  // Timer A underflowed in the previous cycle: the count pulse of a timer B
  // that counts timer A underflows.
  bool timerAUnderflowedLastCycle = false;
  // Cycles until a mask write's interrupt reaches the output (0 = none),
  // and the sources it asserts.
  uint8_t maskInterruptDelay = 0;
  uint8_t maskInterruptBits = 0;
  // Sources a mask write just disabled whose interrupt is delivered in the
  // next cycle, which still sees them enabled.
  uint8_t maskBeingCleared = 0;

  // Timer outputs for port B lines 6 and 7: the pulse is high in the cycle
  // of an underflow; the toggle flips at each underflow and is set by a
  // control write that starts the timer.
  bool timerAPulse = false, timerBPulse = false;
  bool timerAToggle = false, timerBToggle = false;

  // Serial port. In output mode (CRA bit 6) timer A underflows clock it:
  // each one toggles CNT, two shift a bit out. A byte written to SDR waits
  // there until the shift register is empty at an underflow.
  bool sdrWaiting = false;
  // Written in this cycle: the byte cannot be taken before the next.
  bool sdrJustWritten = false;
  uint8_t shiftRegister = 0;
  // CNT toggles left of the byte being shifted out (0: idle).
  uint8_t shiftToggles = 0;
  // The CNT line: pulled up on the C64, driven by the chip in output mode.
  bool cntHigh = true;
  // CNT rose in this cycle (a count for timer B on CNT edges).
  bool cntRose = false;
  // Delay lines of the mid-bit signal: a bit falling out of bit 7 sets or
  // clears it.
  uint8_t serialSetLine = 0, serialClearLine = 0;
  bool serialMidBit = false;
  bool serialResume = false;
  // Cycles until the serial port's ICR bit is set (0 = none).
  uint8_t serialInterruptDelay = 0;
  bool serialInterruptNextCycle = false;

  // Time of day. Writing the hours stops the clock until the tenths are
  // written; reading the hours latches all four until the tenths are read.
  bool todStopped = false;
  bool todLatched = false;
  uint8_t todLatch[4] = {};  // tenths, seconds, minutes, hours
  // The time equalled the alarm at the last change: the alarm interrupt
  // comes when they become equal.
  bool alarmMatched = false;

 private:
  // What Step may skip: set at the end of a busy cycle, taken back by
  // every register write and state load.
  // CountingB: timer B counts the clock down, timer A stopped or counting
  // the clock down; settled at the head of StepBusy.
  enum class Quiet : uint8_t { No, Stopped, CountingA, CountingB };
  Quiet quiet = Quiet::No;

  void StepBusy();
  Quiet QuietFrom() const;
  void DeliverPendingInterrupts();
  // The full per-cycle work, for every case the inline fast path leaves.
  void StepTimers();
  // One cycle of one timer; true when it underflowed (timer B and the
  // serial port count those of timer A).
  template <bool kTimerB>
  bool StepTimer(bool countPulse);
  void ClockSerialPort(bool sdrTooFresh);
  void StepSerialLines();
  uint8_t TimerOutputLines() const { return static_cast<uint8_t>(((cra & 0x02) << 5) | ((crb & 0x02) << 6)); }
  void WriteTimeOfDay(int reg, uint8_t value);
  uint8_t ReadTimeOfDay(int reg) const;
  void AdvanceTimeOfDay();
  void CompareAlarm();
};

// Most cycles either timer is stopped, or timer A simply counts down: both
// are settled here without leaving the machine loop.
inline void CiaChip::EmulateCycle() {
  if (!craPending && !crbPending && !(sdrJustWritten | serialSetLine | serialClearLine) &&
      timerBState == TimerState::Stopped) {
    if (timerAState == TimerState::Stopped) return;
    // The pending decrement lands and the next pulse finds no zero.
    if (timerAState == TimerState::Counting && timerACountsClock && timerADecrementPending && timerA > 1) {
      --timerA;
      return;
    }
  }
  StepTimers();
}

// CIA 1 ($DC00): keyboard matrix and joysticks; its interrupt is the IRQ.
class Cia1 final : public CiaChip {
 public:
  explicit Cia1(CiaPins& pins);

  void Reset();
  uint8_t ReadRegister(int reg);
  void WriteRegister(int reg, uint8_t value);
  uint8_t PeekRegister(int reg) const;

  // Keyboard: bit j of KeyMatrix[i] clear = key (port A line i, port B line
  // j) is down; ReverseKeyMatrix is always its transpose.
  void PressKey(uint8_t code, bool ctrlLock, bool commodoreLock);
  void ReleaseKey(uint8_t code);

  // The port lines as the processor would read them, without side effects.
  uint8_t PeekPortA() const;
  uint8_t PeekPortB() const;

  uint8_t KeyMatrix[8];
  uint8_t ReverseKeyMatrix[8];
  uint8_t Joystick1Bits = 0xFF;
  uint8_t Joystick2Bits = 0xFF;
  // Port B line 4 as last driven (0 or $10), for the light pen.
  uint8_t previousLightPenLevel = 0x10;
  // The front end's table of pressed codes (one flag per code), if any.
  bool* keysDown = nullptr;

 private:
  void CheckLightPen();
};

// CIA 2 ($DD00): video bank and serial bus lines; its interrupt is the NMI.
class Cia2 final : public CiaChip {
 public:
  explicit Cia2(CiaPins& pins);

  void Reset();
  uint8_t ReadRegister(int reg);
  void WriteRegister(int reg, uint8_t value);
  uint8_t PeekRegister(int reg) const;
  // The serial outputs follow port A's register as a write of it leaves them.
  void SetState(const CiaState& state);

  // The video chip's 16 KB bank (0-3) that port A selects: an output line
  // written with 0 sets its bit (the lines are inverted on the board).
  int VideoBank() const { return (ddra & ~pra) & 3; }

  // The C64's serial outputs: bit 7 DATA, bit 6 CLK, bit 4 ATN; 1 = released.
  uint8_t IecOutputLines = 0xD0;

 private:
  void DriveSerialOutputs(uint8_t portA);
};

}  // namespace kolvo
