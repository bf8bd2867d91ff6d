#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drives/disk_image_drive.h"
#include "drives/serial_bus.h"
#include "machine/machine.h"
#include "settings/settings.h"

namespace kolvo::test {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& text);
std::string ToText(const Bytes& bytes);
std::string Hex(const Bytes& bytes);

// Builds D64 images on its own, without the drive code, so that tests can
// hold the drive to an independent picture of the format.
class D64Builder {
 public:
  static constexpr uint8_t kPrg = 0x82;
  static constexpr uint8_t kSeq = 0x81;

  explicit D64Builder(int tracks = 35, bool errorBytes = false);

  // Availability map at 18/0 with every block free but 18/0 and 18/1, and
  // an empty directory block 18/1.
  void Format(const std::string& name, const std::string& id);
  // Stores a file on the next free blocks (from track 1 upward, skipping
  // the directory track) and adds its directory entry. `blocks` overrides
  // the count written into the entry. Returns the first block.
  std::pair<int, int> AddFile(const std::string& name, uint8_t typeByte, const Bytes& data, int blocks = -1);

  static int Sectors(int track);
  static long Offset(int track, int sector);
  uint8_t* Block(int track, int sector) { return image.data() + Offset(track, sector); }
  uint8_t* Bam() { return Block(18, 0); }
  uint8_t* Entry(int index);  // directory entry in 18/1, 18/2, ...
  void MarkUsed(int track, int sector);
  uint8_t& ErrorByte(int track, int sector);
  int BlocksFree();
  void Save(const std::string& path) const;

  int tracks;
  bool errorBytes;
  Bytes image;

 private:
  int nextTrack = 1;
  int nextSector = 0;
  int entries = 0;
};

// A temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string Path(const std::string& name) const { return path + "/" + name; }
  std::string path;
};

// A machine's front end with its own serial bus, driven the way the KERNAL
// drives it through its traps.
class DriveBusTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates the bus with these paths for devices 8-11.
  void Mount(const std::string& path8, const std::string& path9 = "", const std::string& path10 = "",
             const std::string& path11 = "");
  // Writes the builder's image and mounts it as device 8.
  std::string MountImage(const D64Builder& builder, const std::string& name = "disk.d64");

  DiskImageDrive& Drive(int slot = 0);

  // OPEN: LISTEN, $Fx, the name with EOI on its last byte, UNLISTEN.
  uint8_t Open(int channel, const std::string& name, int device = 8);
  uint8_t OpenBytes(int channel, const Bytes& name, int device = 8);
  // TALK, $6x, bytes until end of file or an error, UNTALK. `status` gets
  // the status of the last byte.
  Bytes ReadChannel(int channel, uint8_t* status = nullptr, int device = 8, size_t limit = 1 << 20);
  // LISTEN, $6x, the bytes (EOI on the last), UNLISTEN; the ORed statuses.
  uint8_t WriteChannel(int channel, const Bytes& data, int device = 8);
  // LISTEN, $Ex, UNLISTEN.
  uint8_t CloseChannel(int channel, int device = 8);
  // The reply of channel 15, read to its end.
  std::string Status(int device = 8);
  // Sends a command on channel 15 and returns the reply.
  std::string Command(const std::string& text, int device = 8);
  std::string CommandBytes(const Bytes& text, int device = 8);

  // The KERNAL's SAVE and LOAD.
  std::string Save(const std::string& name, const Bytes& data);
  Bytes Load(const std::string& name, uint8_t* status = nullptr);

  std::unique_ptr<Machine> machine;
  std::unique_ptr<SerialBus> bus;
  std::unique_ptr<TempDir> dir;
  Settings savedSettings;
};

}  // namespace kolvo::test
