#include "drives/serial_bus.h"

namespace kolvo {

SerialBus::SerialBus(FrontEnd& owner) : frontEnd(owner) {}
SerialBus::~SerialBus() = default;

uint8_t SerialBus::SendCommand(uint8_t byte) {
  const uint8_t kind = byte & 0xF0;
  if (kind == 0x20 || kind == 0x40) return StatusNotPresent;
  if (kind == 0x30 || kind == 0x50) return StatusOk;
  return StatusTimeout;
}

uint8_t SerialBus::SendSecondary(uint8_t) { return StatusTimeout; }
uint8_t SerialBus::SendData(uint8_t, bool) { return StatusTimeout; }

uint8_t SerialBus::ReceiveData(uint8_t& byte) {
  byte = 0;
  return StatusTimeout;
}

void SerialBus::Reset() {}
void SerialBus::ApplySettings(const Settings&) {}
void SerialBus::UpdateLeds() {}

}  // namespace kolvo
