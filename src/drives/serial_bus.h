#pragma once

#include <cstdint>

namespace kolvo {

class FrontEnd;
struct Settings;

// Serial-bus status bytes, ORed by the KERNAL traps into its status cell.
enum SerialStatus : uint8_t {
  StatusOk = 0x00,
  StatusReadTimeout = 0x02,
  StatusTimeout = 0x03,
  StatusEndOfFile = 0x40,
  StatusNotPresent = 0x80,
};

// The IEC bus at the level of whole bytes, reached by the KERNAL traps.
// Stand-in: no drives, every device answers "not present".
class SerialBus {
 public:
  explicit SerialBus(FrontEnd& frontEnd);
  ~SerialBus();

  uint8_t SendCommand(uint8_t byte);
  uint8_t SendSecondary(uint8_t byte);
  uint8_t SendData(uint8_t byte, bool eoi);
  uint8_t ReceiveData(uint8_t& byte);
  void AssertAtn() {}
  void ReleaseAtn() {}
  void TurnAround() {}
  void ReleaseLines() {}

  void Reset();
  void ApplySettings(const Settings& next);
  void UpdateLeds();

  FrontEnd& frontEnd;
};

}  // namespace kolvo
