// The patches the machine writes into its ROM copies: the fast reset, the
// serial-bus traps of the DOS-level drives and the 1541 DOS traps.
#include <cstring>

#include "cpu/kernal_traps.h"
#include "machine/machine.h"

namespace kolvo {

namespace {

// The drive's reset tests its RAM and sums its ROM, about a second; the C64
// with a fast reset is ready in a seventh of that, and a drive still testing
// misses the C64's first ATN. The fast reset leaves the drive's RAM cleared
// as the tests do, in 12,000 cycles:
//   $EAA7  LDA #0 / TAY / STA $0000,Y ... STA $0700,Y / INY / BNE / JMP $EB22
constexpr uint16_t kDriveSelfTest = 0xEAA7;
constexpr uint8_t kDriveFastSelfTest[] = {
    0xA9, 0x00, 0xA8, 0x99, 0x00, 0x00, 0x99, 0x00, 0x01, 0x99, 0x00, 0x02, 0x99, 0x00, 0x03, 0x99, 0x00,
    0x04, 0x99, 0x00, 0x05, 0x99, 0x00, 0x06, 0x99, 0x00, 0x07, 0xC8, 0xD0, 0xE5, 0x4C, 0x22, 0xEB};
static_assert(sizeof kDriveFastSelfTest == Machine::kDriveSelfTestSize);

void Poke(uint8_t* image, uint16_t base, uint16_t address, std::initializer_list<uint8_t> bytes) {
  std::memcpy(image + (address - base), bytes.begin(), bytes.size());
}

}  // namespace

void Machine::PatchRoms(bool fastReset, bool processorLevelDrive) {
  uint8_t* kernal = kernalRom.get();
  // The RAM test of the reset routine is skipped by leaving its loop at once.
  if (fastReset) {
    Poke(kernal, 0xE000, 0xFD84, {0xA0, 0x00});
  } else {
    Poke(kernal, 0xE000, 0xFD84, {savedKernalBytes[0], savedKernalBytes[1]});
  }

  for (const KernalTrapPatch& patch : kKernalTrapPatches) {
    if (processorLevelDrive) {
      Poke(kernal, 0xE000, patch.address, {patch.original[0], patch.original[1]});
    } else {
      Poke(kernal, 0xE000, patch.address, {kTrapOpcode, static_cast<uint8_t>(patch.trap)});
    }
  }

  uint8_t* dos = driveRom.get();
  if (fastReset) {
    std::memcpy(dos + (kDriveSelfTest - 0xC000), kDriveFastSelfTest, sizeof kDriveFastSelfTest);
  } else {
    std::memcpy(dos + (kDriveSelfTest - 0xC000), savedDriveBytes, sizeof savedDriveBytes);
  }
  Poke(dos, 0xC000, 0xEAE4, {0xEA, 0xEA});
  Poke(dos, 0xC000, 0xEAE8, {0xEA, 0xEA});
  Poke(dos, 0xC000, 0xEC9B, {0xF2, 0x00});                    // idle loop
  Poke(dos, 0xC000, 0xF594, {0x20, 0xF2, 0xF5, 0xF2, 0x01});  // write sector
  Poke(dos, 0xC000, 0xFB0C, {0xF2, 0x02});                    // format track
}

}  // namespace kolvo
