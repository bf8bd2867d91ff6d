/*
 * Keeps the registers of a 6522 and moves its two timers on, either one cycle at a time through
 * Step or many at once through Advance, which must end in the same state. t1Special and t2Special
 * mark the cycles in which a counter does something other than count down by one; while they are
 * zero it simply decrements. Writes to a counter's high byte load it and arm its timer, and the
 * underflow methods turn an armed timer's wrap into a flag in regs.ifr. Port, timer and shift
 * register accesses clear flags again, and CyclesUntilInterrupt predicts the next enabled timer
 * flag from the same state.
 */
#include "drive1541/via.h"

namespace kolvo {

namespace {
// PCR: CA2 and CB2 as "independent" inputs keep their flags when the port
// register is accessed.
bool Ca2Independent(uint8_t pcr) { return (pcr & 0x0A) == 0x02; }
bool Cb2Independent(uint8_t pcr) { return (pcr & 0xA0) == 0x20; }
}  // namespace

void Via6522::Reset() {
  regs.portAOutput = regs.portADirection = regs.portBOutput = regs.portBDirection = 0;
  regs.acr = regs.pcr = regs.ifr = regs.ier = 0;
  // t2Special holds a copy of the ACR mode, so it must be derived again once acr is cleared;
  // otherwise a timer 2 stopped for PB6 counting would stay stopped.
  TakeTimer2Mode();
}

// The counter takes its latch again in the next cycle in either mode (via1
// shows a one-shot timer with latch 0 reading 0 and $FFFF by turns).
bool Via6522::Timer1Underflowed() {
  // Set before the armed test, since a timer that no longer interrupts still reloads.
  t1Special |= kReload;
  if (!t1Armed) return false;
  if (!(regs.acr & kTimer1FreeRun)) t1Armed = false;
  if (regs.acr & kTimer1Pb7) pb7 = !pb7;
  regs.ifr |= kTimer1;
  return true;
}

bool Via6522::Timer2Underflowed() {
  if (!t2Armed) return false;
  t2Armed = false;
  regs.ifr |= kTimer2;
  return true;
}

// Takes one cycle in which timer 1 does not count. With latch 2 the counter shows 2, 1, 0, $FFFF
// and then 2 again, a period of 4.
void Via6522::StepTimer1Special() {
  if (t1Special & kHold) {
    t1Special = static_cast<uint8_t>(t1Special & ~kHold);
  } else {
    t1Special = 0;
    regs.timer1Counter = regs.timer1Latch;
  }
}

// While it clocks the shift register, the low byte runs L, ..., 0, $FF and
// reloads; the high byte counts down at each wrap, and its own wrap is the
// interrupt (via21 shows the flag after two periods with a high byte of 1).
bool Via6522::StepTimer2Special() {
  // Tested first, so a stopped timer keeps its pending hold cycle until ACR lets it count again.
  if (t2Special & kStopped) return false;
  if (t2Special & kHold) {
    t2Special = static_cast<uint8_t>(t2Special & ~kHold);
    return false;
  }
  if (t2Special & kReload) {
    t2Special = static_cast<uint8_t>(t2Special & ~kReload);
    regs.timer2Counter = static_cast<uint16_t>((regs.timer2Counter & 0xFF00) | (regs.timer2Latch & 0xFF));
    return false;
  }
  if (!(t2Special & kLowByte)) {
    return regs.timer2Counter-- == 0 && Timer2Underflowed();
  }
  if ((regs.timer2Counter & 0xFF) != 0) {
    --regs.timer2Counter;
    return false;
  }
  // The low byte is 0 here, so a value below $0100 means that the high byte wraps as well: $0100
  // becomes $00FF, but $0000 becomes $FFFF.
  const bool highWrapped = regs.timer2Counter < 0x0100;
  regs.timer2Counter = static_cast<uint16_t>(regs.timer2Counter - 0x0100 + 0xFF);
  t2Special |= kReload;
  return highWrapped && Timer2Underflowed();
}

void Via6522::TakeTimer2Mode() {
  const uint8_t shiftMode = regs.acr & 0x1C;
  // ACR bits 2-4 select the shift mode; 1, 4 and 5 are the modes that timer 2 clocks.
  const bool lowByte = shiftMode == 0x04 || shiftMode == 0x10 || shiftMode == 0x14;
  t2Special = static_cast<uint8_t>((t2Special & (kHold | kReload)) | (lowByte ? kLowByte : 0) |
                                   ((regs.acr & kTimer2CountsPb6) ? kStopped : 0));
  // The low byte's reload belongs to the shift clock alone; without it the counter goes on from
  // its wrapped value.
  if (!lowByte) t2Special = static_cast<uint8_t>(t2Special & ~kReload);
}

bool Via6522::Advance(uint32_t cycles) {
  bool raised = false;
  uint32_t left = cycles;
  while (left > 0) {
    if (t1Special != 0) {
      StepTimer1Special();
      --left;
      continue;
    }
    // A counter at 0 underflows on the very next cycle, hence the 1.
    const uint32_t toUnderflow = regs.timer1Counter + 1u;
    if (left < toUnderflow) {
      regs.timer1Counter = static_cast<uint16_t>(regs.timer1Counter - left);
      break;
    }
    left -= toUnderflow;
    regs.timer1Counter = 0xFFFF;
    raised |= Timer1Underflowed();
    // Each whole period (reload, count down to 0, wrap) ends in another
    // underflow: its flag is already set, or the timer stays quiet.
    const uint32_t period = regs.timer1Latch + 2u;
    const uint32_t periods = left / period;
    left -= periods * period;
    // Only an odd number of inversions changes the output, and a one-shot timer is disarmed by
    // now. With latch 3 and 12 cycles left, two periods of 5 pass, pb7 stays as it is and 2 cycles
    // remain for the loop.
    if (t1Armed && (periods & 1) && (regs.acr & kTimer1Pb7)) pb7 = !pb7;
  }

  left = cycles;
  // Hold, reload and low byte counting go cycle by cycle; plain counting is one subtraction below.
  while (left > 0 && (t2Special & (kHold | kReload | kLowByte)) != 0 && !(t2Special & kStopped)) {
    raised |= StepTimer2Special();
    --left;
  }
  if (left > 0 && t2Special == 0) {
    // One test is enough however often the counter wraps, as the first underflow disarms the
    // timer. With counter 5 and 8 cycles left, 8 >= 6 sets the flag and the counter ends at $FFFD.
    if (left >= regs.timer2Counter + 1u) raised |= Timer2Underflowed();
    regs.timer2Counter = static_cast<uint16_t>(regs.timer2Counter - left);
  }
  return raised;
}

uint32_t Via6522::CyclesUntilInterrupt() const {
  uint32_t nearest = 0;
  if ((regs.ier & kTimer1) && t1Armed) {
    uint32_t cycles = regs.timer1Counter + 1u;
    if (t1Special & kHold) {
      cycles += 1;
    } else if (t1Special & kReload) {
      // The counter still shows $FFFF, so its value is ignored: one cycle loads the latch and
      // latch + 1 more lead to the underflow.
      cycles = regs.timer1Latch + 2u;
    }
    nearest = cycles;
  }
  if ((regs.ier & kTimer2) && t2Armed && !(t2Special & kStopped)) {
    uint32_t cycles = (t2Special & kHold) ? 1 : 0;
    uint32_t counter = regs.timer2Counter;
    if (t2Special & kReload) {
      cycles += 1;
      counter = (counter & 0xFF00) | (regs.timer2Latch & 0xFF);
    }
    if (t2Special & kLowByte) {
      // The first low byte runs out, then each remaining high byte count costs a full reload
      // period. Counter $0102 with a latch low byte of 2 gives 2 + 1 + 1 * 4 = 7 cycles.
      cycles += (counter & 0xFF) + 1u + (counter >> 8) * ((regs.timer2Latch & 0xFF) + 2u);
    } else {
      cycles += counter + 1u;
    }
    // 0 stands for no interrupt found so far; a real distance is at least 1.
    if (nearest == 0 || cycles < nearest) nearest = cycles;
  }
  return nearest;
}

uint8_t Via6522::ReadRegister(int reg) {
  switch (reg) {
    // Only reading the low byte acknowledges the timer; the high byte goes through PeekRegister
    // and leaves the flag.
    case 4: ClearFlags(kTimer1); return static_cast<uint8_t>(regs.timer1Counter);
    case 8: ClearFlags(kTimer2); return static_cast<uint8_t>(regs.timer2Counter);
    case 10: ClearFlags(kShift); return regs.shiftRegister;
    default: return PeekRegister(reg);
  }
}

uint8_t Via6522::PeekRegister(int reg) const {
  switch (reg & 0x0F) {
    case 0: return regs.portBOutput;
    case 1: case 15: return regs.portAOutput;
    case 2: return regs.portBDirection;
    case 3: return regs.portADirection;
    case 4: return static_cast<uint8_t>(regs.timer1Counter);
    case 5: return static_cast<uint8_t>(regs.timer1Counter >> 8);
    case 6: return static_cast<uint8_t>(regs.timer1Latch);
    case 7: return static_cast<uint8_t>(regs.timer1Latch >> 8);
    case 8: return static_cast<uint8_t>(regs.timer2Counter);
    case 9: return static_cast<uint8_t>(regs.timer2Counter >> 8);
    case 10: return regs.shiftRegister;
    case 11: return regs.acr;
    case 12: return regs.pcr;
    case 13: return static_cast<uint8_t>(regs.ifr | (IrqActive() ? 0x80 : 0));
    default: return static_cast<uint8_t>(regs.ier | 0x80);
  }
}

void Via6522::WriteRegister(int reg, uint8_t value) {
  switch (reg & 0x0F) {
    case 0:
      regs.portBOutput = value;
      ClearFlags(Cb2Independent(regs.pcr) ? kCb1 : kCb1 | kCb2);
      break;
    case 1:
      regs.portAOutput = value;
      ClearFlags(Ca2Independent(regs.pcr) ? kCa1 : kCa1 | kCa2);
      break;
    case 15: regs.portAOutput = value; break;
    case 2: regs.portBDirection = value; break;
    case 3: regs.portADirection = value; break;
    // Both addresses reach only the latch; the running counter sees the value at its next reload
    // or at a write to register 5.
    case 4:
    case 6: regs.timer1Latch = static_cast<uint16_t>((regs.timer1Latch & 0xFF00) | value); break;
    case 5:
      regs.timer1Latch = static_cast<uint16_t>((regs.timer1Latch & 0x00FF) | value << 8);
      regs.timer1Counter = regs.timer1Latch;
      // This also drops a pending reload, so the new count starts with its hold cycle.
      t1Special = kHold;
      t1Armed = true;
      if (regs.acr & kTimer1Pb7) pb7 = false;
      ClearFlags(kTimer1);
      break;
    case 7:
      regs.timer1Latch = static_cast<uint16_t>((regs.timer1Latch & 0x00FF) | value << 8);
      ClearFlags(kTimer1);
      break;
    case 8: regs.timer2Latch = static_cast<uint16_t>((regs.timer2Latch & 0xFF00) | value); break;
    case 9:
      regs.timer2Latch = static_cast<uint16_t>((regs.timer2Latch & 0x00FF) | value << 8);
      regs.timer2Counter = regs.timer2Latch;
      // The mode bits stay, as they follow ACR and not the counter.
      t2Special = static_cast<uint8_t>((t2Special & ~kReload) | kHold);
      t2Armed = true;
      ClearFlags(kTimer2);
      break;
    case 10:
      regs.shiftRegister = value;
      ClearFlags(kShift);
      break;
    case 11:
      regs.acr = value;
      // Raised on disabling, so the output starts high if it is enabled again without a new
      // counter write.
      if (!(value & kTimer1Pb7)) pb7 = true;
      TakeTimer2Mode();
      break;
    case 12: regs.pcr = value; break;
    case 13: ClearFlags(value & 0x7F); break;
    default:
      // Bit 7 chooses between setting and clearing the bits given as 1; the others keep their
      // state. $C0 enables the timer 1 interrupt and $40 disables it.
      if (value & 0x80) {
        regs.ier |= value & 0x7F;
      } else {
        regs.ier &= static_cast<uint8_t>(~value);
      }
      break;
  }
}

uint8_t Via6522::ReadPortB(uint8_t pins) {
  uint8_t value = static_cast<uint8_t>((regs.portBOutput & regs.portBDirection) | (pins & ~regs.portBDirection));
  // The timer output replaces bit 7 whatever the direction register says.
  if (regs.acr & kTimer1Pb7) value = static_cast<uint8_t>((value & 0x7F) | (pb7 ? 0x80 : 0));
  ClearFlags(Cb2Independent(regs.pcr) ? kCb1 : kCb1 | kCb2);
  return value;
}

uint8_t Via6522::ReadPortA(uint8_t pins, bool handshake) {
  if (handshake) ClearFlags(Ca2Independent(regs.pcr) ? kCa1 : kCa1 | kCa2);
  return static_cast<uint8_t>((regs.portAOutput & regs.portADirection) | (pins & ~regs.portADirection));
}

void Via6522::SetCa1(bool level) {
  if (level == ca1Level) return;
  ca1Level = level;
  const bool risingActive = regs.pcr & 0x01;
  if (level == risingActive) regs.ifr |= kCa1;
}

void Via6522::SetRegisters(const ViaRegisters& registers) {
  regs = registers;
  // Cleared first, because TakeTimer2Mode carries hold and reload over and they belong to the
  // count being replaced. ca1Level is not among the registers and keeps its value; InitCa1 sets
  // it.
  t1Special = 0;
  t2Special = 0;
  TakeTimer2Mode();
  t1Armed = !(regs.ifr & kTimer1);
  t2Armed = !(regs.ifr & kTimer2);
  pb7 = true;
}

}  // namespace kolvo
