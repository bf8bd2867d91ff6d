#include "cia/cia.h"

#include <cstring>


namespace kolvo {

namespace {

// Control register bits (CRA and CRB alike).
constexpr uint8_t kStart = 0x01;
constexpr uint8_t kOneShot = 0x08;
constexpr uint8_t kForceLoad = 0x10;
// CRA: the time-of-day input runs at 50 Hz. CRB: TOD writes set the alarm.
constexpr uint8_t kTodFiftyHertz = 0x80;
constexpr uint8_t kWriteAlarm = 0x80;

// CRA bit 5: timer A counts CNT edges instead of the clock.
constexpr uint8_t kTimerACountsCnt = 0x20;
// CRB bits 6-5: what timer B counts. Only the clock and timer A are wired;
// the CNT pin never toggles, so the other two inputs never count.
constexpr uint8_t kTimerBInput = 0x60;
constexpr uint8_t kTimerBCountsClock = 0x00;
constexpr uint8_t kTimerBCountsTimerA = 0x40;

// One step of a BCD field; at `limit` it wraps to 0 and carries. Values
// written out of range also end in the wrap, so the field never leaves its
// bits.
bool IncrementBcd(uint8_t& value, uint8_t limit) {
  const uint8_t next = (value & 0x0F) >= 9 ? static_cast<uint8_t>((value & 0xF0) + 0x10)
                                           : static_cast<uint8_t>(value + 1);
  if (next >= limit) {
    value = 0;
    return true;
  }
  value = next;
  return false;
}

}  // namespace

CiaChip::CiaChip(CiaPins& wiring) : pins(wiring) {}

void CiaChip::Reset() {
  pra = prb = ddra = ddrb = 0;
  timerA = timerB = 0xFFFF;
  latchA = latchB = 1;
  todTenths = todSeconds = todMinutes = todHours = 0;
  alarmTenths = alarmSeconds = alarmMinutes = alarmHours = 0;
  sdr = icr = cra = crb = interruptMask = 0;
  todDivider = 0;
  timerACountsClock = timerBCountsClock = timerBCountsTimerA = false;
  timerAInterruptNextCycle = timerBInterruptNextCycle = false;
  timerAState = timerBState = TimerState::Stopped;
  timerADecrementPending = timerBDecrementPending = timerAUnderflowedLastCycle = false;
  maskInterruptDelay = maskInterruptBits = 0;
  // A control write still pending is kept and taken over in the next cycle.
}

uint8_t CiaChip::PeekRegister(int reg) const {
  switch (reg) {
    case 0: return static_cast<uint8_t>(pra | ~ddra);
    case 1: return static_cast<uint8_t>(prb | ~ddrb);
    case 2: return ddra;
    case 3: return ddrb;
    case 4: return static_cast<uint8_t>(timerA);
    case 5: return static_cast<uint8_t>(timerA >> 8);
    case 6: return static_cast<uint8_t>(timerB);
    case 7: return static_cast<uint8_t>(timerB >> 8);
    case 8: return todTenths;
    case 9: return todSeconds;
    case 10: return todMinutes;
    case 11: return todHours;
    case 12: return sdr;
    case 13: return icr;
    case 14: return static_cast<uint8_t>(cra & ~kForceLoad);
    case 15: return static_cast<uint8_t>(crb & ~kForceLoad);
    default: return 0;
  }
}

uint8_t CiaChip::ReadRegister(int reg) {
  if (reg != 13) return PeekRegister(reg);
  // A read in the very cycle of an underflow sees its bit without bit 7 and
  // takes the interrupt that would have followed with it (the icr01 test
  // program shows it).
  const uint8_t value = icr;
  icr = 0;
  timerAInterruptNextCycle = timerBInterruptNextCycle = false;
  maskInterruptDelay = 0;
  pins.ReleaseInterrupt();
  return value;
}

void CiaChip::WriteRegister(int reg, uint8_t value) {
  const bool alarm = (crb & kWriteAlarm) != 0;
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
    case 8: (alarm ? alarmTenths : todTenths) = value & 0x0F; break;
    case 9: (alarm ? alarmSeconds : todSeconds) = value & 0x7F; break;
    case 10: (alarm ? alarmMinutes : todMinutes) = value & 0x7F; break;
    case 11: (alarm ? alarmHours : todHours) = value & 0x9F; break;
    case 12:
      sdr = value;
      RaiseInterrupt(kSerialInterrupt);
      break;
    case 13: {
      if (value & 0x80) {
        interruptMask |= value & 0x7F;
      } else {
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

void CiaChip::DeliverPendingInterrupts() {
  if (timerAInterruptNextCycle) {
    timerAInterruptNextCycle = false;
    RaiseInterrupt(kTimerAInterrupt);
  }
  if (timerBInterruptNextCycle) {
    timerBInterruptNextCycle = false;
    RaiseInterrupt(kTimerBInterrupt);
  }
  if (maskInterruptDelay != 0 && --maskInterruptDelay == 0) RaiseInterrupt(maskInterruptBits);
}

void CiaChip::StepTimers() {
  // Timer B's pulse from timer A comes a cycle after the underflow (the
  // cia1tab test program).
  const bool timerAPulse = timerAUnderflowedLastCycle;
  timerAUnderflowedLastCycle = StepTimer<false>(timerACountsClock);
  StepTimer<true>(timerBCountsClock || (timerBCountsTimerA && timerAPulse));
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
    icr |= kTimerB ? kTimerBInterrupt : kTimerAInterrupt;
    (kTimerB ? timerBInterruptNextCycle : timerAInterruptNextCycle) = true;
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
    control = static_cast<uint8_t>(value & ~kForceLoad);
    pending = false;
    // The count pulses of this cycle still came from the old input: a
    // timer switched from CNT back to the clock and stopped in one write
    // does not count (the flipos test program).
    if constexpr (kTimerB) {
      timerBCountsClock = (value & kTimerBInput) == kTimerBCountsClock;
      timerBCountsTimerA = (value & kTimerBInput) == kTimerBCountsTimerA;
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

void CiaChip::CountTimeOfDay() {
  if (todDivider != 0) {
    --todDivider;
    return;
  }
  todDivider = (cra & kTodFiftyHertz) ? 4 : 5;
  AdvanceTimeOfDay();
  if (todTenths == alarmTenths && todSeconds == alarmSeconds && todMinutes == alarmMinutes &&
      todHours == alarmHours) {
    RaiseInterrupt(kAlarmInterrupt);
  }
}

// One tenth of a second on: BCD tenths, seconds and minutes, and a 12-hour
// clock whose hours run 00-11 and flip the PM flag (bit 7) on the wrap.
void CiaChip::AdvanceTimeOfDay() {
  todTenths = static_cast<uint8_t>(todTenths + 1);
  if (todTenths < 10) return;
  todTenths = 0;
  if (!IncrementBcd(todSeconds, 0x60)) return;
  if (!IncrementBcd(todMinutes, 0x60)) return;
  uint8_t hours = todHours & 0x1F;
  const uint8_t pm = todHours & 0x80;
  if (IncrementBcd(hours, 0x12)) {
    todHours = static_cast<uint8_t>(pm ^ 0x80);
  } else {
    todHours = static_cast<uint8_t>(pm | hours);
  }
}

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
  timerBCountsClock = (crb & kTimerBInput) == kTimerBCountsClock;
  timerBCountsTimerA = (crb & kTimerBInput) == kTimerBCountsTimerA;
  timerAState = (cra & kStart) ? TimerState::Counting : TimerState::Stopped;
  timerBState = (crb & kStart) ? TimerState::Counting : TimerState::Stopped;
  // A running timer carries on with its next count in the next cycle.
  timerADecrementPending = (cra & kStart) && timerACountsClock && timerA != 0;
  timerBDecrementPending = (crb & kStart) && timerBCountsClock && timerB != 0;
  timerAUnderflowedLastCycle = false;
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
// port A.
uint8_t Cia1::PeekPortA() const {
  const uint8_t selected = static_cast<uint8_t>((prb | ~ddrb) & Joystick1Bits);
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
  return static_cast<uint8_t>(((~ddrb & keys) | (ddrb & prb)) & Joystick1Bits);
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
