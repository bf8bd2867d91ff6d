#include "machine/machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cia/cia.h"
#include "cpu/main_cpu.h"
#include "drive1541/drive_cpu.h"
#include "drive1541/gcr_surface.h"
#include "drives/serial_bus.h"
#include "machine/diagnostics.h"
#include "machine/memory_map.h"
#include "reu/reu.h"
#include "settings/settings.h"
#include "sid/sid_chip.h"
#include "vic/vic.h"
#include "vic/vic_cycle.h"

namespace kolvo {

namespace {
// A PAL C64's time-of-day clocks count the 50 Hz mains: one tick per
// 985,248 / 50 cycles.
constexpr uint32_t kCyclesPerMainsTick = Machine::kCyclesPerSecond / 50;

// CIA 1: its interrupt output is the processor's IRQ (shared with the video
// chip), port B line 4 the video chip's light-pen input.
class Cia1Wiring final : public CiaPins {
 public:
  Cia1Wiring(MainCpu& processor, VicChip& video) : cpu(processor), vic(video) {}
  void AssertInterrupt() override { cpu.RaiseIrqFromCia(); }
  void ReleaseInterrupt() override { cpu.ReleaseIrqFromCia(); }
  void LightPenTriggered() override { vic.LatchLightPen(); }

 private:
  MainCpu& cpu;
  VicChip& vic;
};

// CIA 2: its interrupt output is the processor's NMI, port A selects the
// video bank and works the serial bus with the drive.
class Cia2Wiring final : public CiaPins {
 public:
  Cia2Wiring(MainCpu& processor, VicChip& video, DriveCpu& drive) : cpu(processor), vic(video), driveCpu(drive) {}
  void AssertInterrupt() override { cpu.RequestNmi(); }
  // Re-arms the edge-triggered NMI.
  void ReleaseInterrupt() override { cpu.nmiLineActive = false; }
  void VideoBankSelected(int bank) override { vic.ChangeBank(bank); }
  void SerialOutputsChanged(uint8_t lines, uint8_t changed) override {
    if (changed) driveCpu.OnBusInputsChanging(static_cast<uint8_t>(lines ^ changed));
    if (changed & 0x10) driveCpu.OnAtnChanged();
  }
  uint8_t SerialLinesFromDevices() const override { return driveCpu.BusLinesNow(); }

