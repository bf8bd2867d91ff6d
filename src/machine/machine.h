#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "machine/board.h"
#include "machine/front_end.h"
#include "machine/tick_source.h"

namespace kolvo {

class MainCpu;
class VicChip;
class SidChip;
class Cia1;
class Cia2;
class SerialBus;
class RamExpansionUnit;
class DriveCpu;
class GcrSurface;
class CiaPins;
struct Settings;

// The emulated computer: owns the memories, every chip and the front end,
// and runs the emulation one clock cycle per loop pass.
class Machine final : public Board {
 public:
  static constexpr uint32_t kRamSize = 0x10000;
  static constexpr uint32_t kBasicRomSize = 0x2000;
  static constexpr uint32_t kKernalRomSize = 0x2000;
  static constexpr uint32_t kCharRomSize = 0x1000;
  static constexpr uint32_t kColorRamSize = 0x400;
  static constexpr uint32_t kDriveRamSize = 0x800;
  static constexpr uint32_t kDriveRomSize = 0x4000;
  static constexpr uint32_t kCyclesPerSecond = 985'248;

  using FrontEndFactory = std::function<std::unique_ptr<FrontEnd>(Machine&)>;

  // Without a factory the machine gets the silent base front end.
  explicit Machine(const FrontEndFactory& makeFrontEnd = nullptr);
  ~Machine() override;
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Prepares the chips and ROM patches, then loops until quitRequested.
  void Run();
  // The first half of Run: reset requests, saved KERNAL bytes, patches.
  void PrepareRun();
  void EmulationLoop();
  // Exactly `count` emulated cycles, ignoring pause and quit (tests, tools).
  void RunCycles(uint64_t count);

  void Reset() override;
  void ApplySettings(const Settings& next);
  void PatchRoms(bool fastReset, bool processorLevelDrive);
  void Pause();
  void Resume();
  // The RESTORE key: a pulse on the processor's NMI line (with RUN/STOP
  // held, the KERNAL's NMI routine restarts BASIC).
  void PressRestore();
  void OnFrameEnd(bool frameDrawn) override;
  uint8_t BusRead(uint16_t address) override;
  void BusWrite(uint16_t address, uint8_t value) override;
  uint8_t DmaRead(uint16_t address, bool ioHidden) override;
  void DmaWrite(uint16_t address, uint8_t value) override;
  Ba BusAvailable() const override;
  void SetDmaLine(bool low) override;
  void SetExpansionIrq(bool active) override;

  // The whole machine state to and from a file. Saving goes through a
  // temporary file, so a failed save leaves an older snapshot in place.
  // Loading checks the whole file first: a refused one leaves the machine
  // exactly as it was, with the reason in `problem` ("file ends inside
  // main RAM", ...).
  bool SaveSnapshot(const std::string& path);
  bool LoadSnapshot(const std::string& path, std::string& problem);

  // The memories, allocated at construction in this order.
  std::unique_ptr<uint8_t[]> ram;
  std::unique_ptr<uint8_t[]> basicRom;
  std::unique_ptr<uint8_t[]> kernalRom;
  std::unique_ptr<uint8_t[]> charRom;
  std::unique_ptr<uint8_t[]> colorRam;
  std::unique_ptr<uint8_t[]> driveRam;
  std::unique_ptr<uint8_t[]> driveRom;

  std::unique_ptr<FrontEnd> frontEnd;
  // What the CIAs' pins are wired to.
  std::unique_ptr<CiaPins> cia1Pins;
  std::unique_ptr<CiaPins> cia2Pins;
  std::unique_ptr<MainCpu> cpu;
  std::unique_ptr<VicChip> vic;
  std::unique_ptr<SidChip> sid;
  std::unique_ptr<Cia1> cia1;
  std::unique_ptr<Cia2> cia2;
  std::unique_ptr<SerialBus> serialBus;
  std::unique_ptr<RamExpansionUnit> reu;
  std::unique_ptr<DriveCpu> driveCpu;
  std::unique_ptr<GcrSurface> gcrSurface;
  // The drive's DOS ROM was loaded (the processor-level drive can run).
  bool driveRomLoaded = false;

  // Ends the loop at the start of the next pass. Every reason to stop sets
  // it: the exit menu, the platform closing, a run limit, the exit port.
  bool quitRequested = false;
  uint8_t savedKernalBytes[2] = {0, 0};
  // The start of the drive ROM's self test ($EAA7-$EAC7), unpatched.
  static constexpr int kDriveSelfTestSize = 33;
  uint8_t savedDriveBytes[kDriveSelfTestSize] = {};

  bool paused = false;
  bool fastForward = false;
  uint64_t nextFrameDeadline = 0;
  // Frames are paced against this clock; none runs unpaced.
  TickSource* pacingClock = nullptr;

  // Run control and counters for the headless runner and the tests.
  uint64_t totalCycles = 0;
  uint64_t frameCount = 0;
  uint64_t stopAtCycle = UINT64_MAX;
  uint64_t stopAtFrame = UINT64_MAX;
  // With the exit port on, the run ends at the first write to $D7FF that
  // is not 0, or else at the exitPortPasses-th.
  uint64_t exitPortPasses = 1;
  int exitCode = -1;
  void OnExitPortWrite(uint8_t value) override;

 private:
  void EmulateOneCycle();
  // `count` cycles, or fewer when asked to stop at a quit or a pause.
  void CycleLoop(uint64_t count, bool untilQuitOrPause);
  void OnLineEnd();
  void TypeQueuedCharacter();
  // One cycle of the chips for a snapshot: no interrupt delivery, no sound,
  // no cycle count.
  void CatchUpCycle();
  // Set while snapshot cycles run, so that no front-end step runs inside.
  bool suppressFrameEnd = false;

  // Counts emulated cycles towards the next 50 Hz tick of the TOD clocks.
  uint32_t todCycles = 0;
};

}  // namespace kolvo
