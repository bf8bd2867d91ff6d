// LOAD and VERIFY through the whole machine: the KERNAL's load loop runs
// as one trap step.
#include <gtest/gtest.h>

#include "cpu/main_cpu.h"
#include "drive_test_support.h"
#include "frontend/screen_text.h"
#include "roms/firmware.h"
#include "vic/vic.h"

namespace kolvo::test {
namespace {

// The link the second block of each file gets, and what LOAD then stores: the
// first two blocks, or only the first when the second claims no data.
struct BrokenFile {
  const char* name;
  int track;
  int sector;
  int blocksLoaded;
  const char* reply;
};
constexpr BrokenFile kBrokenFiles[] = {
    {"TRACK99", 99, 0, 2, "66, ILLEGAL TRACK OR SECTOR,99,00\r"},
    {"SECTOR250", 2, 250, 2, "66, ILLEGAL TRACK OR SECTOR,02,250\r"},
    {"LINK00", 0, 0, 1, "00, OK,00,00\r"},
};

class KernalLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CurrentSettings = Settings();
    // A 40-block machine-code file at $2000 holding a counting pattern.
    for (int i = 0; i < 40 * 254 - 2; ++i) program.push_back(static_cast<uint8_t>(i * 7));
    Bytes file = {0x00, 0x20};
    file.insert(file.end(), program.begin(), program.end());
    D64Builder disk;
    disk.Format("LOADS", "LD");
    disk.AddFile("DATA", D64Builder::kPrg, file);
    // Three-block files at $3000 whose chains break after their second block.
    Bytes brokenBytes = {0x00, 0x30};
    brokenBytes.resize(3 * 254 - 10, 0x5B);
    for (const BrokenFile& broken : kBrokenFiles) {
      const auto [track, sector] = disk.AddFile(broken.name, D64Builder::kPrg, brokenBytes);
      uint8_t* second = disk.Block(disk.Block(track, sector)[0], disk.Block(track, sector)[1]);
      second[0] = static_cast<uint8_t>(broken.track);
      second[1] = static_cast<uint8_t>(broken.sector);
    }
    disk.Save(folder.Path("loads.d64"));
    CurrentSettings.SetDrivePath(0, folder.Path("loads.d64"));

    RomImages roms;
    std::string error;
    ASSERT_TRUE(FindRomImages("", roms, error)) << error;
    machine = std::make_unique<Machine>();
    LoadRomImages(*machine, roms);
    machine->PrepareRun();
    machine->RunCycles(150 * VicChip::kCyclesPerFrame);
  }
  void TearDown() override { CurrentSettings = Settings(); }

  // Clears the screen first (PETSCII 147), so that only the answer to this
  // command can match.
  bool Type(const std::string& text, const std::string& expected, int frames) {
    machine->frontEnd->typeQueue.TypeString("\x93" + text);
    for (int frame = 0; frame < frames; ++frame) {
      machine->RunCycles(VicChip::kCyclesPerFrame);
      if (!machine->frontEnd->typeQueue.Empty()) continue;
      for (const std::string& line : ScreenText(*machine)) {
        if (line == expected) return true;
      }
    }
    for (const std::string& line : ScreenText(*machine)) ADD_FAILURE() << line;
    return false;
  }

  TempDir folder;
  Bytes program;
  std::unique_ptr<Machine> machine;
};

TEST_F(KernalLoadTest, LoadStoresTheWholeFileAndSetsTheEndAddress) {
  const uint64_t before = machine->totalCycles;
  ASSERT_TRUE(Type("LOAD\"DATA\",8,1\r", "READY.", 200));
  for (size_t i = 0; i < program.size(); ++i) ASSERT_EQ(machine->ram[0x2000 + i], program[i]) << i;
  // The KERNAL leaves the end address in $AE/$AF.
  EXPECT_EQ(machine->ram[0xAE] | machine->ram[0xAF] << 8, 0x2000 + static_cast<int>(program.size()));
  // Ten thousand bytes in well under a second of emulated time, typing included.
  EXPECT_LT(machine->totalCycles - before, Machine::kCyclesPerSecond / 2);
}

TEST_F(KernalLoadTest, VerifyComparesWithoutStoring) {
  ASSERT_TRUE(Type("LOAD\"DATA\",8,1\r", "READY.", 200));
  ASSERT_TRUE(Type("VERIFY\"DATA\",8,1\r", "OK", 200));
  machine->ram[0x2345] ^= 0xFF;
  ASSERT_TRUE(Type("VERIFY\"DATA\",8,1\r", "?VERIFY  ERROR", 200));
  EXPECT_EQ(machine->ram[0x2345], static_cast<uint8_t>(program[0x345] ^ 0xFF));  // nothing stored
}

// A chain that breaks off ends the LOAD after the last good byte, as a real
// drive ends the transfer, rather than leaving LOADING on the screen until
// RUN/STOP; the drive's error channel says why.
TEST_F(KernalLoadTest, ABrokenChainEndsTheLoadWithTheErrorInTheDrive) {
  const EmulatedDrive& drive = *machine->serialBus->drives[0];
  for (const BrokenFile& file : kBrokenFiles) {
    SCOPED_TRACE(file.name);
    std::fill(machine->ram.get() + 0x3000, machine->ram.get() + 0x3400, 0);
    ASSERT_TRUE(Type("LOAD\"" + std::string(file.name) + "\",8,1\r", "READY.", 200));
    const int loaded = file.blocksLoaded * 254 - 2;
    for (int i = 0; i < loaded; ++i) ASSERT_EQ(machine->ram[0x3000 + i], 0x5B) << i;
    EXPECT_EQ(machine->ram[0x3000 + loaded], 0);
    EXPECT_EQ(machine->ram[0xAE] | machine->ram[0xAF] << 8, 0x3000 + loaded);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(drive.errorBuffer), drive.errorLength), file.reply);
  }
}

}  // namespace
}  // namespace kolvo::test
