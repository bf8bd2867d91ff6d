// Stand-in until the video chip lands: counts cycles, lines and frames.
#include "vic/vic.h"

#include "machine/machine.h"

namespace kolvo {

// Steps a beam position of cycle and raster line, reports the end of each frame to the machine and
// lets the processor read back only the line; the remaining calls do nothing.
VicChip::VicChip(Machine& owner, FrontEnd& front, MainCpu& processor, const uint8_t* ramBytes,
                 const uint8_t* chars, const uint8_t* colors)
    : machine(owner), frontEnd(front), cpu(processor), ram(ramBytes), charRom(chars), colorRam(colors) {}

bool VicChip::EmulateCycle() {
  if (cycle == 2 && rasterLine == 311) {
    rasterLine = 0;
    machine.OnFrameEnd(true);
  } else if (cycle == 1 && rasterLine != 311) {
    ++rasterLine;
  }
  if (cycle == kCyclesPerLine) {
    cycle = 1;
    return true;
  }
  ++cycle;
  return false;
}

uint8_t VicChip::ReadRegister(int reg) {
  if (reg == 0x11) return static_cast<uint8_t>((rasterLine & 0x100) >> 1);
  if (reg == 0x12) return static_cast<uint8_t>(rasterLine);
  return 0xFF;
}

void VicChip::WriteRegister(int, uint8_t) {}
void VicChip::ChangeBank(int) {}
void VicChip::LatchLightPen() {}
VicState VicChip::GetState() const { return {}; }
void VicChip::SetState(const VicState&) {}

}  // namespace kolvo
