#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cia/cia.h"
#include "cpu/main_cpu.h"
#include "drive1541/drive_cpu.h"
#include "drive1541/gcr_surface.h"
#include "machine/machine.h"
#include "roms/firmware.h"
#include "settings/settings.h"

namespace kolvo {
namespace {

constexpr int kBlocks = 16;
constexpr uint16_t kLoadAddress = 0x0801;

long Offset(int track, int sector) { return (GcrSurface::FirstSector(track) + sector) * 256L; }

// A disk with one program "P" of 16 blocks on tracks 1 and 2, loaded at
// $0801 and starting with an empty BASIC program so that BASIC leaves it as
// it is.
std::vector<uint8_t> ProgramFile() {
  std::vector<uint8_t> file(kBlocks * 254);
  file[0] = kLoadAddress & 0xFF;
  file[1] = kLoadAddress >> 8;
  for (size_t i = 4; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 13 + (i >> 8));
  return file;
}

std::vector<uint8_t> DiskWith(const std::vector<uint8_t>& file) {
  std::vector<uint8_t> image(GcrSurface::ImageBytes(35), 0);
  uint8_t* bam = &image[Offset(18, 0)];
  bam[0] = 18;
  bam[1] = 1;
  bam[2] = 0x41;
  for (int track = 1; track <= 35; ++track) {
    const int sectors = GcrSurface::SectorsPerTrack(track);
    uint8_t* entry = bam + 4 * track;
    entry[0] = static_cast<uint8_t>(sectors);
    for (int sector = 0; sector < sectors; ++sector) entry[1 + sector / 8] |= static_cast<uint8_t>(1 << (sector % 8));
  }
  std::memset(bam + 0x90, 0xA0, 0x1B);
  std::memcpy(bam + 0x90, "SNAP", 4);
  std::memcpy(bam + 0xA2, "SN", 2);
  std::memcpy(bam + 0xA5, "2A", 2);
  // Blocks 0, 2, 4, ... of tracks 1 and 2, as a drive spreads them.
  std::vector<std::pair<int, int>> blocks;
  for (int track = 1; static_cast<int>(blocks.size()) < kBlocks; ++track) {
    for (int sector = 0; sector < 21 && static_cast<int>(blocks.size()) < kBlocks; sector += 2) {
      blocks.emplace_back(track, sector);
    }
  }
  for (int i = 0; i < kBlocks; ++i) {
    const auto [track, sector] = blocks[i];
    bam[4 * track] = static_cast<uint8_t>(bam[4 * track] - 1);
    bam[4 * track + 1 + sector / 8] &= static_cast<uint8_t>(~(1 << (sector % 8)));
    uint8_t* block = &image[Offset(track, sector)];
    std::memcpy(block + 2, &file[i * 254], 254);
    if (i + 1 < kBlocks) {
      block[0] = static_cast<uint8_t>(blocks[i + 1].first);
      block[1] = static_cast<uint8_t>(blocks[i + 1].second);
    } else {
      block[0] = 0;
      block[1] = 255;
    }
  }
  uint8_t* directory = &image[Offset(18, 1)];
  directory[1] = 0xFF;
  directory[2] = 0x82;
  directory[3] = static_cast<uint8_t>(blocks[0].first);
  directory[4] = static_cast<uint8_t>(blocks[0].second);
  std::memset(directory + 5, 0xA0, 16);
  directory[5] = 'P';
  directory[30] = kBlocks;
  return image;
}

std::vector<uint8_t> Le32(int value) {
  const auto bits = static_cast<uint32_t>(value);
  return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
          static_cast<uint8_t>(bits >> 24)};
}

class DriveSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kolvo-drive-snapshot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    disk = directory + "/disk.d64";
    snapshot = directory + "/state.fss";
    const std::vector<uint8_t> image = DiskWith(file);
    std::ofstream(disk, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                static_cast<std::streamsize>(image.size()));
    std::string error;
    ASSERT_TRUE(FindRomImages("", roms, error)) << error;
    CurrentSettings = Settings();
    CurrentSettings.Emul1541Proc = true;
    CurrentSettings.SetDrivePath(0, disk);
  }
  void TearDown() override {
    std::system(("rm -rf " + directory).c_str());
    CurrentSettings = Settings();
  }

  std::unique_ptr<Machine> NewMachine() {
    auto machine = std::make_unique<Machine>();
    LoadRomImages(*machine, roms);
    machine->PrepareRun();
    return machine;
  }
  // Boots, types LOAD"P",8 and runs into the middle of the load.
  std::unique_ptr<Machine> MachineLoading() {
    auto machine = NewMachine();
    machine->RunCycles(Machine::kCyclesPerSecond);
    machine->frontEnd->typeQueue.TypeString("LOAD\"P\",8\r");
    // Until the load is two blocks in.
    const auto pointer = [&] { return machine->ram[0xAE] | machine->ram[0xAF] << 8; };
    for (int step = 0; step < 400 && pointer() < kLoadAddress + 2 * 254; ++step) {
      machine->RunCycles(Machine::kCyclesPerSecond / 20);
    }
    return machine;
  }
  // Both machines type LOAD"P",8 and run through the load, `second` moved
  // on by `advance`, in uneven slices so that the looks fall at every phase
  // of a loop; they must agree at every look and at the end.
  void ExpectTheSameLoad(Machine& first, Machine& second,
                         const std::function<void(Machine&, uint64_t)>& advance) {
    for (Machine* machine : {&first, &second}) {
      machine->RunCycles(Machine::kCyclesPerSecond);
      machine->frontEnd->typeQueue.TypeString("LOAD\"P\",8\r");
    }
    const uint16_t end = static_cast<uint16_t>(kLoadAddress + file.size() - 2);
    for (int look = 0; look < 6000 && (second.ram[0x2D] | second.ram[0x2E] << 8) != end; ++look) {
      const uint64_t slice = 997 + static_cast<uint64_t>(look % 7) * 1013;
      first.RunCycles(slice);
      advance(second, slice);
      ASSERT_EQ(first.driveCpu->GetState(), second.driveCpu->GetState()) << "look " << look;
      ASSERT_EQ(first.cpu->GetState(), second.cpu->GetState()) << "look " << look;
      ASSERT_EQ(first.cpu->step, second.cpu->step) << "look " << look;
      ASSERT_EQ(first.cpu->irqFirstCycle, second.cpu->irqFirstCycle) << "look " << look;
      ASSERT_EQ(first.cia2->PeekRegister(0), second.cia2->PeekRegister(0)) << "look " << look;
      ASSERT_EQ(first.gcrSurface->GetState(), second.gcrSurface->GetState()) << "look " << look;
    }
    EXPECT_EQ((second.ram[0x2D] | second.ram[0x2E] << 8), end);
    EXPECT_EQ(std::memcmp(first.ram.get(), second.ram.get(), Machine::kRamSize), 0);
    EXPECT_EQ(std::memcmp(first.driveRam.get(), second.driveRam.get(), Machine::kDriveRamSize), 0);
  }
  // Runs until BASIC holds the whole program; true when it arrived intact.
  bool LoadsToTheEnd(Machine& machine) {
    const uint16_t end = static_cast<uint16_t>(kLoadAddress + file.size() - 2);
    for (int second = 0; second < 60 && (machine.ram[0x2D] | machine.ram[0x2E] << 8) != end; ++second) {
      machine.RunCycles(Machine::kCyclesPerSecond);
    }
    return (machine.ram[0x2D] | machine.ram[0x2E] << 8) == end &&
           std::memcmp(machine.ram.get() + kLoadAddress, file.data() + 2, file.size() - 2) == 0;
  }
  std::vector<uint8_t> SnapshotBytes() {
    std::ifstream in(snapshot, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void WriteSnapshot(const std::vector<uint8_t>& bytes) {
    std::ofstream(snapshot, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
  }

  const std::vector<uint8_t> file = ProgramFile();
  RomImages roms;
  std::string directory;
  std::string disk;
  std::string snapshot;
};

TEST_F(DriveSnapshotTest, ASnapshotTakenInTheMiddleOfALoadContinuesItToTheEnd) {
  auto saved = MachineLoading();
  const uint16_t pointer = static_cast<uint16_t>(saved->ram[0xAE] | saved->ram[0xAF] << 8);
  ASSERT_GT(pointer, kLoadAddress + 254) << "the load is under way";
  ASSERT_LT(pointer, kLoadAddress + file.size() - 256) << "and not yet done";
  ASSERT_TRUE(saved->SaveSnapshot(snapshot));
  EXPECT_EQ(SnapshotBytes().size(), 69'163u);

  // Another machine, switched on with the DOS-level drives, takes it up.
  CurrentSettings.Emul1541Proc = false;
  auto restored = NewMachine();
  restored->RunCycles(Machine::kCyclesPerSecond / 2);
  std::string problem;
  ASSERT_TRUE(restored->LoadSnapshot(snapshot, problem)) << problem;
  EXPECT_TRUE(CurrentSettings.Emul1541Proc);
  EXPECT_EQ(restored->driveCpu->GetState().pc, saved->driveCpu->GetState().pc);
  EXPECT_EQ(restored->gcrSurface->GetState(), saved->gcrSurface->GetState());
  EXPECT_TRUE(LoadsToTheEnd(*restored));
  EXPECT_TRUE(LoadsToTheEnd(*saved));
}

// The drive's processor is not stepped through the rounds of a loop that
// changes nothing; a load must come out the same to the cycle as with every
// cycle stepped, looked at often (each look settles the skipped rounds).
TEST_F(DriveSnapshotTest, SkippedLoopRoundsChangeNoCycleOfALoad) {
  auto skipping = NewMachine();
  auto stepping = NewMachine();
  stepping->driveCpu->skipSpinning = false;
  ExpectTheSameLoad(*skipping, *stepping, [](Machine& machine, uint64_t cycles) { machine.RunCycles(cycles); });
}

// The drive runs behind the C64 in stretches; brought up to it after every
// cycle (each RunCycles ends level) it must do the same to the cycle.
TEST_F(DriveSnapshotTest, ADriveRunningBehindChangesNoCycleOfALoad) {
  auto behind = NewMachine();
  auto level = NewMachine();
  ExpectTheSameLoad(*behind, *level, [](Machine& machine, uint64_t cycles) {
    for (uint64_t cycle = 0; cycle < cycles; ++cycle) machine.RunCycles(1);
  });
}

TEST_F(DriveSnapshotTest, MalformedDriveRecordsAreRefused) {
  auto machine = MachineLoading();
  ASSERT_TRUE(machine->SaveSnapshot(snapshot));
  const std::vector<uint8_t> good = SnapshotBytes();
  const size_t head = good.size() - 12;  // the disk head's record ends the file
  // The first byte of a track the head is not on.
  const int otherTrackStart = machine->gcrSurface->HalfTrack() / 2 == 1 ? GcrSurface::kTrackSize : 0;

  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"half-track beyond the stop", head, {200, 0, 0, 0}},
      {"negative half-track", head, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"head off the buffer", head + 4, {0x00, 0x00, 0x00, 0x10}},
      {"head on another track", head + 4, Le32(otherTrackStart)},
  };
  for (const Case& test : cases) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(&bytes[test.offset], test.bytes.data(), test.bytes.size());
    WriteSnapshot(bytes);
    auto other = NewMachine();
    other->RunCycles(Machine::kCyclesPerSecond / 10);
    const GcrSurfaceState surface = other->gcrSurface->GetState();
    const DriveCpuState drive = other->driveCpu->GetState();
    const std::vector<uint8_t> ram(other->ram.get(), other->ram.get() + Machine::kRamSize);
    std::string problem;
    EXPECT_FALSE(other->LoadSnapshot(snapshot, problem)) << test.what;
    EXPECT_NE(problem.find("disk head"), std::string::npos) << test.what << ": " << problem;
    // Refused before anything was taken from it.
    EXPECT_EQ(other->gcrSurface->GetState(), surface) << test.what;
    EXPECT_EQ(other->driveCpu->GetState(), drive) << test.what;
    EXPECT_EQ(std::memcmp(other->ram.get(), ram.data(), ram.size()), 0) << test.what;
    other->RunCycles(Machine::kCyclesPerSecond / 10);  // and it runs on
  }

  // A machine without the drive's firmware cannot run the drive it saved.
  WriteSnapshot(good);
  RomImages withoutDrive = roms;
  withoutDrive.drive.clear();
  CurrentSettings.Emul1541Proc = false;
  auto bare = std::make_unique<Machine>();
  LoadRomImages(*bare, withoutDrive);
  bare->PrepareRun();
  bare->RunCycles(Machine::kCyclesPerSecond / 10);
  std::string firmware;
  EXPECT_FALSE(bare->LoadSnapshot(snapshot, firmware));
  EXPECT_NE(firmware.find("1541.rom"), std::string::npos) << firmware;
  EXPECT_FALSE(CurrentSettings.Emul1541Proc);
  bare->RunCycles(Machine::kCyclesPerSecond / 10);

  // A file cut inside the drive's part.
  WriteSnapshot(std::vector<uint8_t>(good.begin(), good.end() - 20));
  auto other = NewMachine();
  std::string problem;
  EXPECT_FALSE(other->LoadSnapshot(snapshot, problem));
  EXPECT_FALSE(problem.empty());
  other->RunCycles(Machine::kCyclesPerSecond / 10);  // and it runs on
}

}  // namespace
}  // namespace kolvo
