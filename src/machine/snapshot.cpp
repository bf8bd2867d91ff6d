// The snapshot file: the whole machine state, written and read between two
// cycles of the loop.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cia/cia.h"
#include "cpu/main_cpu.h"
#include "drive1541/drive_cpu.h"
#include "drive1541/gcr_surface.h"
#include "machine/machine.h"
#include "settings/settings.h"
#include "sid/sid_chip.h"
#include "vic/vic.h"

namespace kolvo {

namespace {

constexpr char kMagic[] = "KolvoSnapshot";  // followed by a line feed
constexpr uint8_t kVersion = 0;
constexpr size_t kCiaStateSize = 26;
constexpr size_t kCpuStateSize = 18;
constexpr size_t kSidStateSize = 29;
constexpr size_t kDriveCpuStateSize = 50;
constexpr size_t kGcrSurfaceStateSize = 12;

// Little-endian byte records.
class Writer {
 public:
  void Byte(uint8_t value) { bytes.push_back(value); }
  void Word(uint16_t value) {
    Byte(static_cast<uint8_t>(value));
    Byte(static_cast<uint8_t>(value >> 8));
  }
  void Bytes(const uint8_t* data, size_t length) { bytes.insert(bytes.end(), data, data + length); }
  void Zeros(size_t length) { bytes.insert(bytes.end(), length, 0); }
  std::vector<uint8_t> bytes;
};

class Reader {
 public:
  explicit Reader(const uint8_t* data) : at(data) {}
  uint8_t Byte() { return *at++; }
  uint16_t Word() {
    const uint16_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
  }
  const uint8_t* at;
};

void WriteCia(Writer& out, const CiaState& state) {
  out.Byte(state.pra);
  out.Byte(state.ddra);
  out.Byte(state.prb);
  out.Byte(state.ddrb);
  out.Word(state.timerA);
  out.Word(state.timerB);
  out.Bytes(state.tod, 4);
  out.Byte(state.sdr);
  out.Byte(state.icr);
  out.Byte(state.cra);
  out.Byte(state.crb);
  out.Word(state.latchA);
  out.Word(state.latchB);
  out.Bytes(state.alarm, 4);
  out.Byte(state.interruptMask);
  out.Byte(0);
}

CiaState ReadCia(Reader in) {
  CiaState state;
  state.pra = in.Byte();
  state.ddra = in.Byte();
  state.prb = in.Byte();
  state.ddrb = in.Byte();
  state.timerA = in.Word();
  state.timerB = in.Word();
  for (uint8_t& value : state.tod) value = in.Byte();
  state.sdr = in.Byte();
  state.icr = in.Byte();
  state.cra = in.Byte();
  state.crb = in.Byte();
  state.latchA = in.Word();
  state.latchB = in.Word();
  for (uint8_t& value : state.alarm) value = in.Byte();
  state.interruptMask = in.Byte();
  return state;
}

void WriteCpu(Writer& out, const CpuState& state) {
  out.Byte(state.a);
  out.Byte(state.x);
  out.Byte(state.y);
  out.Byte(state.p);
  out.Byte(state.portDirection);
  out.Byte(state.portData);
  out.Word(state.pc);
  out.Word(state.stackAddress);
  out.Byte(state.irqFromVic);
  out.Byte(state.irqFromCia);
  out.Byte(state.nmiRequest);
  out.Byte(state.resetRequest);
  out.Byte(state.nmiLineActive);
  out.Byte(state.idToggle);
  out.Byte(state.atInstructionBoundary);
  out.Byte(0);
}

CpuState ReadCpu(Reader in) {
  CpuState state;
  state.a = in.Byte();
  state.x = in.Byte();
  state.y = in.Byte();
  state.p = in.Byte();
  state.portDirection = in.Byte();
  state.portData = in.Byte();
  state.pc = in.Word();
  state.stackAddress = in.Word();
  state.irqFromVic = in.Byte() != 0;
  state.irqFromCia = in.Byte() != 0;
  state.nmiRequest = in.Byte() != 0;
  state.resetRequest = in.Byte() != 0;
  state.nmiLineActive = in.Byte() != 0;
  state.idToggle = in.Byte();
  state.atInstructionBoundary = in.Byte() != 0;
  return state;
}

void WriteVia(Writer& out, const ViaRegisters& via) {
  out.Byte(via.pra);
  out.Byte(via.ddra);
  out.Byte(via.prb);
  out.Byte(via.ddrb);
  out.Word(via.t1Counter);
  out.Word(via.t1Latch);
  out.Word(via.t2Counter);
  out.Word(via.t2Latch);
  out.Byte(via.sr);
  out.Byte(via.acr);
  out.Byte(via.pcr);
  out.Byte(via.ifr);
  out.Byte(via.ier);
}

ViaRegisters ReadVia(Reader& in) {
  ViaRegisters via;
  via.pra = in.Byte();
  via.ddra = in.Byte();
  via.prb = in.Byte();
  via.ddrb = in.Byte();
  via.t1Counter = in.Word();
  via.t1Latch = in.Word();
  via.t2Counter = in.Word();
  via.t2Latch = in.Word();
  via.sr = in.Byte();
  via.acr = in.Byte();
  via.pcr = in.Byte();
  via.ifr = in.Byte();
  via.ier = in.Byte();
  return via;
}

// VIA 2's port registers are padded to the word boundary of its timers.
void WriteDriveCpu(Writer& out, const DriveCpuState& state) {
  out.Byte(state.a);
  out.Byte(state.x);
  out.Byte(state.y);
  out.Byte(state.p);
  out.Word(state.pc);
  out.Word(state.stackAddress);
  for (bool request : state.irqRequest) out.Byte(request);
  out.Byte(state.resetRequest);
  out.Byte(state.atInstructionBoundary);
  out.Byte(state.idle);
  WriteVia(out, state.via1);
  Writer via2;
  WriteVia(via2, state.via2);
  out.Bytes(via2.bytes.data(), 4);
  out.Byte(0);
  out.Bytes(via2.bytes.data() + 4, via2.bytes.size() - 4);
  out.Byte(0);
}

DriveCpuState ReadDriveCpu(Reader in) {
  DriveCpuState state;
  state.a = in.Byte();
  state.x = in.Byte();
  state.y = in.Byte();
  state.p = in.Byte();
  state.pc = in.Word();
  state.stackAddress = in.Word();
  for (bool& request : state.irqRequest) request = in.Byte() != 0;
  state.resetRequest = in.Byte() != 0;
  state.atInstructionBoundary = in.Byte() != 0;
  state.idle = in.Byte() != 0;
  state.via1 = ReadVia(in);
  uint8_t via2[17];
  for (int i = 0; i < 4; ++i) via2[i] = in.Byte();
  in.Byte();
  for (int i = 4; i < 17; ++i) via2[i] = in.Byte();
  Reader via2Reader(via2);
  state.via2 = ReadVia(via2Reader);
  return state;
}

void WriteGcrSurface(Writer& out, const GcrSurfaceState& state) {
  const uint32_t halfTrack = static_cast<uint32_t>(state.halfTrack);
  const uint32_t headOffset = static_cast<uint32_t>(state.headOffset);
  out.Word(static_cast<uint16_t>(halfTrack));
  out.Word(static_cast<uint16_t>(halfTrack >> 16));
  out.Word(static_cast<uint16_t>(headOffset));
  out.Word(static_cast<uint16_t>(headOffset >> 16));
  out.Byte(state.writeProtected);
  out.Byte(state.diskChanged);
  out.Zeros(2);
}

GcrSurfaceState ReadGcrSurface(Reader in) {
  GcrSurfaceState state;
  const uint32_t halfTrack = in.Word();
  state.halfTrack = static_cast<int32_t>(halfTrack | static_cast<uint32_t>(in.Word()) << 16);
  const uint32_t headOffset = in.Word();
  state.headOffset = static_cast<int32_t>(headOffset | static_cast<uint32_t>(in.Word()) << 16);
  state.writeProtected = in.Byte() != 0;
  state.diskChanged = in.Byte() != 0;
  return state;
}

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

