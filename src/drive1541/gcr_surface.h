#pragma once

#include <cstdint>

namespace kolvo {

struct Settings;

// The GCR-encoded disk under the 1541's head. Stand-in until the
// processor-level drive lands.
class GcrSurface {
 public:
  explicit GcrSurface(uint8_t* ram) : driveRam(ram) {}
  void ApplySettings(const Settings&) {}

 private:
  [[maybe_unused]] uint8_t* driveRam;
};

}  // namespace kolvo
