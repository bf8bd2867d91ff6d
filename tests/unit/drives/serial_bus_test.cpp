#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "drive_test_support.h"

namespace kolvo::test {
namespace {

class SerialBusTest : public DriveBusTest {
 protected:
  std::string BlankImage(const std::string& name) {
    D64Builder builder;
    builder.Format("BLANK", "01");
    const std::string path = dir->Path(name);
    builder.Save(path);
    return path;
  }
};

// The example listing: a disk named TEST with ID AB and one closed 12-block
// PRG named GAME, read with exactly the calls the KERNAL's LOAD"$",8 makes.
TEST_F(SerialBusTest, DirectoryLoadIsTheExampleProgramByteForByte) {
  D64Builder builder;
  builder.Format("TEST", "AB");
  builder.AddFile("GAME", D64Builder::kPrg, Bytes(12 * 254, 0x11));
  builder.Save(dir->Path("disk.d64"));
  // The LED is reported only while all four slots hold a drive.
  Mount(dir->Path("disk.d64"), BlankImage("b.d64"), BlankImage("c.d64"), BlankImage("d.d64"));
  FrontEnd& frontEnd = *machine->frontEnd;

  EXPECT_EQ(bus->SendCommand(0x28), StatusOk);
  EXPECT_EQ(bus->SendSecondary(0xF0), StatusOk);
  EXPECT_EQ(bus->SendData('$', true), StatusOk);
  EXPECT_EQ(frontEnd.leds[0], LedOn);
  EXPECT_EQ(bus->SendCommand(0x3F), StatusOk);
  EXPECT_EQ(bus->SendCommand(0x48), StatusOk);
  EXPECT_EQ(bus->SendSecondary(0x60), StatusOk);
  Bytes listing;
  uint8_t status = StatusOk;
  while (status == StatusOk && listing.size() < 10000) {
    uint8_t byte = 0;
    status = bus->ReceiveData(byte);
    listing.push_back(byte);
  }
  EXPECT_EQ(status, StatusEndOfFile);
  EXPECT_EQ(bus->SendCommand(0x5F), StatusOk);
  EXPECT_EQ(bus->SendCommand(0x28), StatusOk);
  EXPECT_EQ(bus->SendSecondary(0xE0), StatusOk);
  EXPECT_EQ(bus->SendCommand(0x3F), StatusOk);
  EXPECT_EQ(frontEnd.leds[0], LedOff);

  const std::string expected =
      "01 04 01 01 00 00 12 22 54 45 53 54 20 20 20 20 20 20 20 20 20 20 20 20 22 20 41 42 20 32 41 00 "
      "01 01 0C 00 20 20 22 47 41 4D 45 22 20 20 20 20 20 20 20 20 20 20 20 20 20 50 52 47 20 20 20 00 "
      "01 01 8C 02 42 4C 4F 43 4B 53 20 46 52 45 45 2E 20 20 20 20 20 20 20 20 20 20 20 20 20 00 00 00";
  EXPECT_EQ(Hex(listing), expected);
  // After the listing the channel is free again: a read has nothing.
  EXPECT_EQ(Drive().channels[0].mode, ChannelFree);
}

TEST_F(SerialBusTest, AddressingAnswersAsTheKernalExpects) {
  Mount(BlankImage("a.d64"));
  uint8_t byte = 0xAA;

  // Device 9 has no image.
  EXPECT_EQ(bus->SendCommand(0x29), StatusNotPresent);
  EXPECT_EQ(bus->SendSecondary(0xF0), StatusTimeout);
  EXPECT_EQ(bus->SendData('X', true), StatusTimeout);
  // Devices outside 8-11 and command bytes outside $2x-$5x.
  EXPECT_EQ(bus->SendCommand(0x27), StatusNotPresent);
  EXPECT_EQ(bus->SendCommand(0x4C), StatusNotPresent);
  EXPECT_EQ(bus->SendCommand(0x68), StatusTimeout);
  EXPECT_EQ(bus->SendCommand(0x3F), StatusOk);
  EXPECT_EQ(bus->SendCommand(0x5F), StatusOk);

  // TALK without a data secondary address gives nothing.
  EXPECT_EQ(bus->SendCommand(0x48), StatusOk);
  EXPECT_EQ(bus->ReceiveData(byte), StatusTimeout);
  EXPECT_EQ(byte, 0);
  // Every command byte clears the secondary address.
  EXPECT_EQ(bus->SendSecondary(0x6F), StatusOk);
  EXPECT_EQ(bus->SendCommand(0x48), StatusOk);
  EXPECT_EQ(bus->ReceiveData(byte), StatusTimeout);
  bus->SendCommand(0x5F);
  EXPECT_EQ(bus->ReceiveData(byte), StatusTimeout);

  // Data after UNLISTEN, and data on a secondary address that is neither
  // an open nor a data channel.
  EXPECT_EQ(bus->SendData('X', false), StatusTimeout);
  bus->SendCommand(0x28);
  EXPECT_EQ(bus->SendData('X', false), StatusTimeout);
  bus->SendCommand(0x3F);
}

TEST_F(SerialBusTest, NameCollectionOpensOnlyOnEoiAndKeepsTheFirst256Bytes) {
  Mount(BlankImage("a.d64"));
  // A name without EOI followed by UNLISTEN opens nothing.
  bus->SendCommand(0x28);
  bus->SendSecondary(0xF2);
  bus->SendData('#', false);
  bus->SendCommand(0x3F);
  EXPECT_EQ(Drive().channels[2].mode, ChannelFree);

  // A 300-byte M-W command on channel 15: only the first 256 bytes arrive,
  // so the write stops after 250 data bytes although it asks for 255.
  Bytes command = ToBytes("M-W");
  command.insert(command.end(), {0x00, 0x03, 0xFF});
  for (int i = 0; i < 294; ++i) command.push_back(static_cast<uint8_t>(0x40 + i % 50));
  std::memset(Drive().ram + 0x300, 0xEE, 256);
  OpenBytes(15, command);
  for (int i = 0; i < 250; ++i) ASSERT_EQ(Drive().ram[0x300 + i], 0x40 + i % 50) << i;
  for (int i = 250; i < 256; ++i) EXPECT_EQ(Drive().ram[0x300 + i], 0xEE) << i;
  EXPECT_EQ(bus->nameLength, 256);
}

TEST_F(SerialBusTest, CloseTurnsTheLightOffUnlessAnErrorIsPending) {
  Mount(BlankImage("a.d64"), BlankImage("b.d64"), BlankImage("c.d64"), BlankImage("d.d64"));
  FrontEnd& frontEnd = *machine->frontEnd;

  Open(2, "MISSING");
  EXPECT_EQ(frontEnd.leds[0], LedError);
  CloseChannel(2);
  EXPECT_EQ(frontEnd.leds[0], LedError);
  EXPECT_EQ(Status(), "62, FILE NOT FOUND,00,00\r");
  EXPECT_EQ(frontEnd.leds[0], LedOff);

  Open(2, "#");
  EXPECT_EQ(frontEnd.leds[0], LedOn);
  EXPECT_EQ(frontEnd.leds[1], LedOff);
  CloseChannel(2);
  EXPECT_EQ(frontEnd.leds[0], LedOff);
}

TEST_F(SerialBusTest, ApplySettingsRecreatesOnlyTheChangedSlots) {
  const std::string first = BlankImage("a.d64");
  const std::string second = BlankImage("b.d64");
  Mount(first, BlankImage("c.d64"));
  EmulatedDrive* drive8 = bus->drives[0].get();
  EmulatedDrive* drive9 = bus->drives[1].get();
  ASSERT_TRUE(drive8 && drive9 && drive8->ready);
  EXPECT_EQ(bus->drives[2], nullptr);
  Open(3, "#");
  ASSERT_EQ(Drive().channels[3].mode, ChannelDirect);

  Settings next = CurrentSettings;
  Settings::SetPath(next.DrivePath9, second);
  bus->ApplySettings(next);
  CurrentSettings = next;
  EXPECT_EQ(bus->drives[0].get(), drive8);
  EXPECT_EQ(Drive().channels[3].mode, ChannelDirect);
  ASSERT_NE(bus->drives[1], nullptr);
  EXPECT_TRUE(bus->drives[1]->ready);

  // The processor-level drive takes over: every slot empties.
  next.Emul1541Proc = true;
  bus->ApplySettings(next);
  CurrentSettings = next;
  for (auto& drive : bus->drives) EXPECT_EQ(drive, nullptr);
  EXPECT_EQ(bus->SendCommand(0x28), StatusNotPresent);
  EXPECT_EQ(bus->SendCommand(0x48), StatusNotPresent);

  next.Emul1541Proc = false;
  bus->ApplySettings(next);
  CurrentSettings = next;
  EXPECT_NE(bus->drives[0], nullptr);
  EXPECT_NE(bus->drives[1], nullptr);
  EXPECT_EQ(bus->SendCommand(0x28), StatusOk);
}

// Two drives on one image would each give its free blocks to their own
// files: an image that another slot holds is refused, by whatever name.
TEST_F(SerialBusTest, OneImageIsNeverInTwoDrives) {
  const std::string image = BlankImage("same.d64");
  const std::string other = BlankImage("other.d64");
  ASSERT_EQ(symlink(image.c_str(), dir->Path("alias.d64").c_str()), 0);
  ASSERT_EQ(link(image.c_str(), dir->Path("hard.d64").c_str()), 0);
  Mount(image, image, dir->Path("alias.d64"), dir->Path("hard.d64"));
  EXPECT_TRUE(Drive(0).ready);
  for (int slot = 1; slot < 4; ++slot) {
    EXPECT_EQ(bus->drives[slot], nullptr) << slot;
    EXPECT_EQ(bus->mountProblems[slot], "the same file is in drive 8") << slot;
  }
  EXPECT_EQ(bus->SendCommand(0x29), StatusNotPresent);

  // Swapped between two drives in one change, both are taken.
  Mount(image, other);
  Settings next = CurrentSettings;
  Settings::SetPath(next.DrivePath8, other);
  Settings::SetPath(next.DrivePath9, image);
  bus->ApplySettings(next);
  CurrentSettings = next;
  EXPECT_TRUE(Drive(0).ready);
  EXPECT_TRUE(Drive(1).ready);
  EXPECT_TRUE(bus->mountProblems[0].empty() && bus->mountProblems[1].empty());
  // A third drive still cannot have it.
  Settings::SetPath(next.DrivePath10, other);
  bus->ApplySettings(next);
  CurrentSettings = next;
  EXPECT_EQ(bus->drives[2], nullptr);
  EXPECT_EQ(bus->mountProblems[2], "the same file is in drive 8");
}

TEST_F(SerialBusTest, ProcessorLevelDriveLeavesTheSlotsEmptyFromTheStart) {
  CurrentSettings.Emul1541Proc = true;
  Mount(BlankImage("a.d64"));
  EXPECT_EQ(bus->drives[0], nullptr);
  EXPECT_EQ(bus->SendCommand(0x48), StatusNotPresent);
}

// The user may swap a disk between two frames while a LOAD is under way;
// the bus must stop talking to the drive it no longer has.
TEST_F(SerialBusTest, SwappingTheDiskDuringATransferEndsIt) {
  D64Builder builder;
  builder.Format("TEST", "AB");
  builder.AddFile("GAME", D64Builder::kPrg, Bytes(1000, 7));
  const std::string path = MountImage(builder);
  Open(0, "GAME");
  bus->SendCommand(0x48);
  bus->SendSecondary(0x60);
  uint8_t byte = 0;
  EXPECT_EQ(bus->ReceiveData(byte), StatusOk);

  Settings next = CurrentSettings;
  Settings::SetPath(next.DrivePath8, BlankImage("other.d64"));
  bus->ApplySettings(next);
  CurrentSettings = next;
  EXPECT_EQ(bus->ReceiveData(byte), StatusTimeout);
  EXPECT_EQ(bus->SendData(1, false), StatusTimeout);
}

TEST_F(SerialBusTest, ResetResetsReadyDrivesAndKeepsThemMounted) {
  Mount(BlankImage("a.d64"));
  Open(2, "#");
  EXPECT_EQ(Status(), "00, OK,00,00\r");
  bus->Reset();
  EXPECT_EQ(Drive().channels[2].mode, ChannelFree);
  EXPECT_EQ(Status(), "73, CBM DOS V2.6 1541,00,00\r");
}

TEST_F(SerialBusTest, FileTypeIsDetectedFromSizeFirstThenContents) {
  auto write = [&](const std::string& name, const Bytes& header, size_t size) {
    Bytes data(size, 0);
    std::copy(header.begin(), header.end(), data.begin());
    std::ofstream(dir->Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return dir->Path(name);
  };
  using Kind = SerialBus::FileKind;
  const Bytes tape = ToBytes("C64S tape file");
  Bytes lynx(64, 0);
  std::memcpy(lynx.data() + 56, "USE LYNX", 8);
  const Bytes x64 = {0x43, 0x15, 0x41, 0x64, 0x01, 0x02, 0x00, 35};
  struct Case {
    const char* name;
    Bytes header;
    size_t size;
    Kind kind;
  } cases[] = {
      {"plain.d64", {}, 174848, Kind::DiskImage},
      {"errors.d64", {}, 175531, Kind::DiskImage},
      {"forty.d64", {}, 196608, Kind::DiskImage},
      {"fortyerr.d64", {}, 197376, Kind::DiskImage},
      {"tape-sized-like-d64.t64", tape, 174848, Kind::DiskImage},
      {"short.x64", x64, 100, Kind::DiskImage},
      {"odd.d64", {}, 174849, Kind::NotMountable},
      {"empty", {}, 0, Kind::NotMountable},
      {"game.t64", tape, 2000, Kind::Archive},
      {"game.lnx", lynx, 2000, Kind::Archive},
      {"game.p00", ToBytes("C64File"), 40, Kind::Archive},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SerialBus::DetectFileType(write(c.name, c.header, c.size).c_str()), c.kind) << c.name;
  }
  EXPECT_EQ(SerialBus::DetectFileType(dir->path.c_str()), Kind::NotMountable);
  EXPECT_EQ(SerialBus::DetectFileType(dir->Path("missing").c_str()), Kind::NotMountable);

  // A mountable image that cannot be parsed stays in its slot, not ready,
  // and its device answers as not present; a directory leaves the slot empty.
  Mount(write("badx64.x64", {0x43, 0x15, 0x41, 0x64, 0x01, 0x02, 0x00, 34}, 200), dir->path);
  ASSERT_NE(bus->drives[0], nullptr);
  EXPECT_FALSE(bus->drives[0]->ready);
  EXPECT_EQ(bus->drives[1], nullptr);
  EXPECT_EQ(bus->SendCommand(0x28), StatusNotPresent);
  EXPECT_EQ(bus->SendCommand(0x49), StatusNotPresent);
}

}  // namespace
}  // namespace kolvo::test
