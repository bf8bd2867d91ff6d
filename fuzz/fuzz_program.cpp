// Feeds program files through PlaceProgram, as the file browser and
// kolvo-run's autostart place them, then runs the machine from the load
// address: whatever the bytes do, the machine keeps to its memory.
//
// Input: the program file (load address, then the bytes).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cpu/main_cpu.h"
#include "frontend/program_file.h"
#include "machine/machine.h"
#include "settings/settings.h"

namespace {

kolvo::Machine* machine = nullptr;

void Fail(const char* what) {
  std::fprintf(stderr, "program placed wrongly: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  machine = new kolvo::Machine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> file(data, data + size);
  const bool atBasicStart = size > 2 && (data[size - 1] & 1);
  const kolvo::ProgramLoad load = kolvo::PlaceProgram(*machine, file, atBasicStart);
  if (!load.ok) {
    if (load.error.empty()) Fail("refused without a reason");
    return 0;
  }
  const size_t placed = load.end - load.start;
  if (load.start != (data[0] | data[1] << 8) || load.end > 0x10000 || placed + load.droppedBytes != size - 2) {
    Fail("bytes lost or counted twice");
  }
  for (size_t i = 0; i < placed; ++i) {
    const uint32_t address = load.start + static_cast<uint32_t>(i);
    // The end pointers are set after the bytes, as the KERNAL's LOAD sets
    // its own.
    if (address == 0xAE || address == 0xAF) continue;
    if (atBasicStart && (address == 0x2D || address == 0x2E)) continue;
    if (machine->ram[address] != data[2 + i]) Fail("bytes changed");
  }

  machine->cpu->pc = load.start;
  machine->RunCycles(5000);
  return 0;
}
