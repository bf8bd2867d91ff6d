// The snapshot file: the whole machine state, written and read between two
// cycles of the loop.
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

// The file in memory, read in parts; a part is complete or missing.
class SnapshotFile {
 public:
  explicit SnapshotFile(std::vector<uint8_t> data) : bytes(std::move(data)) {}
  const uint8_t* Take(size_t length) {
    if (bytes.size() - position < length) return nullptr;
    const uint8_t* part = bytes.data() + position;
    position += length;
    return part;
  }

 private:
  std::vector<uint8_t> bytes;
  size_t position = 0;
};

bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  uint8_t chunk[8192];
  size_t count;
  // A snapshot is under 70 KB; anything much larger is not one.
  while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0 && bytes.size() < (1u << 20)) {
    bytes.insert(bytes.end(), chunk, chunk + count);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return !failed;
}

}  // namespace

void Machine::CatchUpCycle() {
  vic->EmulateCycle();
  cia1->EmulateCycle();
  cia2->EmulateCycle();
  cpu->EmulateCycle();
  if (CurrentSettings.Emul1541Proc) driveCpu->ClockInPlace();
}

bool Machine::SaveSnapshot(const std::string& path) {
  // No front-end step runs inside the catch-up cycles.
  const bool frameEndWasSuppressed = suppressFrameEnd;
  suppressFrameEnd = true;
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

bool Machine::LoadSnapshot(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, bytes)) return false;
  SnapshotFile file(std::move(bytes));

  // The header: nothing in the machine changes until it is known good.
  const uint8_t* magic = file.Take(sizeof kMagic - 1);
  if (magic == nullptr || std::memcmp(magic, kMagic, sizeof kMagic - 1) != 0) return false;
  for (;;) {
    const uint8_t* byte = file.Take(1);
    if (byte == nullptr) return false;
    if (*byte == '\n') break;
  }
  const uint8_t* version = file.Take(1);
  if (version == nullptr || *version != kVersion) return false;
  const uint8_t* flags = file.Take(1);
  if (flags == nullptr) return false;

  bool complete = true;
  // Each chip checks the values of its record (out-of-range ones are
  // clamped there).
  if (const uint8_t* part = file.Take(VicState::kSize)) {
    vic->SetState(DecodeState<VicState>(part));
  } else {
    complete = false;
  }
  if (const uint8_t* part = file.Take(SidState::kSize)) {
    sid->SetState(DecodeState<SidState>(part));
  } else {
    complete = false;
  }
  if (const uint8_t* part = file.Take(CiaState::kSize)) {
    cia1->SetState(DecodeState<CiaState>(part));
  } else {
    complete = false;
  }
  if (const uint8_t* part = file.Take(CiaState::kSize)) {
    cia2->SetState(DecodeState<CiaState>(part));
  } else {
    complete = false;
  }
  const uint8_t* memory = file.Take(kRamSize + kColorRamSize + CpuState::kSize);
  if (memory != nullptr) {
    std::memcpy(ram.get(), memory, kRamSize);
    for (uint32_t i = 0; i < kColorRamSize; ++i) colorRam[i] = memory[kRamSize + i] & 0x0F;
    cpu->SetState(DecodeState<CpuState>(memory + kRamSize + kColorRamSize));
  } else {
    complete = false;
  }

  suppressFrameEnd = true;
  if (const uint8_t* delay = file.Take(1)) {
    for (int i = 0; i < *delay; ++i) {
      vic->EmulateCycle();
      cia1->EmulateCycle();
      cia2->EmulateCycle();
    }
  } else {
    complete = false;
  }

  if (*flags & 1) {
    const uint8_t* drivePath = file.Take(Settings::kPathSize);
    const uint8_t* driveMemory = drivePath ? file.Take(kDriveRamSize + DriveCpuState::kSize) : nullptr;
    if (drivePath != nullptr) {
      Settings next = CurrentSettings;
      std::memcpy(next.DrivePath8, drivePath, Settings::kPathSize);
      next.DrivePath8[Settings::kPathSize - 1] = '\0';
      next.Emul1541Proc = true;
      ApplySettings(next);
      CurrentSettings = next;
    }
    if (driveMemory != nullptr) {
      std::memcpy(driveRam.get(), driveMemory, kDriveRamSize);
      driveCpu->SetState(DecodeState<DriveCpuState>(driveMemory + kDriveRamSize));
      if (const uint8_t* delay = file.Take(1)) {
        for (int i = 0; i < *delay; ++i) {
          vic->EmulateCycle();
          cia1->EmulateCycle();
          cia2->EmulateCycle();
          cpu->EmulateCycle();
        }
      } else {
        complete = false;
      }
      // A head off the disk's recorded bytes is set back to the start of
      // its track, and the file is refused.
      const uint8_t* head = file.Take(GcrSurfaceState::kSize);
      if (head == nullptr || !gcrSurface->SetState(DecodeState<GcrSurfaceState>(head))) complete = false;
    } else {
      complete = false;
    }
  } else if (CurrentSettings.Emul1541Proc) {
    Settings next = CurrentSettings;
    next.Emul1541Proc = false;
    ApplySettings(next);
    CurrentSettings = next;
  }
  suppressFrameEnd = false;

  if (!complete) {
    Reset();
    return false;
  }
  return true;
}

}  // namespace kolvo
