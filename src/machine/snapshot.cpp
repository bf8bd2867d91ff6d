// The snapshot file: the whole machine state, written and read between two
// cycles of the loop.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cia/cia.h"
#include "cpu/main_cpu.h"
#include "drive1541/drive_cpu.h"
#include "drive1541/drive_state.h"
#include "drive1541/gcr_surface.h"
#include "machine/machine.h"
#include "machine/memory_map.h"
#include "machine/state_record.h"
#include "settings/settings.h"
#include "sid/sid_chip.h"
#include "vic/vic.h"
#include "vic/vic_cycle.h"

namespace kolvo {

namespace {

constexpr char kMagic[] = "KolvoSnapshot";  // followed by a line feed
constexpr uint8_t kVersion = 0;

class Writer {
 public:
  void Byte(uint8_t value) { bytes.push_back(value); }
  void Bytes(const uint8_t* data, size_t length) { bytes.insert(bytes.end(), data, data + length); }
  template <class Record>
  void State(const Record& record) {
    uint8_t encoded[Record::kSize];
    EncodeState(record, encoded);
    Bytes(encoded, sizeof encoded);
  }
  std::vector<uint8_t> bytes;
};

// A snapshot is under 70 KB; anything much larger is not one.
constexpr size_t kLargestFile = 1u << 20;

// The file in memory, taken part by part; a part that is not all there
// names itself as the problem.
class SnapshotFile {
 public:
  explicit SnapshotFile(const std::vector<uint8_t>& data) : bytes(data) {}
  const uint8_t* Take(size_t length, const char* part, std::string& problem) {
    if (bytes.size() - position < length) {
      problem = std::string("file ends inside ") + part;
      return nullptr;
    }
    const uint8_t* taken = bytes.data() + position;
    position += length;
    return taken;
  }
  template <class Record>
  bool TakeState(Record& record, const char* part, std::string& problem) {
    const uint8_t* taken = Take(Record::kSize, part, problem);
    if (taken != nullptr) record = DecodeState<Record>(taken);
    return taken != nullptr;
  }
  size_t Left() const { return bytes.size() - position; }

 private:
  const std::vector<uint8_t>& bytes;
  size_t position = 0;
};

// Every part of a file, found and checked before the machine is touched.
struct SnapshotParts {
  VicState vic;
  SidState sid;
  CiaState cia1;
  CiaState cia2;
  const uint8_t* ram = nullptr;
  const uint8_t* colorRam = nullptr;
  CpuState cpu;
  uint8_t delay = 0;
  bool drivePart = false;
  const uint8_t* drivePath = nullptr;
  const uint8_t* driveRam = nullptr;
  DriveCpuState driveCpu;
  uint8_t driveDelay = 0;
  GcrSurfaceState disk;
};

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& problem) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    problem = std::string("cannot be read: ") + std::strerror(errno);
    return false;
  }
  uint8_t chunk[8192];
  size_t count;
  while (bytes.size() <= kLargestFile && (count = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
  const int error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  if (error != 0) {
    problem = std::string("cannot be read: ") + std::strerror(error);
    return false;
  }
  if (bytes.size() > kLargestFile) {
    problem = "too large for a snapshot";
    return false;
  }
  return true;
}

// The layout is fixed by the flags, so a part cut short, bytes past the
// end or a value no chip can take make the whole file unusable. Bits beyond
// a register's width are not faults: the chips mask them as they would on
// a write.
bool ParseSnapshot(const std::vector<uint8_t>& bytes, SnapshotParts& parts, std::string& problem) {
  SnapshotFile file(bytes);
  const uint8_t* magic = file.Take(sizeof kMagic - 1, "the header", problem);
  if (magic == nullptr || std::memcmp(magic, kMagic, sizeof kMagic - 1) != 0) {
    problem = "not a snapshot (wrong header)";
    return false;
  }
  for (;;) {
    const uint8_t* byte = file.Take(1, "the header", problem);
    if (byte == nullptr) return false;
    if (*byte == '\n') break;
  }
  const uint8_t* version = file.Take(1, "the header", problem);
  if (version == nullptr) return false;
  if (*version != kVersion) {
    problem = "version " + std::to_string(*version) + " is not supported";
    return false;
  }
  const uint8_t* flags = file.Take(1, "the header", problem);
  if (flags == nullptr) return false;
  parts.drivePart = (*flags & 1) != 0;

  if (!file.TakeState(parts.vic, "the video chip's state", problem) ||
      !file.TakeState(parts.sid, "the sound chip's state", problem) ||
      !file.TakeState(parts.cia1, "CIA 1's state", problem) || !file.TakeState(parts.cia2, "CIA 2's state", problem)) {
    return false;
  }
  parts.ram = file.Take(Machine::kRamSize, "main RAM", problem);
  if (parts.ram == nullptr) return false;
  parts.colorRam = file.Take(Machine::kColorRamSize, "colour RAM", problem);
  if (parts.colorRam == nullptr || !file.TakeState(parts.cpu, "the processor's state", problem)) return false;
  const uint8_t* delay = file.Take(1, "the processor's catch-up count", problem);
  if (delay == nullptr) return false;
  parts.delay = *delay;

  if (parts.drivePart) {
    parts.drivePath = file.Take(Settings::kPathSize, "the drive's disk path", problem);
    if (parts.drivePath == nullptr) return false;
    parts.driveRam = file.Take(Machine::kDriveRamSize, "drive RAM", problem);
    if (parts.driveRam == nullptr || !file.TakeState(parts.driveCpu, "the drive processor's state", problem)) {
      return false;
    }
    const uint8_t* driveDelay = file.Take(1, "the drive's catch-up count", problem);
    if (driveDelay == nullptr) return false;
    parts.driveDelay = *driveDelay;
    if (!file.TakeState(parts.disk, "the disk head's state", problem)) return false;
  }
  if (file.Left() > 0) {
    problem = std::to_string(file.Left()) + (file.Left() == 1 ? " byte" : " bytes") + " after the end of the snapshot";
    return false;
  }

  if (const char* unusable = VicChip::StateProblem(parts.vic)) {
    problem = unusable;
    return false;
  }
  if (parts.drivePart) {
    if (const char* unusable = GcrSurface::StateProblem(parts.disk)) {
      problem = unusable;
      return false;
    }
  }
  return true;
}

}  // namespace

