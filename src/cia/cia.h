#pragma once

#include <cstdint>

namespace kolvo {

class MainCpu;
class VicChip;
class DriveCpu;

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
  uint8_t pra = 0, ddra = 0, prb = 0, ddrb = 0;
  uint16_t timerA = 0, timerB = 0;
  uint8_t tod[4] = {};    // tenths, seconds, minutes, hours
  uint8_t sdr = 0, icr = 0, cra = 0, crb = 0;
  uint16_t latchA = 0, latchB = 0;
  uint8_t alarm[4] = {};  // tenths, seconds, minutes, hours
  uint8_t interruptMask = 0;

  bool operator==(const CiaState&) const = default;
};

// What the two 6526 CIAs share: ports, timers, time of day, serial data
// register and interrupt control.
class CiaChip {
 public:
  // Interrupt sources, as ICR and mask bits.
  static constexpr uint8_t kTimerAInterrupt = 0x01;
  static constexpr uint8_t kTimerBInterrupt = 0x02;
  static constexpr uint8_t kAlarmInterrupt = 0x04;
  static constexpr uint8_t kSerialInterrupt = 0x08;
  static constexpr uint8_t kInterruptPresent = 0x80;

  CiaChip(MainCpu& cpu, const uint32_t& cycleCounter);
  virtual ~CiaChip() = default;
  CiaChip(const CiaChip&) = delete;
  CiaChip& operator=(const CiaChip&) = delete;

  void Reset();
  uint8_t ReadRegister(int reg);
  void WriteRegister(int reg, uint8_t value);
  // A timer that underflowed in the previous cycle raises its interrupt
  // now; so does a mask write that enabled a flagged source two cycles ago.
  void DeliverTimerInterrupts() {
    if (timerAInterruptNextCycle | timerBInterruptNextCycle | (maskInterruptDelay != 0)) {
      DeliverPendingInterrupts();
    }
  }
  void EmulateCycle();
  // One tick of the time-of-day input (the 50 Hz mains).
  void CountTimeOfDay();
  // Sets ICR bits and, for enabled sources, the chip's interrupt output.
  virtual void RaiseInterrupt(uint8_t bits) = 0;

  CiaState GetState() const;
  void SetState(const CiaState& state);

  MainCpu& cpu;
  uint8_t pra = 0, prb = 0, ddra = 0, ddrb = 0;
  uint16_t timerA = 0xFFFF, timerB = 0xFFFF;
  uint16_t latchA = 1, latchB = 1;
  uint8_t todTenths = 0, todSeconds = 0, todMinutes = 0, todHours = 0;
  uint8_t alarmTenths = 0, alarmSeconds = 0, alarmMinutes = 0, alarmHours = 0;
  uint8_t sdr = 0;
  uint8_t icr = 0;
  uint8_t cra = 0, crb = 0;
  uint8_t interruptMask = 0;
  int todDivider = 0;
  bool timerACountsClock = false;
  bool timerBCountsClock = false;
  bool timerBCountsTimerA = false;
  bool timerAInterruptNextCycle = false;
  bool timerBInterruptNextCycle = false;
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

 protected:
  const uint32_t& cycleCounter;

 private:
  void DeliverPendingInterrupts();
  // The full per-cycle work, for every case the inline fast path leaves.
  void StepTimers();
  // One cycle of one timer; true when it underflowed (timer B counts those
  // of timer A).
  template <bool kTimerB>
  bool StepTimer(bool countPulse);
  void AdvanceTimeOfDay();
};

// Most cycles either timer is stopped, or timer A simply counts down: both
// are settled here without leaving the machine loop.
inline void CiaChip::EmulateCycle() {
  if (!craPending && !crbPending && timerBState == TimerState::Stopped) {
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
  Cia1(MainCpu& cpu, VicChip& vic, const uint32_t& cycleCounter);

  void Reset();
  uint8_t ReadRegister(int reg);
  void WriteRegister(int reg, uint8_t value);
  void RaiseInterrupt(uint8_t bits) override;

  // Keyboard: bit j of KeyMatrix[i] clear = key (port A line i, port B line
  // j) is down; ReverseKeyMatrix is always its transpose.
  void PressKey(uint8_t code, bool ctrlLock, bool commodoreLock);
  void ReleaseKey(uint8_t code);

  // The port lines as the processor would read them, without side effects.
  uint8_t PeekPortA() const;
  uint8_t PeekPortB() const;

  VicChip& vic;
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
  Cia2(MainCpu& cpu, VicChip& vic, DriveCpu& driveCpu, const uint32_t& cycleCounter);

  void Reset();
  uint8_t ReadRegister(int reg);
  void WriteRegister(int reg, uint8_t value);
  void RaiseInterrupt(uint8_t bits) override;

  // The video chip's 16 KB bank (0-3) that port A selects: an output line
  // written with 0 sets its bit (the lines are inverted on the board).
  int VideoBank() const { return (ddra & ~pra) & 3; }

  VicChip& vic;
  DriveCpu& driveCpu;
  // The C64's serial outputs: bit 7 DATA, bit 6 CLK, bit 4 ATN; 1 = released.
  uint8_t IecOutputLines = 0xD0;
};

}  // namespace kolvo
