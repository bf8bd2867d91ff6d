/*
 * Saves booted machines to a temporary file, loads them back and checks both the restored state
 * and how bad files are refused. A load must either take the whole snapshot or leave the running
 * machine and the settings alone, so the tests compare memory and chip states before and after.
 * CurrentSettings.Emul1541Proc decides whether a save includes the drive part, and a load may
 * change it. That setting is global, so the fixture resets it around each test.
 */
#include <sys/stat.h>

#include <algorithm>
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
#include "sid/sid_chip.h"
#include "vic/vic.h"

namespace kolvo {
namespace {

// Gives each test its own directory and a set of ROM images. The ROMs must be found on the host,
// or SetUp fails and the test body does not run.
class SnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CurrentSettings = Settings();
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a pointer to a literal.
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

  // The ROMs must be loaded before PrepareRun, which patches them. The 150 frames give BASIC time
  // to reach its prompt, which the tests that type commands depend on.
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
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // Opening it also truncates, so a short test file keeps no tail of a longer one.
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
  // The sum is 16 header bytes, 120 for the video chip, 29 for the sound chip, 26 for each CIA,
  // 65,536 of RAM, 1,024 of colour RAM, 18 for the processor and 1 catch-up byte.
  EXPECT_EQ(bytes.size(), 66'796u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 14), "KolvoSnapshot\n");

  CurrentSettings.Emul1541Proc = true;
  ASSERT_TRUE(machine->SaveSnapshot(path));
  // The drive part adds 2,367 bytes: 256 for the disk path, 2,048 of RAM, 50 for the drive
  // processor, 1 catch-up byte and 12 for the disk head.
  EXPECT_EQ(FileBytes().size(), 69'163u);
}

TEST_F(SnapshotTest, ARestoredMachineHasTheSavedStateAndRunsOn) {
  auto saved = BootedMachine();
  ASSERT_TRUE(saved->SaveSnapshot(path));
  // The states are taken after the save, because saving may run the machine on to the end of an
  // instruction.
  const CpuState cpu = saved->cpu->GetState();
  const CiaState cia1 = saved->cia1->GetState();
  const CiaState cia2 = saved->cia2->GetState();
  const std::vector<uint8_t> ram(saved->ram.get(), saved->ram.get() + Machine::kRamSize);

  auto restored = std::make_unique<Machine>();
  // The file holds no ROM contents, so the new machine needs its own images before it can run on.
  LoadRomImages(*restored, roms);
  restored->PrepareRun();
  std::string problem;
  ASSERT_TRUE(restored->LoadSnapshot(path, problem));
  const CpuState loaded = restored->cpu->GetState();
  // Compares only the fields placed before atInstructionBoundary; that flag is checked separately
  // on the next line.
  EXPECT_EQ(std::memcmp(&loaded, &cpu, offsetof(CpuState, atInstructionBoundary)), 0);
  EXPECT_TRUE(loaded.atInstructionBoundary);
  EXPECT_EQ(restored->cia1->GetState(), cia1);
  EXPECT_EQ(restored->cia2->GetState(), cia2);
  EXPECT_EQ(std::vector<uint8_t>(restored->ram.get(), restored->ram.get() + Machine::kRamSize), ram);

  // It goes on as a C64: typing reaches BASIC.
  restored->frontEnd->typeQueue.TypeString("PRINT 6*7\r");
  // At most one character is typed per frame end, so the ten characters need at least ten frames,
  // and the rest leave BASIC time to answer. It prints a space before a positive number, hence "
  // 42".
  restored->RunCycles(60 * VicChip::kCyclesPerFrame);
  bool answered = false;
  for (const std::string& line : ScreenText(*restored)) answered = answered || line == " 42";
  EXPECT_TRUE(answered);
}

TEST_F(SnapshotTest, SavingInsideAnInstructionRecordsTheCatchUpCycles) {
  // The loop steps to a cycle inside an instruction. Saving then has to finish that instruction,
  // which leaves the machine at a boundary and a nonzero count in the file.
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
  // Thirteen bytes hold the name but stop just before its line feed. The version number is the
  // byte after that, at offset 14.
  std::vector<uint8_t> noLineFeed(good.begin(), good.begin() + 13);
  std::vector<uint8_t> version1 = good;
  version1[14] = 1;
  std::string problem;
  for (const auto& bytes : {wrongMagic, noLineFeed, version1}) {
    // Makes RAM differ from the saved image. Otherwise a load that wrongly copied RAM before
    // refusing the file could go unnoticed.
    std::memset(machine->ram.get() + 0x4000, 0x5A, 16);
    const std::vector<uint8_t> ram(machine->ram.get(), machine->ram.get() + Machine::kRamSize);
    WriteBytes(bytes);
    EXPECT_FALSE(machine->LoadSnapshot(path, problem));
    EXPECT_EQ(std::vector<uint8_t>(machine->ram.get(), machine->ram.get() + Machine::kRamSize), ram);
    EXPECT_FALSE(machine->cpu->resetRequest);
  }
  EXPECT_FALSE(machine->LoadSnapshot(directory + "/missing.fss", problem));
  EXPECT_EQ(problem, "cannot be read: No such file or directory");
}

template <class Record>
std::vector<uint8_t> RecordBytes(const Record& record) {
  // Comparing the encoded bytes avoids comparing structs directly, whose padding has no defined
  // contents.
  std::vector<uint8_t> bytes(Record::kSize);
  EncodeState(record, bytes.data());
  return bytes;
}

// Everything a damaged file could change, taken before and after.
struct MachineView {
  explicit MachineView(Machine& machine)
      : ram(machine.ram.get(), machine.ram.get() + Machine::kRamSize),
        colorRam(machine.colorRam.get(), machine.colorRam.get() + Machine::kColorRamSize),
        driveRam(machine.driveRam.get(), machine.driveRam.get() + Machine::kDriveRamSize),
        chips{RecordBytes(machine.cpu->GetState()), RecordBytes(machine.vic->GetState()),
              RecordBytes(machine.sid->GetState()), RecordBytes(machine.cia1->GetState()),
              RecordBytes(machine.cia2->GetState())},
        processorLevelDrive(CurrentSettings.Emul1541Proc),
        drivePath(CurrentSettings.DrivePath8) {}
  // Compares member by member, including all five chip records and the two settings.
  bool operator==(const MachineView&) const = default;

  std::vector<uint8_t> ram, colorRam, driveRam;
  std::vector<uint8_t> chips[5];
  bool processorLevelDrive;
  std::string drivePath;
};

// A snapshot that cannot be loaded whole is refused, with its reason, and the
// running machine goes on as if nothing had been chosen: its BASIC program
// is still there.
TEST_F(SnapshotTest, ADamagedFileLeavesTheRunningMachineAsItWas) {
  auto source = BootedMachine();
  ASSERT_TRUE(source->SaveSnapshot(path));
  const std::vector<uint8_t> plain = FileBytes();
  CurrentSettings.Emul1541Proc = true;
  ASSERT_TRUE(source->SaveSnapshot(path));
  const std::vector<uint8_t> withDrive = FileBytes();
  // Back to defaults, with the processor-level drive off, so a refused load of the drive file that
  // still switched it on would show in MachineView.
  CurrentSettings = Settings();

  // These offsets follow the file order: the chips end at 217, RAM at 65,753 and the C64 part at
  // 66,796. A cut at kChips - 30 = 187 therefore falls in CIA 1, which occupies 165 to 190.
  constexpr size_t kChips = 16 + 120 + 29 + 26 + 26;
  constexpr size_t kRamEnd = kChips + Machine::kRamSize;
  constexpr size_t kC64End = kRamEnd + Machine::kColorRamSize + CpuState::kSize + 1;
  const auto cut = [](const std::vector<uint8_t>& bytes, size_t size) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
  };
  // Overwrites bytes in place, so the length stays the same. The vector is passed by value, which
  // leaves the good file untouched for the other cases; the new bytes must fit before its end.
  const auto changed = [](std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> with) {
    std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    return bytes;
  };
  std::vector<uint8_t> longer = plain;
  longer.push_back(0);
  // Most cases cut the file inside one part after another. The rest keep the length right but
  // break a value, or leave bytes over: clearing the drive flag at offset 15 makes the whole drive
  // part surplus, 2,367 bytes. The values 0 and 41 lie just outside their ranges.
  const struct {
    std::vector<uint8_t> bytes;
    const char* problem;
  } cases[] = {
      {cut(plain, 10), "not a snapshot (wrong header)"},
      {cut(plain, 15), "file ends inside the header"},
      {cut(plain, 16 + 60), "file ends inside the video chip's state"},
      {cut(plain, 16 + 120 + 28), "file ends inside the sound chip's state"},
      {cut(plain, kChips - 30), "file ends inside CIA 1's state"},
      {cut(plain, kChips - 1), "file ends inside CIA 2's state"},
      {cut(plain, 1000), "file ends inside main RAM"},
      {cut(plain, kRamEnd + 10), "file ends inside colour RAM"},
      {cut(plain, kC64End - 5), "file ends inside the processor's state"},
      {cut(plain, kC64End - 1), "file ends inside the processor's catch-up count"},
      {cut(withDrive, kC64End + 100), "file ends inside the drive's disk path"},
      {cut(withDrive, kC64End + 256 + 2000), "file ends inside drive RAM"},
      {cut(withDrive, kC64End + 256 + 2048 + 49), "file ends inside the drive processor's state"},
      {cut(withDrive, withDrive.size() - 13), "file ends inside the drive's catch-up count"},
      {cut(withDrive, withDrive.size() - 1), "file ends inside the disk head's state"},
      {changed(plain, 14, {3}), "version 3 is not supported"},
      {longer, "1 byte after the end of the snapshot"},
      {changed(withDrive, 15, {0}), "2367 bytes after the end of the snapshot"},
      {changed(plain, 16 + 104, {0}), "the video chip's cycle lies outside 1-63"},
      {changed(plain, 16 + 112, {41}), "the video chip's matrix line index lies beyond 40"},
  };

  auto machine = BootedMachine();
  machine->frontEnd->typeQueue.TypeString("10 PRINT \"KEPT\"\r");
  machine->RunCycles(30 * VicChip::kCyclesPerFrame);
  // One view serves all cases, since no cycles run inside the loop and a refused load must change
  // nothing.
  const MachineView before(*machine);
  for (const auto& [bytes, reason] : cases) {
    WriteBytes(bytes);
    std::string problem;
    EXPECT_FALSE(machine->LoadSnapshot(path, problem)) << reason;
    EXPECT_EQ(problem, reason);
    EXPECT_TRUE(MachineView(*machine) == before) << reason;
    EXPECT_FALSE(machine->cpu->resetRequest) << reason;
  }
  machine->frontEnd->typeQueue.TypeString("RUN\r");
  machine->RunCycles(30 * VicChip::kCyclesPerFrame);
  bool kept = false;
  // The listing line on the screen also contains KEPT, but only the program's output equals it
  // exactly.
  for (const std::string& line : ScreenText(*machine)) kept = kept || line == "KEPT";
  EXPECT_TRUE(kept);

  // The undamaged files still load.
  for (const auto& bytes : {plain, withDrive}) {
    WriteBytes(bytes);
    // A successful load must clear the earlier message, so the string starts with some text in it.
    std::string problem = "stale";
    EXPECT_TRUE(machine->LoadSnapshot(path, problem));
    EXPECT_EQ(problem, "");
  }
}

TEST_F(SnapshotTest, ASnapshotWithoutTheDriveSwitchesTheProcessorLevelDriveOff) {
  auto machine = BootedMachine();
  ASSERT_TRUE(machine->SaveSnapshot(path));
  // The setting is switched on after the save, so the file has no drive part while the settings
  // ask for the drive. The load must follow the file and patch the KERNAL again.
  CurrentSettings.Emul1541Proc = true;
  std::string problem;
  ASSERT_TRUE(machine->LoadSnapshot(path, problem));
  EXPECT_FALSE(CurrentSettings.Emul1541Proc);
  EXPECT_EQ(machine->kernalRom[0xED40 - 0xE000], 0xF2);  // the traps are back
}

TEST_F(SnapshotTest, AFailedSaveKeepsTheOldFile) {
  auto machine = BootedMachine();
  ASSERT_TRUE(machine->SaveSnapshot(path));
  const std::vector<uint8_t> before = FileBytes();
  // A directory with the temporary file's name stands in the way, so the save cannot create that
  // file.
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0700), 0);
  // Changes the machine so that a new snapshot would differ from the old one; with identical
  // contents an overwritten file would look kept.
  machine->ram[0x1000] ^= 0xFF;
  EXPECT_FALSE(machine->SaveSnapshot(path));
  EXPECT_EQ(FileBytes(), before);
}

}  // namespace
}  // namespace kolvo
