// The patches the machine writes into its ROM copies: the fast reset, the
// serial-bus traps of the DOS-level drives and the 1541 DOS traps.
#include <cstring>

#include "cpu/kernal_traps.h"
#include "machine/machine.h"

namespace kolvo {

namespace {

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
  Poke(dos, 0xC000, 0xEAE4, {0xEA, 0xEA});
  Poke(dos, 0xC000, 0xEAE8, {0xEA, 0xEA});
  Poke(dos, 0xC000, 0xEC9B, {0xF2, 0x00});                    // idle loop
  Poke(dos, 0xC000, 0xF594, {0x20, 0xF2, 0xF5, 0xF2, 0x01});  // write sector
  Poke(dos, 0xC000, 0xFB0C, {0xF2, 0x02});                    // format track
}

}  // namespace kolvo