  uint8_t vicBytes[VicState::kSize];
  vic->GetState().Encode(vicBytes);
  out.Bytes(vicBytes, sizeof vicBytes);
  const SidState sidState = sid->GetState();
  static_assert(sizeof(SidState) == kSidStateSize);
  out.Bytes(reinterpret_cast<const uint8_t*>(&sidState), kSidStateSize);
  WriteCia(out, cia1->GetState());
  WriteCia(out, cia2->GetState());

  // The processor is saved at an instruction boundary; the chips saved above
  // ran on for the cycles counted here.
  int delay = 0;
  while (!cpu->AtInstructionBoundary() && delay < 255) {
    CatchUpCycle();
    ++delay;
  }
  out.Bytes(ram.get(), kRamSize);
  out.Bytes(colorRam.get(), kColorRamSize);
  WriteCpu(out, cpu->GetState());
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
    WriteDriveCpu(out, driveCpu->GetState());
    out.Byte(static_cast<uint8_t>(driveDelay));
    WriteGcrSurface(out, gcrSurface->GetState());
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
  if (const uint8_t* part = file.Take(VicState::kSize)) {
    VicState state;
    state.Decode(*reinterpret_cast<const uint8_t(*)[VicState::kSize]>(part));
    vic->SetState(state);  // out-of-range values are clamped there
  } else {
    complete = false;
  }
  if (const uint8_t* part = file.Take(kSidStateSize)) {
    SidState state;
    std::memcpy(&state, part, kSidStateSize);
    sid->SetState(state);
  } else {
    complete = false;
  }
  if (const uint8_t* part = file.Take(kCiaStateSize)) {
    cia1->SetState(ReadCia(Reader(part)));
  } else {
    complete = false;
  }
  if (const uint8_t* part = file.Take(kCiaStateSize)) {
    cia2->SetState(ReadCia(Reader(part)));
  } else {
    complete = false;
  }
  const uint8_t* memory = file.Take(kRamSize + kColorRamSize + kCpuStateSize);
  if (memory != nullptr) {
    std::memcpy(ram.get(), memory, kRamSize);
    for (uint32_t i = 0; i < kColorRamSize; ++i) colorRam[i] = memory[kRamSize + i] & 0x0F;
    cpu->SetState(ReadCpu(Reader(memory + kRamSize + kColorRamSize)));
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
    const uint8_t* driveMemory = drivePath ? file.Take(kDriveRamSize + kDriveCpuStateSize) : nullptr;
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
      driveCpu->SetState(ReadDriveCpu(Reader(driveMemory + kDriveRamSize)));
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
      const uint8_t* head = file.Take(kGcrSurfaceStateSize);
      if (head == nullptr || !gcrSurface->SetState(ReadGcrSurface(Reader(head)))) complete = false;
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