 private:
  MainCpu& cpu;
  VicChip& vic;
  DriveCpu& driveCpu;
};

}  // namespace

Machine::Machine(const FrontEndFactory& makeFrontEnd) {
  Diagnostic("ssof1 %d:%d\n", static_cast<int>(sizeof(Machine)), static_cast<int>(kRamSize));
  frontEnd = makeFrontEnd ? makeFrontEnd(*this) : std::make_unique<FrontEnd>(*this);

  ram = std::make_unique<uint8_t[]>(kRamSize);
  basicRom = std::make_unique<uint8_t[]>(kBasicRomSize);
  kernalRom = std::make_unique<uint8_t[]>(kKernalRomSize);
  charRom = std::make_unique<uint8_t[]>(kCharRomSize);
  colorRam = std::make_unique<uint8_t[]>(kColorRamSize);
  driveRam = std::make_unique<uint8_t[]>(kDriveRamSize);
  driveRom = std::make_unique<uint8_t[]>(kDriveRomSize);

  cpu = std::make_unique<MainCpu>(*this, ram.get(), basicRom.get(), kernalRom.get(), charRom.get(),
                                  colorRam.get());
  gcrSurface = std::make_unique<GcrSurface>(driveRam.get());
  driveCpu = std::make_unique<DriveCpu>(*this, *gcrSurface, *frontEnd, driveRam.get(), driveRom.get());
  vic = std::make_unique<VicChip>(*this, *frontEnd, *cpu, ram.get(), charRom.get(), colorRam.get());
  cpu->vic = vic.get();
  sid = std::make_unique<SidChip>(*frontEnd);
  sid->AttachClock(&cycleCounter);
  cpu->sid = sid.get();
  cia1Pins = std::make_unique<Cia1Wiring>(*cpu, *vic);
  cia1 = std::make_unique<Cia1>(*cia1Pins);
  cia1->keysDown = frontEnd->KeysDown.data();
  cpu->cia1 = cia1.get();
  cia2Pins = std::make_unique<Cia2Wiring>(*cpu, *vic, *driveCpu);
  cia2 = std::make_unique<Cia2>(*cia2Pins);
  driveCpu->cia2 = cia2.get();
  cpu->cia2 = cia2.get();
  serialBus = std::make_unique<SerialBus>(*frontEnd, driveRom.get());
  cpu->serialBus = serialBus.get();
  reu = std::make_unique<RamExpansionUnit>(*this);
  cpu->reu = reu.get();

  // Power-on pattern of the DRAMs as a C64C board's 41464 chips leave it:
  // $00 $00 $FF $FF $FF $FF $00 $00 repeating, inverted in $4000-$7FFF and
  // $C000-$FFFF. The 64-byte blocks of the older boards fail the
  // darkstarbbstest and typicaltest programs; without the inversion trap16
  // and trap17 loaded from disk hang.
  for (uint32_t address = 0; address < kRamSize; ++address) {
    const bool high = ((address + 2) & 4) != 0;
    const bool inverted = (address & 0x4000) != 0;
    ram[address] = high != inverted ? 0xFF : 0x00;
  }
  for (uint32_t i = 0; i < kColorRamSize; ++i) colorRam[i] = static_cast<uint8_t>(std::rand() & 0x0F);
  std::memset(driveRam.get(), 0, kDriveRamSize);
  cycleCounter = 0;
}

Machine::~Machine() {
  gcrSurface.reset();
  reu.reset();
  serialBus.reset();
  cia2.reset();
  cia1.reset();
  sid.reset();
  vic.reset();
  driveCpu.reset();
  cpu.reset();
  frontEnd.reset();
}

void Machine::Run() {
  PrepareRun();
  EmulationLoop();
}

void Machine::PrepareRun() {
  driveCpu->RunUntil(cycleCounter);
  cpu->RequestReset();
  sid->Reset();
  cia1->Reset();
  cia2->Reset();
  driveCpu->RequestReset();
  savedKernalBytes[0] = kernalRom[0xFD84 - 0xE000];
  savedKernalBytes[1] = kernalRom[0xFD85 - 0xE000];
  std::memcpy(savedDriveBytes, driveRom.get() + (0xEAA7 - 0xC000), sizeof savedDriveBytes);
  PatchRoms(CurrentSettings.FastReset, CurrentSettings.Emul1541Proc);
  quitRequested = false;
}

void Machine::Reset() {
  driveCpu->RunUntil(cycleCounter);
  cpu->RequestReset();
  driveCpu->RequestReset();
  sid->Reset();
  cia1->Reset();
  cia2->Reset();
  serialBus->Reset();
}

void Machine::ApplySettings(const Settings& next) {
  driveCpu->RunUntil(cycleCounter);
  PatchRoms(next.FastReset, next.Emul1541Proc);
  frontEnd->ApplySettings(next);
  serialBus->ApplySettings(next);
  gcrSurface->ApplySettings(next);
  reu->ApplySettings(next);
  sid->ApplySettings(next);
  if (!CurrentSettings.Emul1541Proc && next.Emul1541Proc) {
    driveCpu->Connect();
    driveCpu->RequestReset();
  }
  if (CurrentSettings.Emul1541Proc && !next.Emul1541Proc) driveCpu->Disconnect();
}

void Machine::Pause() {
  paused = true;
  sid->Pause();
}

void Machine::PressRestore() { cpu->PulseNmi(); }

void Machine::Resume() {
  if (!paused) return;
  paused = false;
  sid->Resume();
}

// Order of work in one cycle:
//
//   video chip --> (line end: sound renderer, mains clock)
//   CIA 1, CIA 2: last cycle's timer interrupts delivered, then counting
//   [RAM expansion unit's DMA, which holds the processor off the bus]
//   C64 processor
//   cycleCounter + 1
[[gnu::always_inline]] inline void Machine::EmulateOneCycle() {
  if (vic->EmulateCycle()) OnLineEnd();
  cia1->Step();
  cia2->Step();
  if (cpu->dmaActive) [[unlikely]] reu->DmaCycle();
  cpu->Cycle();
  ++cycleCounter;
  if (++totalCycles == stopAtCycle) quitRequested = true;
}

void Machine::OnLineEnd() {
  driveCpu->RunUntil(cycleCounter);
  if (sid->renderer) sid->renderer->EmulateLine();
  todCycles += VicChip::kCyclesPerLine;
  if (todCycles >= kCyclesPerMainsTick) {
    todCycles -= kCyclesPerMainsTick;
    cia1->CountTimeOfDay();
    cia2->CountTimeOfDay();
  }
}

// The one loop that holds the cycle's work, so that what a cycle keeps in
// registers is set up once per run rather than once per cycle.
void Machine::CycleLoop(uint64_t count, bool untilQuitOrPause) {
  for (; count != 0; --count) {
    if (untilQuitOrPause && (quitRequested || paused)) return;
    EmulateOneCycle();
  }
}

void Machine::EmulationLoop() {
  while (!quitRequested) {
    if (paused) {
      frontEnd->FrontEndStep();
      frontEnd->DrawFrame(false);
      continue;
    }
    CycleLoop(UINT64_MAX, true);
  }
  driveCpu->RunUntil(cycleCounter);
}

void Machine::RunCycles(uint64_t count) {
  CycleLoop(count, false);
  driveCpu->RunUntil(cycleCounter);
}

void Machine::TypeQueuedCharacter() {
  TypeQueue& queue = frontEnd->typeQueue;
  if (queue.Empty() || ram[0xC6] != 0) return;
  ram[0x0277] = queue.Next();
  ram[0xC6] = 1;
  queue.Advance();
}

void Machine::OnFrameEnd(bool frameDrawn) {
  if (suppressFrameEnd) return;
  ++frameCount;
  frontEnd->FrontEndStep();
  TypeQueuedCharacter();
  frontEnd->KeyboardPoll(*cia1);
  const uint8_t joystick = frontEnd->ReadJoystick();
  cia1->Joystick1Bits = frontEnd->joystickPort == 0 ? joystick : 0xFF;
  cia1->Joystick2Bits = frontEnd->joystickPort == 1 ? joystick : 0xFF;
  if (frameDrawn) frontEnd->DrawFrame(false);

  if (pacingClock != nullptr) {
    // The deadline is measured from the end of the previous wait, so a slow
    // frame is not made up later.
    if (!fastForward) pacingClock->WaitUntil(nextFrameDeadline);
    nextFrameDeadline = pacingClock->Now() + kTicksPerFrame;
  }
  if (frameCount >= stopAtFrame) quitRequested = true;
}

uint8_t Machine::BusRead(uint16_t address) { return cpu->ReadByte(address); }

void Machine::BusWrite(uint16_t address, uint8_t value) { cpu->WriteByte(address, value); }

uint8_t Machine::DmaRead(uint16_t address, bool ioHidden) { return cpu->DmaRead(address, ioHidden); }

void Machine::DmaWrite(uint16_t address, uint8_t value) { cpu->DmaWrite(address, value); }

Board::Ba Machine::BusAvailable() const {
  if (!cpu->baLow) return Ba::High;
  if (vic->baLowCycle != cycleCounter) {
    return vic->lateBaCycle + 1 == cycleCounter ? Ba::FallSeenLate : Ba::Low;
  }
  return vic->lateBaCycle == cycleCounter ? Ba::FellLate : Ba::Fell;
}

void Machine::SetDmaLine(bool low) { cpu->dmaActive = low; }

void Machine::SetExpansionIrq(bool active) { cpu->SetExpansionIrq(active); }

void Machine::OnExitPortWrite(uint8_t value) {
  if (value == 0 && --exitPortPasses > 0) return;
  exitCode = value;
  quitRequested = true;
}

}  // namespace kolvo
