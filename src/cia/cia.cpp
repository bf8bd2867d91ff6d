#include "cia/cia.h"

#include <cstring>

namespace kolvo {

namespace {

// Control register bits (CRA and CRB alike).
constexpr uint8_t kStart = 0x01;
constexpr uint8_t kTimerOutputOn = 0x02;  // the timer drives port B line 6 (A) or 7 (B)
constexpr uint8_t kToggleOutput = 0x04;   // toggle rather than pulse
constexpr uint8_t kOneShot = 0x08;
constexpr uint8_t kForceLoad = 0x10;
// CRA: timer A counts CNT edges instead of the clock; the serial port
// shifts out; the time-of-day input runs at 50 Hz. CRB: TOD writes set the
// alarm.
constexpr uint8_t kTimerACountsCnt = 0x20;
constexpr uint8_t kSerialOutput = 0x40;
constexpr uint8_t kTodFiftyHertz = 0x80;
constexpr uint8_t kWriteAlarm = 0x80;

// CRB bits 6-5: what timer B counts.
constexpr int kTimerBInputShift = 5;
constexpr uint8_t kTimerBCountsClock = 0;
constexpr uint8_t kTimerBCountsCnt = 1;
constexpr uint8_t kTimerBCountsTimerA = 2;
constexpr uint8_t kTimerBCountsTimerAWhileCnt = 3;

// A byte shifted out takes 16 CNT toggles; its interrupt comes 4 cycles
// after the 15th, before the last edge (the cia-sdr-init and cia-sdr-icr
// test programs).
constexpr uint8_t kTogglesPerByte = 16;
constexpr uint8_t kSerialFlagDelay = 4;
constexpr uint8_t kSerialResumeDelay = 2;

// One BCD digit of a TOD register steps on: from `last` it wraps to 0 and
// carries; any other value, one written out of range too, counts on within
// the digit's bits (the fix-tsec and fix-min test programs).
bool StepDigit(uint8_t& field, int shift, uint8_t mask, uint8_t last) {
  uint8_t digit = static_cast<uint8_t>((field >> shift) & mask);
  const bool carry = digit == last;
  digit = carry ? 0 : static_cast<uint8_t>((digit + 1) & mask);
  field = static_cast<uint8_t>((field & ~(mask << shift)) | digit << shift);
  return carry;
}

constexpr uint8_t kTwelve = 0x12;
constexpr uint8_t kPm = 0x80;

}  // namespace

CiaChip::CiaChip(CiaPins& wiring) : pins(wiring) {}

// The clock is stopped at 1:00:00.0 after a reset, the alarm at 0:00:00.0
// (the powerup test program).
void CiaChip::Reset() {
  quiet = Quiet::No;
  pra = prb = ddra = ddrb = 0;
  timerA = timerB = 0xFFFF;
  latchA = latchB = 1;
  todTenths = todSeconds = todMinutes = 0;
  todHours = 0x01;
  alarmTenths = alarmSeconds = alarmMinutes = alarmHours = 0;
  sdr = icr = cra = crb = interruptMask = 0;
  todDivider = 0;
  todStopped = true;
  todLatched = false;
  alarmMatched = false;
  timerACountsClock = false;
  timerBInput = kTimerBCountsClock;
  timerAInterruptNextCycle = timerBInterruptNextCycle = false;
  icrReadLastCycle = false;
  timerAState = timerBState = TimerState::Stopped;
  timerADecrementPending = timerBDecrementPending = timerAUnderflowedLastCycle = false;
  maskInterruptDelay = maskInterruptBits = maskBeingCleared = 0;
  timerAPulse = timerBPulse = timerAToggle = timerBToggle = false;
  sdrWaiting = sdrJustWritten = false;
  shiftRegister = shiftToggles = 0;
  cntHigh = true;
  cntRose = false;
  serialInterruptDelay = 0;
  serialInterruptNextCycle = false;
  // A control write still pending is kept and taken over in the next cycle.
}

uint8_t CiaChip::PortBOutputs() const {
  uint8_t lines = static_cast<uint8_t>(prb | ~ddrb);
  if (cra & kTimerOutputOn) {
    const bool high = (cra & kToggleOutput) ? timerAToggle : timerAPulse;
    lines = static_cast<uint8_t>((lines & ~0x40) | (high ? 0x40 : 0));
  }
  if (crb & kTimerOutputOn) {
    const bool high = (crb & kToggleOutput) ? timerBToggle : timerBPulse;
    lines = static_cast<uint8_t>((lines & ~0x80) | (high ? 0x80 : 0));
  }
  return lines;
}

uint8_t CiaChip::PeekRegister(int reg) const {
  switch (reg) {
    case 0: return static_cast<uint8_t>(pra | ~ddra);
    case 1: return PortBOutputs();
    case 2: return ddra;
    case 3: return ddrb;
    case 4: return static_cast<uint8_t>(timerA);
    case 5: return static_cast<uint8_t>(timerA >> 8);
    case 6: return static_cast<uint8_t>(timerB);
    case 7: return static_cast<uint8_t>(timerB >> 8);
    case 8: case 9: case 10: case 11: return ReadTimeOfDay(reg);
    case 12: return sdr;
    case 13: return icr;
    case 14: return static_cast<uint8_t>(cra & ~kForceLoad);
    case 15: return static_cast<uint8_t>(crb & ~kForceLoad);
    default: return 0;
  }
}

uint8_t CiaChip::ReadRegister(int reg) {
  switch (reg) {
    case 8: {
      // Reading the tenths ends a latch the hours began.
      const uint8_t value = ReadTimeOfDay(reg);
      todLatched = false;
      return value;
    }
    case 11:
      if (!todLatched) {
        todLatch[0] = todTenths;
        todLatch[1] = todSeconds;
        todLatch[2] = todMinutes;
        todLatch[3] = todHours;
        todLatched = true;
      }
      return todLatch[3];
    case 13: {
      // A read in the very cycle of an underflow sees its bit without bit 7
      // and takes the interrupt that would have followed with it (the icr01
      // test program shows it).
      const uint8_t value = icr;
      icr = 0;
      timerAInterruptNextCycle = timerBInterruptNextCycle = serialInterruptNextCycle = false;
      maskInterruptDelay = maskBeingCleared = 0;
      pins.ReleaseInterrupt();
      icrReadLastCycle = true;
      quiet = Quiet::No;
      return value;
    }
    default: return PeekRegister(reg);
  }
}

uint8_t CiaChip::ReadTimeOfDay(int reg) const {
  const int field = reg - 8;
  if (todLatched) return todLatch[field];
  switch (field) {
    case 0: return todTenths;
    case 1: return todSeconds;
    case 2: return todMinutes;
    default: return todHours;
  }
}

void CiaChip::WriteRegister(int reg, uint8_t value) {
  quiet = Quiet::No;
  switch (reg) {
    case 0: pra = value; break;
    case 1: prb = value; break;
    case 2: ddra = value; break;
    case 3: ddrb = value; break;
    case 4: latchA = static_cast<uint16_t>((latchA & 0xFF00) | value); break;
    case 5:
      latchA = static_cast<uint16_t>((latchA & 0x00FF) | value << 8);
      if (!(cra & kStart)) timerA = latchA;
      break;
    case 6: latchB = static_cast<uint16_t>((latchB & 0xFF00) | value); break;
    case 7:
      latchB = static_cast<uint16_t>((latchB & 0x00FF) | value << 8);
      if (!(crb & kStart)) timerB = latchB;
      break;
    case 8: case 9: case 10: case 11: WriteTimeOfDay(reg, value); break;
    case 12:
      // In output mode the byte waits for the shift register; in input
      // mode nothing on the C64 drives CNT, so nothing shifts in.
      sdr = value;
      if (cra & kSerialOutput) {
        sdrWaiting = true;
        sdrJustWritten = true;
      }
      break;
    case 13: {
      if (value & 0x80) {
        interruptMask |= value & 0x7F;
      } else {
        // A source disabled now still asserts an interrupt delivered in the
        // next cycle: the chip sees the write a cycle later (the
        // cia-icr-test2 test programs).
        const uint8_t delivering = static_cast<uint8_t>((timerAInterruptNextCycle ? kTimerAInterrupt : 0) |
                                                        (timerBInterruptNextCycle ? kTimerBInterrupt : 0) |
                                                        (serialInterruptNextCycle ? kSerialInterrupt : 0));
        maskBeingCleared = static_cast<uint8_t>(interruptMask & value & delivering);
        interruptMask &= static_cast<uint8_t>(~value);
      }
      // Enabling a source that is already flagged asserts the output; the
      // mask never takes an interrupt back, only reading ICR does. The chip
      // sees the write a cycle later and its output follows a cycle after
      // that, as for an underflow: an SEI right after the write still
      // masks the interrupt, a three-cycle instruction does not (the imr
      // test program).
      const uint8_t active = interruptMask & icr & 0x1F;
      if (active) {
        icr |= kInterruptPresent;
        maskInterruptBits = active;
        maskInterruptDelay = 2;
      }
      break;
    }
    // The input selection is taken over with the rest of the value.
    case 14:
      pendingCra = value;
      craPending = true;
      break;
    case 15:
      pendingCrb = value;
      crbPending = true;
      break;
    default: break;
  }
}

void CiaChip::StepBusy() {
  // The one-shot timer B of the serial routines' time-outs.
  if (quiet == Quiet::CountingB && timerB > 1) {
    if (timerAState == TimerState::Stopped) {
      --timerB;
      return;
    }
    if (timerA > 1) {
      --timerA;
      --timerB;
      return;
    }
  }
  DeliverTimerInterrupts();
  EmulateCycle();
  icrReadLastCycle = false;
  quiet = QuietFrom();
}

// Quiet when the next cycle's work is only counting down: nothing pending,
// no interrupt on its way, the serial port at rest.
CiaChip::Quiet CiaChip::QuietFrom() const {
  const bool busy = craPending | crbPending | sdrJustWritten | cntRose | timerAUnderflowedLastCycle |
                    timerAInterruptNextCycle | timerBInterruptNextCycle | serialInterruptNextCycle |
                    ((serialSetLine | serialClearLine | maskInterruptDelay | serialInterruptDelay) != 0);
  if (busy) return Quiet::No;
  const bool aStopped = timerAState == TimerState::Stopped;
  const bool aCounting = timerAState == TimerState::Counting && timerACountsClock && timerADecrementPending;
  if (timerBState == TimerState::Stopped) {
    if (aStopped) return Quiet::Stopped;
    return aCounting ? Quiet::CountingA : Quiet::No;
  }
  const bool bCounting =
      timerBState == TimerState::Counting && timerBInput == kTimerBCountsClock && timerBDecrementPending;
  return bCounting && (aStopped || aCounting) ? Quiet::CountingB : Quiet::No;
}

void CiaChip::DeliverPendingInterrupts() {
  const uint8_t mask = interruptMask;
  interruptMask |= maskBeingCleared;
  if (timerAInterruptNextCycle) {
    timerAInterruptNextCycle = false;
    RaiseInterrupt(kTimerAInterrupt);
  }
  if (timerBInterruptNextCycle) {
    timerBInterruptNextCycle = false;
    RaiseInterrupt(kTimerBInterrupt);
  }
  if (serialInterruptNextCycle) {
    serialInterruptNextCycle = false;
    RaiseInterrupt(kSerialInterrupt);
  }
  if (serialInterruptDelay != 0 && --serialInterruptDelay == 0) {
    icr |= kSerialInterrupt;
    serialInterruptNextCycle = true;
  }
  if (maskInterruptDelay != 0 && --maskInterruptDelay == 0) RaiseInterrupt(maskInterruptBits);
  interruptMask = mask;
  maskBeingCleared = 0;
}

void CiaChip::StepTimers() {
  // Timer B's pulse from timer A comes a cycle after the underflow (the
  // cia1tab test program), and so does one from a CNT edge.
  const bool timerAPulseForB = timerAUnderflowedLastCycle;
  const bool cntEdgeForB = cntRose;
  cntRose = false;
  // A byte written in the previous cycle is too late for an underflow in
  // this one (the cia-sdr-icr test programs at latch 2).
  const bool sdrTooFresh = sdrJustWritten;
  sdrJustWritten = false;
  timerAUnderflowedLastCycle = StepTimer<false>(timerACountsClock);
  // The serial port shifts on the edge of the underflow signal: a timer
  // with latch 0, underflowing every cycle, clocks it once. An idle port
  // takes a waiting byte while the signal is high, edge or not, so a byte
  // written then makes that one toggle too (the cia-sdr-icr test programs
  // at latch 0).
  if (timerAUnderflowedLastCycle && (cra & kSerialOutput) &&
      (!timerAPulseForB || (shiftToggles == 0 && sdrWaiting && !sdrTooFresh))) {
    ClockSerialPort(sdrTooFresh);
  }
  if (serialClearLine | serialSetLine) StepSerialLines();
  bool pulseB;
  switch (timerBInput) {
    case kTimerBCountsClock: pulseB = true; break;
    case kTimerBCountsCnt: pulseB = cntEdgeForB; break;
    case kTimerBCountsTimerA: pulseB = timerAPulseForB; break;
    default: pulseB = timerAPulseForB && cntHigh; break;
  }
  StepTimer<true>(pulseB);
}

// Each underflow toggles CNT while a byte goes out. An idle shift register
// takes a waiting byte at an underflow, which is also its first toggle.
void CiaChip::ClockSerialPort(bool sdrTooFresh) {
  if (shiftToggles == 0) {
    if (!sdrWaiting || sdrTooFresh) {
      serialClearLine |= 0x08;
      return;
    }
    shiftRegister = sdr;
    sdrWaiting = false;
    shiftToggles = kTogglesPerByte;
  }
  cntHigh = !cntHigh;
  cntRose = cntHigh;
  if (!cntHigh) {
    shiftRegister = static_cast<uint8_t>(shiftRegister << 1);
    serialClearLine |= 0x20;
    serialSetLine |= shiftToggles == 2 ? 0x10 : 0x50;
  } else {
    serialClearLine |= 0x08;
  }
  if (--shiftToggles == 1) serialInterruptDelay = kSerialFlagDelay;
}

void CiaChip::StepSerialLines() {
  const bool clear = serialClearLine & 0x80;
  const bool set = serialSetLine & 0x80;
  serialClearLine = static_cast<uint8_t>(serialClearLine << 1);
  serialSetLine = static_cast<uint8_t>(serialSetLine << 1);
  if (clear) serialMidBit = false;
  if (set) serialMidBit = true;
}

// The counter as read shows a count a cycle after its pulse, while a load
// or an underflow shows at once. A pulse meeting a counter of 0 is the
// underflow: so a running timer never reads 0, a timer B counting timer A
// reads 0 until the next pulse, and a timer started on a counter of 0
// underflows in the cycle of its first pulse (cia1tab, cia1ta and cia1tb
// show it).
template <bool kTimerB>
bool CiaChip::StepTimer(bool countPulse) {
  TimerState& state = kTimerB ? timerBState : timerAState;
  uint16_t& counter = kTimerB ? timerB : timerA;
  const uint16_t latch = kTimerB ? latchB : latchA;
  uint8_t& control = kTimerB ? crb : cra;
  uint8_t& pendingValue = kTimerB ? pendingCrb : pendingCra;
  bool& pending = kTimerB ? crbPending : craPending;
  bool& decrementPending = kTimerB ? timerBDecrementPending : timerADecrementPending;
  bool& pulse = kTimerB ? timerBPulse : timerAPulse;
  bool& toggle = kTimerB ? timerBToggle : timerAToggle;
  pulse = false;

  bool reachedZero = false;
  if (decrementPending) {
    decrementPending = false;
    reachedZero = counter <= 1;
    if (counter != 0) --counter;
  }

  // Whether the timer takes a count pulse in this cycle, and whether a
  // forced load takes the place of its decrement.
  bool counting = false;
  bool load = false;
  bool lastCount = false;
  switch (state) {
    case TimerState::Stopped:
      break;
    case TimerState::StartDelay:
      state = TimerState::Counting;
      counting = true;
      break;
    case TimerState::ReloadThenStop:
      counter = latch;
      state = TimerState::Stopped;
      break;
    case TimerState::ReloadThenCount:
      counter = latch;
      state = TimerState::Counting;
      counting = true;
      break;
    case TimerState::ReloadThenStartDelay:
      state = TimerState::StartDelay;
      counting = true;
      load = true;
      break;
    case TimerState::LastCountThenStop:
      state = TimerState::Stopped;
      lastCount = true;
      break;
    default:
      counting = true;
      break;
  }

  bool underflow = false;
  if (counting && countPulse) {
    if (counter == 0) {
      underflow = true;
    } else if (!load) {
      decrementPending = true;
    }
  }
  if (load && !underflow) counter = latch;

  if (underflow) {
    counter = latch;
    pulse = true;
    toggle = !toggle;
    // Timer B only: the clearing of an ICR read in the previous cycle wins
    // over its new bit when the source is masked off, so a polled flag is
    // lost (the cia3 test program, tests K and L against I and J, on the
    // old chip); an enabled one still interrupts (cia-int-irq).
    if (!(kTimerB && icrReadLastCycle && !(interruptMask & kTimerBInterrupt))) {
      icr |= kTimerB ? kTimerBInterrupt : kTimerAInterrupt;
      (kTimerB ? timerBInterruptNextCycle : timerAInterruptNextCycle) = true;
    }
    if (control & kOneShot) {
      control &= static_cast<uint8_t>(~kStart);
      pendingValue &= static_cast<uint8_t>(~kStart);
      state = TimerState::ReloadThenStop;
    } else {
      state = TimerState::ReloadThenCount;
    }
  }

  if (pending) {
    uint8_t value = pendingValue;
    const bool start = (value & kStart) != 0;
    const bool forceLoad = (value & kForceLoad) != 0;
    // Starting the timer sets its toggle output high; a write that finds
    // it running leaves the toggle alone (the cia1pb6 test program).
    if (start && !(control & kStart)) toggle = true;
    switch (state) {
      case TimerState::Stopped:
      case TimerState::ReloadThenStop:
        if (start) {
          state = forceLoad ? TimerState::ReloadThenStartDelay : TimerState::StartDelay;
        } else if (forceLoad) {
          state = TimerState::ReloadThenStop;
        }
        break;
      case TimerState::StartDelay:
      case TimerState::ReloadThenCount:
        if (!start) {
          state = TimerState::Stopped;
        } else if (value & kOneShot) {
          value &= static_cast<uint8_t>(~kStart);
          state = TimerState::Stopped;
        } else if (forceLoad) {
          state = TimerState::ReloadThenStartDelay;
        }
        break;
      case TimerState::ReloadThenStartDelay:
      case TimerState::LastCountThenStop:
        break;
      default:
        if (!start) {
          state = forceLoad ? TimerState::ReloadThenStop : TimerState::LastCountThenStop;
        } else if (forceLoad) {
          state = TimerState::ReloadThenStartDelay;
        }
        break;
    }
    // Changing the serial port's direction ends a transfer; CNT is
    // released.
    if (!kTimerB && ((control ^ value) & kSerialOutput)) {
      if (value & kSerialOutput) {
        if (serialResume) serialInterruptDelay = kSerialResumeDelay;
        serialResume = false;
      } else {
        serialResume = serialMidBit;
        serialInterruptDelay = 0;
      }
      shiftToggles = 0;
      sdrWaiting = false;
      cntHigh = true;
      serialMidBit = false;
      serialClearLine = serialSetLine = 0;
    }
    control = static_cast<uint8_t>(value & ~kForceLoad);
    pending = false;
    // The count pulses of this cycle still came from the old input: a
    // timer switched from CNT back to the clock and stopped in one write
    // does not count (the flipos test program).
    if constexpr (kTimerB) {
      timerBInput = static_cast<uint8_t>((value >> kTimerBInputShift) & 3);
    } else {
      timerACountsClock = !(value & kTimerACountsCnt);
    }
  }
  // The last count of a stopping timer reaches zero without reload or
  // interrupt; timer B still sees it as an underflow.
  return underflow || (lastCount && reachedZero);
}

void CiaChip::RaiseInterrupt(uint8_t bits) {
  icr |= bits;
  if (!(interruptMask & bits)) return;
  icr |= kInterruptPresent;
  pins.AssertInterrupt();
}

// --- Time of day ------------------------------------------------------------

// Writing the hours stops the clock, writing the tenths starts it again
// with its input divider from 0 (the hzsync test programs); the hour 12
// written flips the PM flag, as counting into it does (hour-test). With CRB
// bit 7 the writes set the alarm and neither stop nor start the clock.
void CiaChip::WriteTimeOfDay(int reg, uint8_t value) {
  if (crb & kWriteAlarm) {
    switch (reg) {
      case 8: alarmTenths = value & 0x0F; break;
      case 9: alarmSeconds = value & 0x7F; break;
      case 10: alarmMinutes = value & 0x7F; break;
      default: alarmHours = value & 0x9F; break;
    }
    CompareAlarm();
    return;
  }
  switch (reg) {
    case 8:
      todTenths = value & 0x0F;
      if (todStopped) {
        todStopped = false;
        todDivider = 0;
      }
      break;
    case 9: todSeconds = value & 0x7F; break;
    case 10: todMinutes = value & 0x7F; break;
    default:
      todHours = value & 0x9F;
      if ((todHours & 0x1F) == kTwelve) todHours ^= kPm;
      todStopped = true;
      break;
  }
  CompareAlarm();
}

void CiaChip::CountTimeOfDay() {
  if (todStopped) return;
  // The divider runs 0-6 and is compared at each tick: switching from 60
  // to 50 Hz past the 5 lets it run round once more.
  todDivider = todDivider >= 6 ? 0 : todDivider + 1;
  if (todDivider != ((cra & kTodFiftyHertz) ? 5 : 6)) return;
  todDivider = 0;
  AdvanceTimeOfDay();
  CompareAlarm();
}

// One tenth of a second on: each digit counts in binary and carries by its
// own comparison; the hours run 12, 1, ..., 11, and reaching 12 flips PM.
void CiaChip::AdvanceTimeOfDay() {
  if (!StepDigit(todTenths, 0, 0x0F, 9)) return;
  if (!StepDigit(todSeconds, 0, 0x0F, 9) || !StepDigit(todSeconds, 4, 0x07, 5)) return;
  if (!StepDigit(todMinutes, 0, 0x0F, 9) || !StepDigit(todMinutes, 4, 0x07, 5)) return;
  const uint8_t pm = todHours & kPm;
  uint8_t hour = todHours & 0x1F;
  if (hour == kTwelve) {
    hour = 0x01;
  } else if (StepDigit(hour, 0, 0x0F, 9)) {
    StepDigit(hour, 4, 0x01, 1);
  }
  todHours = static_cast<uint8_t>(pm | hour);
  if (hour == kTwelve) todHours ^= kPm;
}

// The alarm interrupt comes when the time becomes equal to the alarm, by
// counting or by a write of the time; it does not come again while they
// stay equal (the 4tod and hammerfist test programs).
void CiaChip::CompareAlarm() {
  const bool match = todTenths == alarmTenths && todSeconds == alarmSeconds && todMinutes == alarmMinutes &&
                     todHours == alarmHours;
  if (match && !alarmMatched) RaiseInterrupt(kAlarmInterrupt);
  alarmMatched = match;
}

// --- State record -------------------------------------------------------------

CiaState CiaChip::GetState() const {
  CiaState state;
  state.pra = pra;
  state.ddra = ddra;
  state.prb = prb;
  state.ddrb = ddrb;
  state.timerA = timerA;
  state.timerB = timerB;
  state.tod[0] = todTenths;
  state.tod[1] = todSeconds;
  state.tod[2] = todMinutes;
  state.tod[3] = todHours;
  state.sdr = sdr;
  state.icr = icr;
  state.cra = cra;
  state.crb = crb;
  state.latchA = latchA;
  state.latchB = latchB;
  state.alarm[0] = alarmTenths;
  state.alarm[1] = alarmSeconds;
  state.alarm[2] = alarmMinutes;
  state.alarm[3] = alarmHours;
  state.interruptMask = interruptMask;
  return state;
}

void CiaChip::SetState(const CiaState& state) {
  quiet = Quiet::No;
  pra = state.pra;
  ddra = state.ddra;
  prb = state.prb;
  ddrb = state.ddrb;
  timerA = state.timerA;
  timerB = state.timerB;
  todTenths = state.tod[0] & 0x0F;
  todSeconds = state.tod[1] & 0x7F;
  todMinutes = state.tod[2] & 0x7F;
  todHours = state.tod[3] & 0x9F;
  sdr = state.sdr;
  icr = state.icr;
  cra = state.cra;
  crb = state.crb;
  latchA = state.latchA;
  latchB = state.latchB;
  alarmTenths = state.alarm[0] & 0x0F;
  alarmSeconds = state.alarm[1] & 0x7F;
  alarmMinutes = state.alarm[2] & 0x7F;
  alarmHours = state.alarm[3] & 0x9F;
  interruptMask = state.interruptMask;

  timerACountsClock = !(cra & kTimerACountsCnt);
  timerBInput = static_cast<uint8_t>((crb >> kTimerBInputShift) & 3);
  timerAState = (cra & kStart) ? TimerState::Counting : TimerState::Stopped;
  timerBState = (crb & kStart) ? TimerState::Counting : TimerState::Stopped;
  // A running timer carries on with its next count in the next cycle.
  timerADecrementPending = (cra & kStart) && timerACountsClock && timerA != 0;
  timerBDecrementPending = (crb & kStart) && timerBInput == kTimerBCountsClock && timerB != 0;
  timerAUnderflowedLastCycle = false;
  icrReadLastCycle = false;
  timerAPulse = timerBPulse = false;
  // A started toggle output is high until its first underflow.
  timerAToggle = (cra & kStart) != 0;
  timerBToggle = (crb & kStart) != 0;
  sdrWaiting = sdrJustWritten = false;
  shiftToggles = 0;
  cntHigh = true;
  cntRose = false;
  serialInterruptDelay = 0;
  serialInterruptNextCycle = false;
  maskBeingCleared = 0;
  todStopped = false;
  todLatched = false;
  // The record has no input divider: the next tick completes a tenth, as
  // in the builds that wrote the first snapshots.
  todDivider = (cra & kTodFiftyHertz) ? 4 : 5;
  alarmMatched = todTenths == alarmTenths && todSeconds == alarmSeconds && todMinutes == alarmMinutes &&
                 todHours == alarmHours;
}

// --- CIA 1: keyboard, joysticks, light pen, IRQ ---------------------------

Cia1::Cia1(CiaPins& wiring) : CiaChip(wiring) {
  std::memset(KeyMatrix, 0xFF, sizeof KeyMatrix);
  std::memset(ReverseKeyMatrix, 0xFF, sizeof ReverseKeyMatrix);
}

void Cia1::Reset() {
  CiaChip::Reset();
  std::memset(KeyMatrix, 0xFF, sizeof KeyMatrix);
  std::memset(ReverseKeyMatrix, 0xFF, sizeof ReverseKeyMatrix);
  Joystick1Bits = Joystick2Bits = 0xFF;
  previousLightPenLevel = 0x10;
}

// A closed switch joins a port A line to a port B line, and a low line
// pulls the other low. Joystick 1 pulls port B lines and so selects
// columns like an output line written with 0; joystick 2 does the same on
// port A. A timer output on port B line 6 or 7 drives it like an output.
uint8_t Cia1::PeekPortA() const {
  const uint8_t selected = static_cast<uint8_t>(PortBOutputs() & Joystick1Bits);
  uint8_t keys = 0xFF;
  for (int line = 0; line < 8; ++line) {
    if (!(selected & (1 << line))) keys &= ReverseKeyMatrix[line];
  }
  return static_cast<uint8_t>((pra | ~ddra) & keys & Joystick2Bits);
}

// Port B lines that are outputs read their register bit only: a key cannot
// pull them low, a joystick can.
uint8_t Cia1::PeekPortB() const {
  const uint8_t selected = static_cast<uint8_t>((pra | ~ddra) & Joystick2Bits);
  uint8_t keys = 0xFF;
  for (int line = 0; line < 8; ++line) {
    if (!(selected & (1 << line))) keys &= KeyMatrix[line];
  }
  const uint8_t outputs = PortBDirections();
  return static_cast<uint8_t>(((~outputs & keys) | (outputs & PortBOutputs())) & Joystick1Bits);
}

uint8_t Cia1::ReadRegister(int reg) {
  switch (reg) {
    case 0: return PeekPortA();
    case 1: return PeekPortB();
    default: return CiaChip::ReadRegister(reg);
  }
}

uint8_t Cia1::PeekRegister(int reg) const {
  switch (reg) {
    case 0: return PeekPortA();
    case 1: return PeekPortB();
    default: return CiaChip::PeekRegister(reg);
  }
}

void Cia1::WriteRegister(int reg, uint8_t value) {
  CiaChip::WriteRegister(reg, value);
  if (reg == 1 || reg == 3) CheckLightPen();
}

// Port B line 4 is also the video chip's light-pen input, which latches
// the beam position when the line is pulled low.
void Cia1::CheckLightPen() {
  const uint8_t level = (prb | ~ddrb) & 0x10;
  if (previousLightPenLevel != 0 && level == 0) pins.LightPenTriggered();
  previousLightPenLevel = level;
}

namespace {
// Right SHIFT (port A line 6, port B line 4), CTRL (7, 2), Commodore (7, 5).
constexpr uint8_t kRightShift = 0x34;
constexpr uint8_t kCtrl = 0x3A;
constexpr uint8_t kCommodore = 0x3D;
constexpr uint8_t kWithRightShift = 0x80;

void SetKey(uint8_t* matrix, uint8_t* reverse, uint8_t code, bool down) {
  const int lineA = (code >> 3) & 7;
  const int lineB = code & 7;
  if (down) {
    matrix[lineA] &= static_cast<uint8_t>(~(1 << lineB));
    reverse[lineB] &= static_cast<uint8_t>(~(1 << lineA));
  } else {
    matrix[lineA] |= static_cast<uint8_t>(1 << lineB);
    reverse[lineB] |= static_cast<uint8_t>(1 << lineA);
  }
}
}  // namespace

void Cia1::PressKey(uint8_t code, bool ctrlLock, bool commodoreLock) {
  if (code & kWithRightShift) SetKey(KeyMatrix, ReverseKeyMatrix, kRightShift, true);
  if (ctrlLock) SetKey(KeyMatrix, ReverseKeyMatrix, kCtrl, true);
  if (commodoreLock) SetKey(KeyMatrix, ReverseKeyMatrix, kCommodore, true);
  SetKey(KeyMatrix, ReverseKeyMatrix, code, true);
  if (keysDown != nullptr) keysDown[code] = true;
}

// Modifiers pressed through the locks stay down until their own codes are
// released.
void Cia1::ReleaseKey(uint8_t code) {
  if (code & kWithRightShift) SetKey(KeyMatrix, ReverseKeyMatrix, kRightShift, false);
  SetKey(KeyMatrix, ReverseKeyMatrix, code, false);
  if (keysDown != nullptr) keysDown[code] = false;
}

// --- CIA 2: video bank, serial bus, NMI -----------------------------------

Cia2::Cia2(CiaPins& wiring) : CiaChip(wiring) {}

void Cia2::Reset() {
  CiaChip::Reset();
  pins.VideoBankSelected(0);
  IecOutputLines = 0xD0;
}

uint8_t Cia2::ReadRegister(int reg) {
  return reg == 0 ? PeekRegister(reg) : CiaChip::ReadRegister(reg);
}

uint8_t Cia2::PeekRegister(int reg) const {
  // Bits 6-7 read the CLK and DATA lines: released only where both the
  // C64 and the other devices release them.
  if (reg == 0) {
    return static_cast<uint8_t>(((pra | ~ddra) & 0x3F) | (IecOutputLines & pins.SerialLinesFromDevices()));
  }
  return CiaChip::PeekRegister(reg);
}

void Cia2::WriteRegister(int reg, uint8_t value) {
  CiaChip::WriteRegister(reg, value);
  if (reg == 0) {
    pins.VideoBankSelected(VideoBank());
    DriveSerialOutputs(value);
  } else if (reg == 2) {
    pins.VideoBankSelected(VideoBank());
  }
}

void Cia2::SetState(const CiaState& state) {
  CiaChip::SetState(state);
  DriveSerialOutputs(pra);
}

// The outputs go through inverting drivers: a 1 written pulls the line low.
// The direction register is not consulted.
void Cia2::DriveSerialOutputs(uint8_t portA) {
  const uint8_t previous = IecOutputLines;
  IecOutputLines = static_cast<uint8_t>(((portA & 0x20) ? 0 : 0x80) | ((portA & 0x10) ? 0 : 0x40) |
                                        ((portA & 0x08) ? 0 : 0x10));
  pins.SerialOutputsChanged(IecOutputLines, previous ^ IecOutputLines);
}

}  // namespace kolvo
