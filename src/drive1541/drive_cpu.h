#pragma once

#include <cstdint>

namespace kolvo {

class Cia2;

// The 1541's processor with its two VIAs. Stand-in until the processor-level
// drive lands: it sleeps, holds its bus lines released and answers nothing.
class DriveCpu {
 public:
  void EmulateCycle() {}
  void StepViaTimers() {}
  void RequestReset() { idle = false; }
  // The C64 changed its ATN output.
  void OnAtnChanged() {}

  Cia2* cia2 = nullptr;
  // The drive's serial outputs as seen on the bus: bit 7 DATA, bit 6 CLK.
  uint8_t driveBusLines = 0xC0;
  bool idle = true;
};

}  // namespace kolvo