void Machine::CatchUpCycle() {
  vic->EmulateCycle();
  cia1->EmulateCycle();
  cia2->EmulateCycle();
  if (cpu->dmaActive) reu->DmaCycle();
  cpu->EmulateCycle();
  if (CurrentSettings.Emul1541Proc) driveCpu->ClockInPlace();
}

bool Machine::SaveSnapshot(const std::string& path) {
  driveCpu->RunUntil(cycleCounter);
  // No front-end step runs inside the catch-up cycles.
  const bool frameEndWasSuppressed = suppressFrameEnd;
  suppressFrameEnd = true;
  // The expansion unit's state is not kept: its transfer ends first, so
  // that memory and the processor are saved between two transfers.
  reu->FinishTransfer();
  Writer out;
  out.Bytes(reinterpret_cast<const uint8_t*>(kMagic), sizeof kMagic - 1);
  out.Byte('\n');
  out.Byte(kVersion);
  out.Byte(CurrentSettings.Emul1541Proc ? 1 : 0);

  out.State(vic->GetState());
  out.State(sid->GetState());
  out.State(cia1->GetState());
  out.State(cia2->GetState());

  // The processor is saved at an instruction boundary; the chips saved above
  // ran on for the cycles counted here.
  int delay = 0;
  while (!cpu->AtInstructionBoundary() && delay < 255) {
    CatchUpCycle();
    ++delay;
  }
  out.Bytes(ram.get(), kRamSize);
  out.Bytes(colorRam.get(), kColorRamSize);
  out.State(cpu->GetState());
  out.Byte(static_cast<uint8_t>(delay));

  if (CurrentSettings.Emul1541Proc) {
    uint8_t path8[Settings::kPathSize] = {};
    std::memcpy(path8, CurrentSettings.DrivePath8, Settings::kPathSize - 1);
    out.Bytes(path8, sizeof path8);
    // The drive processor is saved asleep or at an instruction boundary;
    // the C64 saved above ran on for the cycles counted here.
    driveCpu->Settle();
    int driveDelay = 0;
    while (!driveCpu->idle && !driveCpu->AtInstructionBoundary() && driveDelay < 255) {
      CatchUpCycle();
      ++driveDelay;
    }
    out.Bytes(driveRam.get(), kDriveRamSize);
    out.State(driveCpu->GetState());
    out.Byte(static_cast<uint8_t>(driveDelay));
    out.State(gcrSurface->GetState());
  }
  suppressFrameEnd = frameEndWasSuppressed;

  // Written beside the old file and renamed over it: a failed write never
  // destroys a snapshot that was there.
  const std::string temporary = path + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(out.bytes.data(), 1, out.bytes.size(), file) == out.bytes.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool Machine::LoadSnapshot(const std::string& path, std::string& problem) {
  problem.clear();
  std::vector<uint8_t> bytes;
  SnapshotParts parts;
  // Nothing in the machine changes until the whole file is known good.
  if (!ReadFile(path, bytes, problem) || !ParseSnapshot(bytes, parts, problem)) return false;
  // Without its DOS the drive would run through a zeroed ROM.
  if (parts.drivePart && !driveRomLoaded) {
    problem = "taken with TRUE DRIVE EMULATION, which needs the 1541's firmware (1541.rom), not found";
    return false;
  }

  driveCpu->RunUntil(cycleCounter);
  // A transfer of the expansion unit under way would go on over the memory
  // loaded now.
  reu->CancelTransfer();
  vic->SetState(parts.vic);
  sid->SetState(parts.sid);
  cia1->SetState(parts.cia1);
  cia2->SetState(parts.cia2);
  std::memcpy(ram.get(), parts.ram, kRamSize);
  for (uint32_t i = 0; i < kColorRamSize; ++i) colorRam[i] = parts.colorRam[i] & 0x0F;
  cpu->SetState(parts.cpu);

  suppressFrameEnd = true;
  for (int i = 0; i < parts.delay; ++i) {
    vic->EmulateCycle();
    cia1->EmulateCycle();
    cia2->EmulateCycle();
  }

  if (parts.drivePart) {
    Settings next = CurrentSettings;
    std::memcpy(next.DrivePath8, parts.drivePath, Settings::kPathSize);
    next.DrivePath8[Settings::kPathSize - 1] = '\0';
    next.Emul1541Proc = true;
    ApplySettings(next);
    CurrentSettings = next;
    std::memcpy(driveRam.get(), parts.driveRam, kDriveRamSize);
    driveCpu->SetState(parts.driveCpu);
    for (int i = 0; i < parts.driveDelay; ++i) {
      vic->EmulateCycle();
      cia1->EmulateCycle();
      cia2->EmulateCycle();
      cpu->EmulateCycle();
    }
    gcrSurface->SetState(parts.disk);
  } else if (CurrentSettings.Emul1541Proc) {
    Settings next = CurrentSettings;
    next.Emul1541Proc = false;
    ApplySettings(next);
    CurrentSettings = next;
  }
  suppressFrameEnd = false;
  return true;
}

}  // namespace kolvo
