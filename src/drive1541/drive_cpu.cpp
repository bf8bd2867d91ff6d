#include "drive1541/drive_cpu.h"

namespace kolvo {

DriveCpu::DriveCpu(Machine&, GcrSurface&, FrontEnd&, uint8_t*, const uint8_t*) {}

}  // namespace kolvo
