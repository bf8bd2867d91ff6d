// Feeds damaged snapshot files through Machine::LoadSnapshot, then runs the
// machine on whatever it accepted: every value a record brings must be
// clamped before a chip uses it.
//
// Input: a snapshot file. One that does not begin with the signature gets
// the signature line and version put before it, so that most inputs reach
// the chip records.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/machine.h"
#include "scratch_file.h"
#include "settings/settings.h"

namespace {

constexpr char kHeader[] = "KolvoSnapshot\n";  // then the version byte, 0
std::string snapshotPath;
kolvo::Machine* machine = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  snapshotPath = fuzz::ScratchPath("snapshot");
  machine = new kolvo::Machine();
  for (uint32_t i = 0; i < kolvo::Machine::kDriveRomSize; ++i) machine->driveRom[i] = static_cast<uint8_t>(i * 3);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The header's terminating NUL stands for the version byte.
  const auto* head = reinterpret_cast<const uint8_t*>(kHeader);
  const bool hasHeader = size >= sizeof kHeader - 1 && std::memcmp(data, kHeader, sizeof kHeader - 1) == 0;
  if (!fuzz::WriteScratch(snapshotPath, head, hasHeader ? 0 : sizeof kHeader, data, size)) return 0;

  // Each input starts from the same settings; a snapshot may switch the
  // processor-level drive on and name drive 8's image.
  if (kolvo::CurrentSettings.Emul1541Proc || kolvo::CurrentSettings.DrivePath8[0] != '\0') {
    kolvo::CurrentSettings = kolvo::Settings();
    machine->ApplySettings(kolvo::CurrentSettings);
  }
  std::string problem;
  machine->LoadSnapshot(snapshotPath, problem);
  // Loaded or refused, the machine runs on.
  machine->RunCycles(2000);
  std::remove(snapshotPath.c_str());
  return 0;
}
