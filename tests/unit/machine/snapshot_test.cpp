#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cia/cia.h"
#include "cpu/main_cpu.h"
#include "frontend/screen_text.h"
#include "machine/machine.h"
#include "roms/firmware.h"
#include "settings/settings.h"
#include "vic/vic.h"

namespace kolvo {
namespace {

class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CurrentSettings = Settings();
    char pattern[] = "/tmp/kolvo-snapshot-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    path = directory + "/state.fss";
    std::string error;
    ASSERT_TRUE(FindRomImages("", roms, error)) << error;
  }
  void TearDown() override {
    std::system(("rm -rf " + directory).c_str());
    CurrentSettings = Settings();
  }

  std::unique_ptr<Machine> BootedMachine() {
    auto machine = std::make_unique<Machine>();
    LoadRomImages(*machine, roms);
    machine->PrepareRun();
    machine->RunCycles(150 * VicChip::kCyclesPerFrame);
    return machine;
  }
  std::vector<uint8_t> FileBytes() {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void WriteBytes(const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }

  RomImages roms;
  std::string directory;
  std::string path;
};

TEST_F(SnapshotTest, SizesWithAndWithoutTheDrivePart) {
  auto machine = BootedMachine();
  ASSERT_TRUE(machine->SaveSnapshot(path));
  const std::vector<uint8_t> bytes = FileBytes();
  EXPECT_EQ(bytes.size(), 66'796u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 14), "KolvoSnapshot\n");

  CurrentSettings.Emul1541Proc = true;
  ASSERT_TRUE(machine->SaveSnapshot(path));
  EXPECT_EQ(FileBytes().size(), 69'163u);
}

TEST_F(SnapshotTest, ARestoredMachineHasTheSavedStateAndRunsOn) {
  auto saved = BootedMachine();
  ASSERT_TRUE(saved->SaveSnapshot(path));
  const CpuState cpu = saved->cpu->GetState();
  const CiaState cia1 = saved->cia1->GetState();
  const CiaState cia2 = saved->cia2->GetState();
  const std::vector<uint8_t> ram(saved->ram.get(), saved->ram.get() + Machine::kRamSize);

  auto restored = std::make_unique<Machine>();
  LoadRomImages(*restored, roms);
  restored->PrepareRun();
  ASSERT_TRUE(restored->LoadSnapshot(path));
  const CpuState loaded = restored->cpu->GetState();
  EXPECT_EQ(std::memcmp(&loaded, &cpu, offsetof(CpuState, atInstructionBoundary)), 0);
  EXPECT_TRUE(loaded.atInstructionBoundary);
  EXPECT_EQ(restored->cia1->GetState(), cia1);
  EXPECT_EQ(restored->cia2->GetState(), cia2);
  EXPECT_EQ(std::vector<uint8_t>(restored->ram.get(), restored->ram.get() + Machine::kRamSize), ram);

  // It goes on as a C64: typing reaches BASIC.
  restored->frontEnd->typeQueue.TypeString("PRINT 6*7\r");
  restored->RunCycles(60 * VicChip::kCyclesPerFrame);
  bool answered = false;
  for (const std::string& line : ScreenText(*restored)) answered = answered || line == " 42";
  EXPECT_TRUE(answered);
}

TEST_F(SnapshotTest, SavingInsideAnInstructionRecordsTheCatchUpCycles) {
  auto machine = BootedMachine();
  while (machine->cpu->AtInstructionBoundary()) machine->RunCycles(1);
  ASSERT_TRUE(machine->SaveSnapshot(path));
  EXPECT_TRUE(machine->cpu->AtInstructionBoundary());
  const std::vector<uint8_t> bytes = FileBytes();
  EXPECT_GT(bytes.back(), 0);  // the processor delay, last byte without the drive part
}

TEST_F(SnapshotTest, ABadHeaderLeavesTheMachineUntouched) {
  auto machine = BootedMachine();
  ASSERT_TRUE(machine->SaveSnapshot(path));
  const std::vector<uint8_t> good = FileBytes();
  const std::vector<uint8_t> ramBefore(machine->ram.get(), machine->ram.get() + Machine::kRamSize);

  std::vector<uint8_t> wrongMagic = good;
  wrongMagic[0] = 'k';
  std::vector<uint8_t> noLineFeed(good.begin(), good.begin() + 13);
  std::vector<uint8_t> version1 = good;
  version1[14] = 1;
  for (const auto& bytes : {wrongMagic, noLineFeed, version1}) {
    std::memset(machine->ram.get() + 0x4000, 0x5A, 16);
    const std::vector<uint8_t> ram(machine->ram.get(), machine->ram.get() + Machine::kRamSize);
    WriteBytes(bytes);
    EXPECT_FALSE(machine->LoadSnapshot(path));
    EXPECT_EQ(std::vector<uint8_t>(machine->ram.get(), machine->ram.get() + Machine::kRamSize), ram);
    EXPECT_FALSE(machine->cpu->resetRequest);
  }
  EXPECT_FALSE(machine->LoadSnapshot(directory + "/missing.fss"));
}

TEST_F(SnapshotTest, AFileCutInsideRamAppliesTheChipsAndResets) {
  auto machine = BootedMachine();
  // The video chip is not reset, so its part shows that it was applied.
  machine->vic->WriteRegister(0x20, 0x02);
  ASSERT_TRUE(machine->SaveSnapshot(path));
  std::vector<uint8_t> bytes = FileBytes();
  bytes.resize(16 + 120 + 29 + 26 + 26 + 1000);
  WriteBytes(bytes);

  auto other = BootedMachine();
  other->vic->WriteRegister(0x20, 0x05);
  other->ram[0x0400] = 0x77;
  EXPECT_FALSE(other->LoadSnapshot(path));
  EXPECT_EQ(other->vic->PeekRegister(0x20) & 0x0F, 0x02);
  EXPECT_EQ(other->ram[0x0400], 0x77);  // RAM was not complete: not applied
  EXPECT_TRUE(other->cpu->resetRequest);
}

TEST_F(SnapshotTest, ASnapshotWithoutTheDriveSwitchesTheProcessorLevelDriveOff) {
  auto machine = BootedMachine();
  ASSERT_TRUE(machine->SaveSnapshot(path));
  CurrentSettings.Emul1541Proc = true;
  ASSERT_TRUE(machine->LoadSnapshot(path));
  EXPECT_FALSE(CurrentSettings.Emul1541Proc);
  EXPECT_EQ(machine->kernalRom[0xED40 - 0xE000], 0xF2);  // the traps are back
}

TEST_F(SnapshotTest, AFailedSaveKeepsTheOldFile) {
  auto machine = BootedMachine();
  ASSERT_TRUE(machine->SaveSnapshot(path));
  const std::vector<uint8_t> before = FileBytes();
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0700), 0);
  machine->ram[0x1000] ^= 0xFF;
  EXPECT_FALSE(machine->SaveSnapshot(path));
  EXPECT_EQ(FileBytes(), before);
}

}  // namespace
}  // namespace kolvo
