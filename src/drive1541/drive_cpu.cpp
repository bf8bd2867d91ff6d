#include "drive1541/drive_cpu.h"

#include <cstdio>

#include "cia/cia.h"
#include "machine/front_end.h"
#include "machine/board.h"
#include "settings/settings.h"

namespace kolvo {

namespace {
// Where the patched DOS goes on after its traps.
constexpr uint16_t kIdleLoop = 0xEBFF;
constexpr uint16_t kAfterWriteSector = 0xF5DC;
constexpr uint16_t kAfterFormatTrack = 0xFD8B;
// Drive RAM: the DOS's "ATN seen" flag and the error LED's flash counter.
constexpr uint16_t kAtnPending = 0x007C;
constexpr uint16_t kErrorFlash = 0x026C;

// VIA 1 port B: the serial bus.
constexpr uint8_t kDataIn = 0x01;
constexpr uint8_t kDataOut = 0x02;
constexpr uint8_t kClockIn = 0x04;
constexpr uint8_t kClockOut = 0x08;
constexpr uint8_t kAtnAcknowledge = 0x10;
constexpr uint8_t kAtnIn = 0x80;
// VIA 2 port B: the disk mechanics.
constexpr uint8_t kStepperPhase = 0x03;
constexpr uint8_t kLed = 0x08;
constexpr uint8_t kWriteProtectSense = 0x10;
constexpr uint8_t kSyncSense = 0x80;
// The C64's serial outputs as Cia2 gives them; 1 = released.
constexpr uint8_t kBusData = 0x80;
constexpr uint8_t kBusClock = 0x40;
constexpr uint8_t kBusAtn = 0x10;

// The longest round of a loop that is left to spin: catching up a round is
// then never much work.
constexpr uint32_t kLongestRound = 128;
}  // namespace

DriveCpu::DriveCpu(Board& owner, GcrSurface& surface, FrontEnd& front, uint8_t* driveRam, const uint8_t* driveRom)
    : board(owner),
      gcrSurface(surface),
      frontEnd(front),
      ram(driveRam),
      rom(driveRom) {}

void DriveCpu::RunBehind(uint32_t cycle) {
  // Switched off, the drive is never due.
  if (!CurrentSettings.Emul1541Proc) [[unlikely]] {
    driveCycle = cycle;
    nextCycle = cycle - 1;
    return;
  }
  runningBehind = true;
  while (driveCycle != cycle) {
    if (driveCycle == nextCycle) {
      // The timers, then the processor: awake and not spinning, it runs on
      // up to the next timer event. Only an instruction boundary can put it
      // to sleep or find a spinning loop.
      if (spinning) [[unlikely]] Settle();
      if (driveCycle == timerEventCycle) [[unlikely]] OnTimerEvent(driveCycle);
      if (idle) {
        ++driveCycle;
        nextCycle = timerEventCycle;
        continue;
      }
      do {
        Cycle();
        ++driveCycle;
        if (step == 0) {
          // Going forwards past the round under watch proves nothing.
          const uint16_t here = pc;
          if (here > lastBoundaryPc && here != roundPc && !idle) {
            lastBoundaryPc = here;
            continue;
          }
          AtBoundary(driveCycle - 1);
          if (idle || spinning) break;
        }
      } while (driveCycle != cycle && driveCycle != timerEventCycle);
      nextCycle = idle || spinning ? timerEventCycle : driveCycle;
      continue;
    }
    // Asleep or spinning: straight on to the cycle something is due.
    const uint32_t untilDue = nextCycle - driveCycle;
    const uint32_t untilEnd = cycle - driveCycle;
    driveCycle += untilDue < untilEnd ? untilDue : untilEnd;
  }
  runningBehind = false;
}

uint8_t DriveCpu::BusLinesNow() {
  RunUntil(board.cycleCounter);
  return driveBusLines;
}

void DriveCpu::OnBusInputsChanging(uint8_t before) {
  // The cycles the drive still owes saw the old lines.
  heldC64Lines = before;
  holdC64Lines = true;
  RunUntil(board.cycleCounter);
  // A round that saw the old lines proves nothing about the new ones.
  roundClean = false;
  Settle();
  holdC64Lines = false;
}

void DriveCpu::RequestReset() {
  Settle();
  resetRequest = true;
  Wake();
}

void DriveCpu::Reset() {
  StopSpinning();
  Wake();
  const uint32_t now = driveCycle;
  SyncVia1(now);
  SyncVia2(now);
  via1.Reset();
  via2.Reset();
  ScheduleTimerEvent(now);
  resetRequest = false;
  irqLine = false;
  byteReadyEnabled = false;
  pc = static_cast<uint16_t>(rom[0x3FFC] | rom[0x3FFD] << 8);
  step = 0;
  idle = false;
  via1.InitCa1(cia2 != nullptr && !(C64Lines() & kBusAtn));
  driveBusLines = kBusData | kBusClock;
  UpdateDiskOutputs();
}

// The timers stop with the drive; switched on again, it starts from a reset.
void DriveCpu::Disconnect() {
  Settle();
  SyncVia1(driveCycle - 1);
  SyncVia2(driveCycle - 1);
  idle = false;
  nextCycle = driveCycle - 1;
  driveBusLines = kBusData | kBusClock;
}

void DriveCpu::OnAtnChanged() {
  if (!CurrentSettings.Emul1541Proc) return;
  Settle();
  if (idle) Wake();
  // ATN reaches CA1 through an inverter: asserted (low) is a high input.
  via1.SetCa1(!(cia2->IecOutputLines & kBusAtn));
  UpdateIrq();
  UpdateBusLines();
}

void DriveCpu::SyncVia1(uint32_t throughCycle) {
  const uint32_t cycles = throughCycle - via1Cycle;
  if (cycles == 0) return;
  via1Cycle = throughCycle;
  if (via1.Advance(cycles)) UpdateIrq();
}

void DriveCpu::SyncVia2(uint32_t throughCycle) {
  const uint32_t cycles = throughCycle - via2Cycle;
  if (cycles == 0) return;
  via2Cycle = throughCycle;
  if (via2.Advance(cycles)) UpdateIrq();
}

// Nothing due: an event now and then all the same, which costs nothing.
void DriveCpu::ScheduleTimerEvent(uint32_t now) {
  constexpr uint32_t kFarAhead = 0x40000000;
  const uint32_t first = via1.CyclesUntilInterrupt();
  const uint32_t second = via2.CyclesUntilInterrupt();
  via1Event = via1Cycle + (first != 0 ? first : kFarAhead);
  via2Event = via2Cycle + (second != 0 ? second : kFarAhead);
  timerEventCycle = via1Event - now <= via2Event - now ? via1Event : via2Event;
}

void DriveCpu::OnTimerEvent(uint32_t now) {
  roundClean = false;
  SyncVia1(now);
  SyncVia2(now);
  ScheduleTimerEvent(now);
  if (irqLine) idle = false;
}

void DriveCpu::Connect() {
  StopSpinning();
  via1Cycle = via2Cycle = driveCycle - 1;
  ScheduleTimerEvent(driveCycle);
}

void DriveCpu::Wake() {
  idle = false;
  nextCycle = driveCycle;
}

// Only when no interrupt is waiting: one that came while the idle loop ran
// with interrupts masked would otherwise find the processor asleep.
void DriveCpu::Sleep() {
  if (!irqLine) idle = true;
}

void DriveCpu::UpdateIrq() {
  const bool active = via1.IrqActive() || via2.IrqActive();
  if (active && !irqLine) irqFirstCycle = driveCycle;
  irqLine = active;
}

uint8_t DriveCpu::C64Lines() const { return holdC64Lines ? heldC64Lines : cia2->IecOutputLines; }

// The outputs pull the bus lines through inverters: a port line that is
// high (written 1, or an input left floating) pulls its line low. The ATN
// acknowledge pulls DATA low while the ATN input and PB4 disagree.
void DriveCpu::UpdateBusLines() {
  const uint8_t out = via1.OutputB();
  const bool atnAsserted = !(C64Lines() & kBusAtn);
  const bool acknowledge = out & kAtnAcknowledge;
  const bool dataReleased = !(out & kDataOut) && atnAsserted == acknowledge;
  const bool clockReleased = !(out & kClockOut);
  driveBusLines = static_cast<uint8_t>((dataReleased ? kBusData : 0) | (clockReleased ? kBusClock : 0));
}

// The pins of VIA 1 port B: DATA, CLK and ATN in through inverters (1 = the
// line is low), the device number jumpers at bits 5-6 (device 8: both 0),
// and the three outputs, high when they float.
uint8_t DriveCpu::Via1PortBPins() const {
  const uint8_t c64 = C64Lines();
  const uint8_t lines = c64 & driveBusLines;
  return static_cast<uint8_t>((lines & kBusData ? 0 : kDataIn) | (lines & kBusClock ? 0 : kClockIn) |
                              (c64 & kBusAtn ? 0 : kAtnIn) | kDataOut | kClockOut | kAtnAcknowledge);
}

// Only lines set as outputs drive the stepper and the LED.
void DriveCpu::UpdateDiskOutputs() {
  const uint8_t out = via2.Registers().portBOutput & via2.Registers().portBDirection;
  const uint8_t changed = out ^ diskOutputs;
  diskOutputs = out;
  if (changed & kLed) frontEnd.UpdateLeds({out & kLed ? LedOn : LedOff, LedOff, LedOff, LedOff});
  // The energised coil pulls the rotor to the nearer half-track of its
  // phase: one step in or out, none from the opposite phase. Against the
  // stop the head stays, so a phase held there only a few cycles at reset
  // moves nothing.
  if (changed & kStepperPhase) {
    const int direction = ((out & kStepperPhase) - gcrSurface.StepperPhase()) & kStepperPhase;
    if (direction == 1) gcrSurface.StepHeadIn();
    if (direction == 3) gcrSurface.StepHeadOut();
  }
  byteReadyEnabled = (via2.Registers().pcr & 0x0E) == 0x0E;
}

uint8_t DriveCpu::ReadOther(uint16_t address) {
  if (address & 0x8000) return rom[address & 0x3FFF];
  switch (address & 0x1C00) {
    case 0x0000:
    case 0x0400: return ram[address & 0x07FF];
    case 0x1800: return ReadVia1(address & 0x0F);
    case 0x1C00: return ReadVia2(address & 0x0F);
    default: return dataBus;
  }
}

void DriveCpu::WriteOther(uint16_t address, uint8_t value) {
  if (address & 0x8000) return;
  switch (address & 0x1C00) {
    case 0x0000:
    case 0x0400: ram[address & 0x07FF] = value; break;
    case 0x1800: WriteVia1(address & 0x0F, value); break;
    case 0x1C00: WriteVia2(address & 0x0F, value); break;
    default: break;
  }
}

uint8_t DriveCpu::ReadVia1(int reg) {
  SyncVia1(driveCycle);
  if (!StillRead(via1, reg, true)) roundClean = false;
  uint8_t value;
  switch (reg) {
    case 0: value = via1.ReadPortB(Via1PortBPins()); break;
    // Port A is not connected: the pull-ups read high.
    case 1: value = via1.ReadPortA(0xFF, true); break;
    case 15: value = via1.ReadPortA(0xFF, false); break;
    default: value = via1.ReadRegister(reg); break;
  }
  UpdateIrq();
  return value;
}

void DriveCpu::WriteVia1(int reg, uint8_t value) {
  const uint32_t now = driveCycle;
  SyncVia1(now);
  via1.WriteRegister(reg, value);
  if (reg == 0 || reg == 2) UpdateBusLines();
  UpdateIrq();
  ScheduleTimerEvent(now);
}

// Port A is the byte under the head; port B senses a sync mark (bit 7 low)
// and the write-protect notch (bit 4 high: writable). The disk stands still
// under a sync mark; anywhere else each look at port B moves it on a byte.
uint8_t DriveCpu::ReadVia2(int reg) {
  SyncVia2(driveCycle);
  if (!StillRead(via2, reg, false)) roundClean = false;
  uint8_t value;
  switch (reg) {
    case 0: {
      uint8_t sync = 0;
      if (gcrSurface.ByteUnderHead() != 0xFF) {
        gcrSurface.AdvanceHead();
        sync = kSyncSense;
      }
      uint8_t writeProtect = gcrSurface.writeProtected ? 0 : kWriteProtectSense;
      // A new disk going in covers and uncovers the sensor once.
      if (gcrSurface.diskChanged) {
        gcrSurface.diskChanged = false;
        writeProtect ^= kWriteProtectSense;
      }
      value = via2.ReadPortB(static_cast<uint8_t>(sync | writeProtect | 0x6F));
      break;
    }
    case 1:
    case 15: {
      const uint8_t byte = gcrSurface.ByteUnderHead();
      gcrSurface.AdvanceHead();
      value = via2.ReadPortA(byte, reg == 1);
      break;
    }
    default: value = via2.ReadRegister(reg); break;
  }
  UpdateIrq();
  return value;
}

void DriveCpu::WriteVia2(int reg, uint8_t value) {
  const uint32_t now = driveCycle;
  SyncVia2(now);
  via2.WriteRegister(reg, value);
  if (reg == 0 || reg == 2 || reg == 12) UpdateDiskOutputs();
  UpdateIrq();
  ScheduleTimerEvent(now);
}

uint8_t DriveCpu::PeekByte(uint16_t address) const {
  if (address & 0x8000) return rom[address & 0x3FFF];
  switch (address & 0x1C00) {
    case 0x0000:
    case 0x0400: return ram[address & 0x07FF];
    case 0x1800: return via1.PeekRegister(address & 0x0F);
    case 0x1C00: return via2.PeekRegister(address & 0x0F);
    default: return dataBus;
  }
}

// Port B of VIA 1 reads the C64's lines, which wake a spinning processor
// when they change; the disk's ports move the head. The timer counters and
// the flags change with time.
bool DriveCpu::StillRead(const Via6522& via, int reg, bool busPort) {
  const ViaRegisters& registers = via.Registers();
  switch (reg) {
    case 0:
      return busPort && !(registers.ifr & (Via6522::kCb1 | Via6522::kCb2)) &&
             !(registers.acr & Via6522::kTimer1Pb7);
    case 1: return busPort && !(registers.ifr & (Via6522::kCa1 | Via6522::kCa2));
    case 15: return busPort;
    case 2:
    case 3:
    case 6:
    case 7:
    case 11:
    case 12:
    case 14: return true;
    default: return false;
  }
}

// Loops are watched from a jump backwards: the round is the way back to the
// same address with the same registers, nothing written and only still
// reads on the way.
void DriveCpu::AtBoundary(uint32_t now) {
  if (!skipSpinning) return;
  const uint16_t here = pc;
  const uint16_t previous = lastBoundaryPc;
  lastBoundaryPc = here;
  if (here == roundPc) {
    const uint32_t period = now + 1 - roundStart;
    if (roundClean && period <= kLongestRound && !resetRequest && RoundState() == roundState) {
      spinning = true;
      spinStart = now + 1;
      spinPeriod = period;
      // Taken branches let a waiting interrupt wait longer, round by round.
      spinIrqDrift = irqFirstCycle - roundIrqFirstCycle;
      return;
    }
  } else if (here >= previous) {
    return;
  } else if (roundPc >= 0 && now + 1 - roundStart <= kLongestRound) {
    // A backward jump inside the round under watch (a loop that calls a
    // routine returns to it backwards): the round goes on.
    return;
  }
  roundPc = here;
  roundStart = now + 1;
  roundState = RoundState();
  roundIrqFirstCycle = irqFirstCycle;
  roundClean = true;
}

uint64_t DriveCpu::RoundState() const {
  const uint64_t flags = (vFlag ? 1u : 0u) | (dFlag ? 2u : 0u) | (iFlag ? 4u : 0u) | (cFlag ? 8u : 0u) |
                         (iFlagDelayed ? 16u : 0u) | (polledIFlag ? 32u : 0u) | (irqLine ? 64u : 0u);
  return uint64_t{a} | uint64_t{x} << 8 | uint64_t{y} << 16 | uint64_t{sp} << 24 | uint64_t{nResult} << 32 |
         uint64_t{zResult} << 40 | flags << 48;
}

// The whole rounds since the spin began changed nothing; the one under way
// is run again, in the cycles it took, as it was: the drive is then done
// with the cycles before the machine's current one.
void DriveCpu::CatchUp() {
  spinning = false;
  roundPc = -1;
  const uint32_t now = driveCycle;
  const uint32_t rounds = (now - spinStart) / spinPeriod;
  irqFirstCycle += rounds * spinIrqDrift;
  // The drive's clock goes back to the round's start and runs up again.
  driveCycle = spinStart + rounds * spinPeriod;
  while (driveCycle != now) {
    EmulateCycle();
    ++driveCycle;
  }
  nextCycle = now;
}

// The patched DOS: its idle loop, its write-sector job and its format-track
// job each end in a trap.
void DriveCpu::ExecuteTrap() {
  const uint16_t opcodeAddress = static_cast<uint16_t>(pc - 1);
  if (opcodeAddress < 0xC000) {
    IllegalOpcode();
    return;
  }
  const uint8_t trap = rom[pc & 0x3FFF];
  step = 0;
  roundClean = false;
  switch (trap) {
    case 0:
      pc = kIdleLoop;
      if (ram[kAtnPending] == 0 && ram[kErrorFlash] == 0) Sleep();
      break;
    case 1:
      gcrSurface.WriteSector();
      pc = kAfterWriteSector;
      break;
    case 2:
      gcrSurface.FormatTrack();
      pc = kAfterFormatTrack;
      break;
    default:
      IllegalOpcode();
      break;
  }
}

void DriveCpu::IllegalOpcode() {
  // Formatted as the diagnostic of the real program, which shows it nowhere.
  char text[48];
  std::snprintf(text, sizeof text, "1541: Illegal opcode %02x at %04x.", opcode, static_cast<uint16_t>(pc - 1));
  board.Reset();
  Reset();
}

DriveCpuState DriveCpu::GetState() {
  Settle();
  // The timers as they stand after the last cycle.
  SyncVia1(driveCycle - 1);
  SyncVia2(driveCycle - 1);
  DriveCpuState state;
  state.a = a;
  state.x = x;
  state.y = y;
  state.p = GetP(false);
  state.pc = pc;
  state.stackAddress = static_cast<uint16_t>(0x0100 + sp);
  state.irqRequest[0] = via1.IrqActive();
  state.irqRequest[1] = via2.IrqActive();
  state.resetRequest = resetRequest;
  state.atInstructionBoundary = step == 0;
  state.idle = idle;
  state.via1 = via1.Registers();
  state.via2 = via2.Registers();
  return state;
}

// The interrupt requests follow from the VIA registers and are not taken
// from the record.
void DriveCpu::SetState(const DriveCpuState& state) {
  StopSpinning();
  a = state.a;
  x = state.x;
  y = state.y;
  SetP(state.p);
  pc = state.pc;
  sp = static_cast<uint8_t>(state.stackAddress);
  resetRequest = state.resetRequest;
  if (state.atInstructionBoundary) step = 0;
  via1.SetRegisters(state.via1);
  via2.SetRegisters(state.via2);
  via1.InitCa1(cia2 != nullptr && !(cia2->IecOutputLines & kBusAtn));
  irqLine = false;
  UpdateIrq();
  UpdateBusLines();
  diskOutputs = via2.Registers().portBOutput & via2.Registers().portBDirection;
  byteReadyEnabled = (via2.Registers().pcr & 0x0E) == 0x0E;
  via1Cycle = via2Cycle = driveCycle - 1;
  ScheduleTimerEvent(driveCycle);
  Wake();
  if (state.idle && step == 0) Sleep();
}

}  // namespace kolvo
